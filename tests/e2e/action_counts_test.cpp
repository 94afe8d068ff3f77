// What an INSERT, UPDATE or DELETE did is said in the status bar when it is
// run by hand: from the SQL window (Query > SQL..., Run) and from the update
// window (Utilities > Update all...).  A statement whose condition passes
// no record says so ("Records changed: 0") instead of leaving "Ready" as if
// it had worked; the file then holds what the count says.
#include <gtest/gtest.h>

#include <string>

#include "dbwindows/views/document_window.h"
#include "e2e/harness.h"

namespace QB_FILE_NS {

struct ActionCase {
  const char* name;
  const char* statement;  // SQL typed into the SQL window ("" the update window), {T} the table
  const char* said;       // the status bar afterwards
  const char* records;    // the table's Name and Town columns afterwards, one record a line
};

class ActionCounts : public ::testing::TestWithParam<ActionCase> {};

// The Name and Town of each record as qbtool lists them.
std::string names_and_towns(const std::string& file, const std::string& table) {
  const std::string all = e2e::records_of(file, table);
  std::string out;
  size_t at = all.find('\n') + 1;  // past the line of field names
  while (at < all.size()) {
    const size_t end = all.find('\n', at);
    const std::string line = all.substr(at, end - at);
    out += line.substr(line.find('\t') + 1) + "\n";  // past the ID
    at = end == std::string::npos ? all.size() : end + 1;
  }
  return out;
}

TEST_P(ActionCounts, TheStatusBarSaysHowManyRecordsTheRunChanged) {
  const ActionCase c = GetParam();
  e2e::Session s(std::string("action_counts_") + c.name);
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\nCy,Leeds\n");
  const std::string table = e2e::first_table(file);
  std::string statement = c.statement;
  for (size_t t = statement.find("{T}"); t != std::string::npos; t = statement.find("{T}", t))
    statement.replace(t, 3, table);
  std::string said;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    if (statement.empty()) {
      d.menu("Utilities > Update all...");
      d.wait_until("the update view", [] { return e2e::active_view_kind() == 6; });
      d.settle();
      d.click_frame("Town");
      d.type("\"Ely\"");
      d.settle();
      d.click_icon(1);  // Update now
    } else {
      d.menu("Query > SQL...");
      d.wait_until("the SQL editor", [] { return e2e::active_window() && e2e::active_window()->editor; });
      d.settle();
      d.type(statement);
      d.click_control("1101");  // Run
    }
    d.wait_until("the records", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    EXPECT_EQ(d.dialogue_text(), "");
    said = d.status_text();
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, c.said);
  EXPECT_EQ(names_and_towns(file, table), c.records);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ActionCounts,
    ::testing::Values(
        ActionCase{"update", "Update {T} Set Town = 'Hull' Where Town = 'Leeds'", "Records changed: 2",
                   "Ann\tHull\nBob\tYork\nCy\tHull\n"},
        ActionCase{"update_none", "Update {T} Set Town = 'Hull' Where Town = 'Nowhere'", "Records changed: 0",
                   "Ann\tLeeds\nBob\tYork\nCy\tLeeds\n"},
        ActionCase{"delete", "Delete From {T} Where Name = 'Bob'", "Records deleted: 1", "Ann\tLeeds\nCy\tLeeds\n"},
        ActionCase{"insert", "Insert Into {T} (Name, Town) Select Name, 'Ely' From {T} Where Town = 'York'",
                   "Records added: 1", "Ann\tLeeds\nBob\tYork\nCy\tLeeds\nBob\tEly\n"},
        ActionCase{"update_window", "", "Records changed: 3", "Ann\tEly\nBob\tEly\nCy\tEly\n"}),
    [](const ::testing::TestParamInfo<ActionCase>& i) { return std::string(i.param.name); });

}  // namespace QB_FILE_NS


namespace QB_FILE_NS {

// A count stays no longer than the run it counts: the next run that fails
// (here a statement naming no such field) leaves "Ready", not the count of
// the run before it, beside its box.
TEST(ActionCountsAfter, ARunThatFailsLeavesNoEarlierCount) {
  e2e::Session s("action_counts_failed_run");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\nCy,Leeds\n");
  const std::string table = e2e::first_table(file);
  std::string first, refused, after;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    auto run = [&](const std::string& statement) {
      d.menu("Query > SQL...");
      d.wait_until("the SQL editor", [] { return e2e::active_window() && e2e::active_window()->editor; });
      d.settle();
      d.key(Qt::Key_A, Qt::ControlModifier);
      d.type(statement);
      d.click_control("1101");  // Run
      d.settle();
    };
    run("Update " + table + " Set Town = 'Hull' Where Town = 'Leeds'");
    d.wait_until("the records", [] { return e2e::active_view_kind() == 1; });
    first = d.status_text();
    run("Update " + table + " Set Twn = 'Ely'");
    d.wait_dialogue("");
    refused = d.dialogue_text();
    d.press("OK");
    d.settle();
    after = d.status_text();
    d.menu("File > Exit");
    while (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(first, "Records changed: 2");
  EXPECT_NE(refused.find("Twn"), std::string::npos) << refused;
  EXPECT_EQ(after, "Ready");
}

}  // namespace QB_FILE_NS
