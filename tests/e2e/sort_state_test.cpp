// The record column says whether the records shown are in an order of
// their own: after a plain search (Query > Search..., a pattern, Find) the
// records found stand in the table's order, and the column says
// "Unsorted" beside the chosen "Subset"; a sort of them (F6, a key, Sort)
// then says "Sorted".
#include <gtest/gtest.h>

#include <string>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/window_modes.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"

namespace QB_FILE_NS {

// The text of an icon of the active window's record column.
std::string column_text(e2e::Driver& d, int icon) {
  return d.on_main([icon] {
    DocumentWindow* w = e2e::active_window();
    const char* t = w ? wimp_get_icon_text(w->handle, icon) : nullptr;
    return std::string(t ? t : "");
  });
}

TEST(SortState, APlainSearchIsUnsortedUntilItIsSorted) {
  e2e::Session s("sort_state");
  const std::string file = s.make_database("People.qb1", "Name,Town\nCat,York\nAnn,Leeds\nBob,York\n");
  std::string before, searched, sorted, first_found, first_sorted;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    before = column_text(d, 10);
    d.menu("Query > Search...");
    d.wait_until("the search view", [] { return e2e::active_view_kind() == 5; });
    d.settle();
    d.click_frame("Town");
    d.type("York");
    d.click_control("1108");  // Find
    d.wait_until("the records found", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    d.snapshot("sort_state_searched.png");
    searched = column_text(d, 10);
    first_found = d.shown("Name");
    d.key(Qt::Key_F6);
    d.wait_until("the sort view", [] { return e2e::active_view_kind() == 4; });
    d.settle();
    d.click_frame("Name");
    d.click_control("1101");  // Sort
    d.wait_until("the records sorted", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    d.snapshot("sort_state_sorted.png");
    sorted = column_text(d, 10);
    first_sorted = d.shown("Name");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(before, "Unsorted");
  EXPECT_EQ(first_found, "Cat") << "the records found stand in the table's order";
  EXPECT_EQ(searched, "Unsorted") << "a plain search does not sort";
  EXPECT_EQ(first_sorted, "Bob");
  EXPECT_EQ(sorted, "Sorted");
}

// Query > Sort... opens the sort window marking fields: clicks on the
// frames mark the keys (Select steps a key from unsorted to ascending to
// descending), and Sort orders the records by them.
TEST(SortState, TheSortWindowMarksTheFieldsClicked) {
  e2e::Session s("sort_marking");
  const std::string file = s.make_database("People.qb1", "Name,Town\nCat,York\nAnn,Leeds\nBob,York\n");
  bool marking = false;
  std::string name_key, town_key, first;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("Query > Sort...");
    d.wait_until("the sort view", [] { return e2e::active_view_kind() == 4; });
    d.settle();
    marking = d.on_main([] {
      DocumentWindow* w = e2e::active_window();
      return w && w->view->first_chain && (w->view->first_chain->flags & kModeMarking) != 0;
    });
    d.click_frame("Town");
    d.click_frame("Town");
    d.click_frame("Name");
    d.settle();
    d.snapshot("sort_marking.png");
    town_key = d.shown("Town");
    name_key = d.shown("Name");
    d.click_control("1101");  // Sort
    d.wait_until("the records sorted", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    first = d.shown("Name");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(marking) << "the sort window is in field marking mode";
  EXPECT_EQ(town_key, "1 Z-A");
  EXPECT_EQ(name_key, "2 A-Z");
  EXPECT_EQ(first, "Bob") << "York before Leeds, then by name";
}

}  // namespace QB_FILE_NS
