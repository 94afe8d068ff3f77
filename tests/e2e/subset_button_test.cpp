// The record column's Subset button names what its query makes of the
// table and is down while that query is in force: after a sort alone
// (F6, a field, Sort) it reads "Sorted"; after a search it reads "Subset";
// pressed, it comes up and every record shows, its name kept; pressed
// again, the subset is back.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>

#include <string>

#include "dbwindows/views/document_window.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"

namespace QB_FILE_NS {

struct SubsetButton {
  std::string text;  // as the button shows it
  bool down = false, count_known = false;
  int count = -1;
};

SubsetButton read_button(e2e::Driver& d) {
  return d.on_main([] {
    SubsetButton b;
    DocumentWindow* w = e2e::active_window();
    if (!w) return b;
    b.down = wimp_icon_is_selected(w->handle, 14);
    const char* count = wimp_get_icon_text(w->handle, 7);
    if (count && *count) b.count = std::atoi(count);
    for (QWidget* c : QApplication::allWidgets())
      if (auto* button = qobject_cast<QAbstractButton*>(c); button && button->objectName() == "1114" && button->isVisible())
        b.text = button->text().toStdString();
    return b;
  });
}

TEST(SubsetButton, NamesTheSortOrTheSubsetAndShowsWhetherItIsInForce) {
  e2e::Session s("subset_button");
  const std::string file = s.make_database("People.qb1", "Name,Town\nCat,York\nAnn,Leeds\nBob,York\n");
  SubsetButton sorted, searched, off, on;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F6);
    d.wait_until("the sort view", [] { return e2e::active_view_kind() == 4; });
    d.settle();
    d.click_frame("Name");
    d.click_control("1101");  // Sort
    d.wait_until("the records sorted", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    sorted = read_button(d);
    d.menu("Query > Search...");
    d.wait_until("the search view", [] { return e2e::active_view_kind() == 5; });
    d.settle();
    d.click_frame("Town");
    d.type("York");
    d.click_control("1108");  // Find
    d.wait_until("the records found", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    searched = read_button(d);
    d.snapshot("subset_button_searched.png");
    d.click_control("1114");
    d.settle();
    off = read_button(d);
    d.click_control("1114");
    d.settle();
    on = read_button(d);
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(sorted.text, "Sorted") << "a sort alone puts every record in order";
  EXPECT_TRUE(sorted.down);
  EXPECT_EQ(sorted.count, 3);
  EXPECT_EQ(searched.text, "Subset");
  EXPECT_TRUE(searched.down);
  EXPECT_EQ(searched.count, 2);
  EXPECT_EQ(off.text, "Subset") << "the button keeps naming the search it brings back";
  EXPECT_FALSE(off.down);
  EXPECT_EQ(off.count, 3);
  EXPECT_EQ(on.text, "Subset");
  EXPECT_TRUE(on.down);
  EXPECT_EQ(on.count, 2);
}

}  // namespace QB_FILE_NS
