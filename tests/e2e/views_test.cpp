// Switching one window between its views, from the bar and with keys: the
// command reaches the active window, and the bar follows the view at once.
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace QB_FILE_NS {

constexpr int32_t kDataBar = 826, kLayoutBar = 1052, kSearchBar = 1151, kSortBar = 1143;

TEST(Views, TheBarFollowsTheViewOfTheActiveWindow) {
  e2e::Session s("views_bar_follows");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    EXPECT_EQ(d.menu_bar_id(), kDataBar);

    // View > Edit layout designs this window's layout (no new database).
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    EXPECT_EQ(d.menu_bar_id(), kLayoutBar);
    EXPECT_EQ(d.on_main([] { return e2e::document_windows(); }), 1);
    d.snapshot("views_design.png");

    // F5 goes back to the records, once the window has the keyboard (a
    // click on the layout, away from its frames).
    d.click_window(d.on_main([] { return e2e::active_handle(); }), 1200, -900);
    d.key(Qt::Key_F5);
    d.wait_until("the record view", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    EXPECT_EQ(d.menu_bar_id(), kDataBar);

    // Query > Search... shows the search view, Query > Sort... the sort view.
    d.menu("Query > Search...");
    d.wait_until("the search view", [] { return e2e::active_view_kind() == 5; });
    d.settle();
    EXPECT_EQ(d.menu_bar_id(), kSearchBar);
    d.snapshot("views_search.png");
    d.menu("Query > Sort...");
    d.wait_until("the sort view", [] { return e2e::active_view_kind() == 4; });
    d.settle();
    EXPECT_EQ(d.menu_bar_id(), kSortBar);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
}

// The Zoom box (F11) takes the keyboard as it opens: a scale typed and
// Return set the window's zoom and close the box, and the program takes
// input again.  A zoom changes nothing in the file: quitting asks nothing
// and the file's catalogue is as it was.
TEST(Views, TheZoomBoxTakesTheScaleTypedAndReturn) {
  e2e::Session s("views_zoom");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const std::string before = e2e::qbtool("catalogue '" + file + "'").out;
  std::vector<std::string> titles;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.click_window(d.on_main([] { return e2e::active_handle(); }), 1200, -900);
    d.key(Qt::Key_F11);
    d.wait_dialogue("Zoom");
    d.settle();
    d.type("150");
    d.key(Qt::Key_Return);
    d.wait_until("the box to close", [] { return e2e::front_dialogue() == nullptr; });
    d.settle();
    titles = d.frame_titles();
    d.menu("File > Exit");
    d.wait_for_end();
  });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_NE(titles[0].find("150%"), std::string::npos) << titles[0];
  EXPECT_EQ(e2e::qbtool("catalogue '" + file + "'").out, before);
}

// View > View type > List shows the records one below another (view kind
// 10), ticked in the menu; Ctrl+F12 goes back to one record and again to
// the list.  A value typed in the list is stored.  (The entry did nothing
// before: it had no command behind it.)
TEST(Views, ListShowsTheRecordsAsAListAndCtrlF12TogglesIt) {
  e2e::Session s("views_list");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\nCal,Bath\n");
  int32_t listed = -1, toggled_once = -1, toggled_twice = -1;
  bool ticked = false;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("View > View type > List");
    d.wait_until("the list", [] { return e2e::active_view_kind() == 10; });
    d.settle();
    listed = d.on_main([] { return e2e::active_view_kind(); });
    ticked = d.menu_ticked("View > View type > List");
    d.snapshot("views_list.png");
    d.click_frame("Town");
    d.key(Qt::Key_End);
    d.type("shire");
    d.key(Qt::Key_Return);  // past the last field: the record is stored
    d.settle();
    d.key(Qt::Key_F12, Qt::ControlModifier);
    d.wait_until("one record", [] { return e2e::active_view_kind() == 1; });
    toggled_once = d.on_main([] { return e2e::active_view_kind(); });
    d.key(Qt::Key_F12, Qt::ControlModifier);
    d.wait_until("the list again", [] { return e2e::active_view_kind() == 10; });
    toggled_twice = d.on_main([] { return e2e::active_view_kind(); });
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(listed, 10);
  EXPECT_TRUE(ticked);
  EXPECT_EQ(toggled_once, 1);
  EXPECT_EQ(toggled_twice, 10);
  EXPECT_EQ(e2e::stored_cell(file, "1", "Town"), "Leedsshire");
}

}  // namespace QB_FILE_NS
