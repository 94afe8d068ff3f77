// Query > SQL... by hand: a statement typed into the SQL window and Run
// shows its rows in the window's layout, whose frames find the result's
// fields by name: a grouped statement's group field among them.
#include <gtest/gtest.h>

#include <string>

#include "dbwindows/views/document_window.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"

namespace QB_FILE_NS {

struct SqlCase {
  const char* name;
  bool other_layout;         // run on a second layout, then back to the first
  const char* statement;
  const char* first_region;  // what the Region frame shows on the first row
  const char* count;         // the rows found
};

class SqlWindow : public ::testing::TestWithParam<SqlCase> {};

TEST_P(SqlWindow, RunShowsTheRowsInTheLayoutsFrames) {
  const SqlCase c = GetParam();
  e2e::Session s(std::string("sql_window_") + c.name);
  const std::string file = s.path("Sales.qb1");
  ASSERT_EQ(e2e::qbtool("new '" + file + "'").status, 0);
  ASSERT_EQ(e2e::qbtool("sql '" + file + "' 'Create Table Sales (Region Text, Amount Real)'").status, 0);
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    // Three records typed by hand, Return storing each.
    for (const char* row : {"North\t57.5\r", "South\t63.25\r", "North\t70\r"}) {
      for (const char* p = row; *p; ++p) {
        if (*p == '\t') d.key(Qt::Key_Tab);
        else if (*p == '\r') d.key(Qt::Key_Return);
        else d.type(std::string(1, *p));
      }
      d.settle();
    }
    if (c.other_layout) {
      d.menu("View > New layout...");
      d.wait_dialogue("New layout");
      d.type("Empty");
      d.key(Qt::Key_Return);
      d.settle();
    }
    d.menu("Query > SQL...");
    d.wait_until("the SQL editor", [] { return e2e::active_window() && e2e::active_window()->editor; });
    d.settle();
    d.type(c.statement);
    d.click_control("1101");  // Run
    d.wait_until("the rows", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    if (c.other_layout) {
      d.menu("View > Layouts > Layout 1");
      d.settle();
    }
    EXPECT_EQ(d.dialogue_text(), "");
    EXPECT_EQ(d.shown("Region"), c.first_region);
    EXPECT_EQ(d.on_main([] { return std::string(wimp_get_icon_text(e2e::active_handle(), 7)); }), c.count);
    d.snapshot(std::string("sql_") + c.name + ".png");
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, SqlWindow,
    ::testing::Values(SqlCase{"plain", false, "Select Region, Amount From Sales Where Amount > 60", "South", "2"},
                      SqlCase{"grouped", false, "Select Region, Sum(Amount) From Sales Group By Region", "North", "2"},
                      SqlCase{"distinct", false, "Select Distinct Region From Sales", "North", "2"},
                      // The layout chosen after the run finds the result's fields.
                      SqlCase{"grouped_then_layout", true, "Select Region, Sum(Amount) From Sales Group By Region",
                              "North", "2"}),
    [](const ::testing::TestParamInfo<SqlCase>& i) { return std::string(i.param.name); });

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A join whose tables both have a Town: the People layout's Town frame
// shows the person's town, its own table's field, not nothing.
TEST(SqlWindowJoin, AFrameWhoseNameBothTablesHaveShowsItsOwnTablesField) {
  e2e::Session s("sql_window_join");
  const std::string file = s.path("People.qb1");
  s.write_file("People.csv", "Name,Town\nAnn,Leeds\nBob,York\n");
  s.write_file("Towns.csv", "Town,County\nLeeds,West Yorkshire\nYork,North Yorkshire\n");
  for (const std::string& args :
       {"new '" + file + "'", "sql '" + file + "' 'Create Table People (Name Text, Town Text)'",
        "sql '" + file + "' 'Create Table Towns (Town Text, County Text)'",
        "merge '" + s.path("People.csv") + "' '" + file + "' People",
        "merge '" + s.path("Towns.csv") + "' '" + file + "' Towns"}) {
    const e2e::ToolOutput out = e2e::qbtool(args);
    ASSERT_EQ(out.status, 0) << args << ": " << out.out;
  }
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    ASSERT_EQ(d.shown("Town"), "Leeds");
    d.menu("Query > SQL...");
    d.wait_until("the SQL editor", [] { return e2e::active_window() && e2e::active_window()->editor; });
    d.settle();
    d.type("Select * From People Inner Join Towns On People.Town = Towns.Town Order By People.Name");
    d.click_control("1101");  // Run
    d.wait_until("the rows", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    EXPECT_EQ(d.dialogue_text(), "");
    EXPECT_EQ(d.shown("Name"), "Ann");
    EXPECT_EQ(d.shown("Town"), "Leeds");
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
}

}  // namespace QB_FILE_NS
