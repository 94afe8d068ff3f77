// Page Down and Page Up in a record window move ten records on or back,
// in the one-record window and in the lists alike, as Down and Up move one:
// the keys are the program's, not the scroll area's (which scrolled the
// view and left the record where it was).  Keys are real key presses; the
// current record is read back from the window's record number.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"

namespace QB_FILE_NS {

// The record number the active window shows (icon 3 of its tool column).
std::string current_record_number() {
  DocumentWindow* w = e2e::active_window();
  const char* t = w ? wimp_get_icon_text(w->handle, 3) : nullptr;
  return std::string(t ? t : "");
}

std::string numbered_rows(int count) {
  std::string csv = "Name,Town\n";
  for (int k = 1; k <= count; ++k) csv += "P" + std::to_string(k) + ",Leeds\n";
  return csv;
}

struct PageKeyCase {
  const char* view;  // the View type entry, "" for the one-record window
  int kind;          // the view kind it shows
};

class PageKeys : public ::testing::TestWithParam<PageKeyCase> {};

TEST_P(PageKeys, PageDownAndPageUpMoveTenRecordsAndStopAtTheEnds) {
  const PageKeyCase c = GetParam();
  e2e::Session s(std::string("page_keys_") + std::to_string(c.kind));
  const std::string file = s.make_database("People.qb1", numbered_rows(25));
  std::vector<std::string> seen;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    if (*c.view) {
      d.menu(std::string("View > View type > ") + c.view);
      d.wait_until("the view", [&] { return e2e::active_view_kind() == c.kind; });
      d.settle();
    }
    auto note = [&] {
      d.settle();
      seen.push_back(d.on_main([] { return current_record_number(); }));
    };
    note();
    d.key(Qt::Key_PageDown);
    note();
    d.key(Qt::Key_PageDown);
    note();
    d.key(Qt::Key_PageDown);  // five left: the last
    note();
    d.key(Qt::Key_PageUp);
    note();
    d.key(Qt::Key_Up);
    note();
    d.key(Qt::Key_PageUp);
    note();
    d.key(Qt::Key_PageUp);  // three back: the first
    note();
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "11", "21", "25", "15", "14", "4", "1"}));
}

INSTANTIATE_TEST_SUITE_P(RecordWindows, PageKeys,
                         ::testing::Values(PageKeyCase{"", 1}, PageKeyCase{"List", 10},
                                           PageKeyCase{"All records", 2}),
                         [](const auto& info) { return std::to_string(info.param.kind); });

}  // namespace QB_FILE_NS
