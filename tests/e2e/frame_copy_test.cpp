// A frame copied and pasted in the same layout shows a new field of its
// own, and the status line says so and how to paste another frame of the
// same field instead (Ctrl held at the click that places the paste).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "e2e/harness.h"
#include "fields/field_desc.h"
#include "layouts/model/layout_object.h"

namespace QB_FILE_NS {

// The field names of the frames of the layout in design, in drawing order.
std::vector<std::string> frame_fields(e2e::Driver& d) {
  return d.on_main([] {
    std::vector<std::string> names;
    DocumentWindow* w = e2e::active_window();
    for (WindowRecord* r = w ? dbwin_shown_chain(w) : nullptr; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (o->field && field_name(o->field)) names.push_back(field_name(o->field));
    return names;
  });
}

int count_of(const std::vector<std::string>& names, const std::string& name) {
  int n = 0;
  for (const std::string& s : names) n += s == name;
  return n;
}

TEST(FrameCopy, APasteSaysItMakesANewFieldAndACtrlClickPlacesAnotherFrameOfTheSame) {
  e2e::Session s("frame_copy");
  const std::string file = s.make_database("Staff.qb1", "Name,Town\nAnn,Leeds\n");
  std::vector<std::string> after_paste, after_ctrl_v;
  std::string said;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F5);
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
    int32_t town[4] = {};
    ASSERT_TRUE(d.on_main([&] { return e2e::frame_box("Town", town); }));
    d.click_window(h, (town[0] + town[2]) / 2, (town[1] + town[3]) / 2);
    d.settle();
    d.snapshot("frame_copy_selected.png");
    d.menu("Edit > Copy");
    d.settle();
    // Paste, then a click on the page places the copy.
    d.menu("Edit > Paste");
    d.settle();
    d.click_window(h, town[0], town[1] - 100);
    d.settle();
    d.snapshot("frame_copy_pasted.png");
    said = d.status_text();
    after_paste = frame_fields(d);
    // Again, placed with Ctrl held: another frame of Town.
    d.key(Qt::Key_V, Qt::ControlModifier);
    d.settle();
    d.click_window(h, town[0], town[1] - 200, e2e::Button::kLeft, Qt::ControlModifier);
    d.settle();
    after_ctrl_v = frame_fields(d);
    d.menu("File > Exit");
    for (int i = 0; i < 40 && !d.ended() && !d.dialogue_open(); ++i) d.settle();
    if (!d.ended() && d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count_of(after_paste, "Town"), 1);
  EXPECT_EQ(after_paste.size(), 3u);
  EXPECT_NE(said.find("The copy shows a new field"), std::string::npos) << said;
  EXPECT_NE(said.find("another frame of 'Town'"), std::string::npos) << said;
  EXPECT_EQ(count_of(after_ctrl_v, "Town"), 2) << "a Ctrl click places another frame of Town";
}

}  // namespace QB_FILE_NS
