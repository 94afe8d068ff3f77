// Where a value can be typed shows: in a record being browsed and in the
// search view, a frame that takes input shows its box (an empty one too),
// so that a blank form says where to type.  Read from the window's picture
// at the edge of an empty frame's box, against the white inside it.
#include <gtest/gtest.h>

#include <QImage>

#include <string>

#include "e2e/harness.h"

namespace QB_FILE_NS {

// Whether a pixel darker than the page stands near the left edge of the
// frame's box, halfway down; and whether its middle is page white.
struct EdgeSeen {
  bool edge = false, white_inside = false;
};

EdgeSeen look_at_frame(e2e::Driver& d, const std::string& field, const std::string& leaf) {
  int32_t box[4] = {};
  if (!d.on_main([&] { return e2e::frame_box(field, box); })) return {};
  const WindowHandle w = d.on_main([] { return e2e::active_handle(); });
  const QImage picture(QString::fromStdString(d.snapshot(leaf)));
  const int32_t middle_y = (box[1] + box[3]) / 2;
  EdgeSeen seen;
  const QPoint inside = d.snapshot_point(w, (box[0] + box[2]) / 2, middle_y);
  seen.white_inside = picture.valid(inside) && picture.pixelColor(inside).lightness() > 250;
  for (int32_t x = box[0] - 6; x <= box[0] + 6 && !seen.edge; x += 2) {
    const QPoint p = d.snapshot_point(w, x, middle_y);
    seen.edge = picture.valid(p) && picture.pixelColor(p).lightness() < 230;
  }
  return seen;
}

TEST(EntryOutline, AnEmptyFrameShowsWhereToTypeInBrowseAndSearch) {
  e2e::Session s("entry_outline");
  const std::string file = s.make_database("People", "Name,Town\nAnn,\n");
  EdgeSeen browse, search;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    browse = look_at_frame(d, "Town", "outline_browse.png");
    d.key(Qt::Key_F4);
    d.wait_until("the search view", [] { return e2e::active_view_kind() == 5; });
    d.settle();
    search = look_at_frame(d, "Name", "outline_search.png");
    d.key(Qt::Key_Escape);
    d.settle();
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(browse.edge);
  EXPECT_TRUE(browse.white_inside);
  EXPECT_TRUE(search.edge);
  EXPECT_TRUE(search.white_inside);
}

}  // namespace QB_FILE_NS
