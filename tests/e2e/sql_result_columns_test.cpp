// A statement run in the SQL window whose columns the window's layout does
// not all show (counted, summed and calculated ones) is shown in a layout
// made for its rows: every column is seen, and File > Export > CSV writes
// them all.  Read back from the file written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>

#include <fstream>
#include <sstream>
#include <string>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_kinds.h"
#include "e2e/harness.h"

namespace QB_FILE_NS {

std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ResultCase {
  const char* name;
  const char* statement;
  const char* column;  // a column the table's layout has no frame for
  const char* first;   // what its frame shows on the first row
  const char* csv;     // the file exported
};

std::ostream& operator<<(std::ostream& out, const ResultCase& c) { return out << c.name; }

class SqlResultColumns : public ::testing::TestWithParam<ResultCase> {};

TEST_P(SqlResultColumns, EveryColumnIsShownAndExported) {
  const ResultCase& c = GetParam();
  e2e::Session s(std::string("sql_result_") + c.name);
  const std::string file = s.path("Sales.qb1");
  ASSERT_EQ(e2e::qbtool("new '" + file + "'").status, 0);
  ASSERT_EQ(e2e::qbtool("sql '" + file + "' 'Create Table Sales (Region Text, Amount Integer)'").status, 0);
  const std::string rows = s.write_file("Sales.csv", "Region,Amount\nNorth,5\nSouth,7\nNorth,10\n");
  ASSERT_EQ(e2e::qbtool("merge '" + rows + "' '" + file + "' Sales").status, 0);
  const std::string csv = s.path("result.csv");
  std::string shown;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("Query > SQL...");
    d.wait_until("the SQL editor", [] { return e2e::active_window() && e2e::active_window()->editor; });
    d.settle();
    d.type(c.statement);
    d.click_control("1101");  // Run
    d.wait_until("the rows", [] { return dbwin_is_browse_kind(e2e::active_view_kind()); });
    d.settle();
    EXPECT_EQ(d.dialogue_text(), "");
    shown = d.shown(c.column);
    d.snapshot(std::string("sql_result_") + c.name + ".png");
    d.menu("File > Export > CSV");
    d.wait_dialogue("Save CSV");
    d.press("Save");
    d.wait_until("the file dialogue", [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
    d.answer_file_dialogue(csv);
    d.wait_until("the box closed", [] { return e2e::front_dialogue() == nullptr; });
    d.settle();
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(shown, c.first);
  EXPECT_EQ(text_of(csv), c.csv);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, SqlResultColumns,
    ::testing::Values(
        ResultCase{"grouped", "Select Region, Count(*) As Cnt, Sum(Amount) As Total From Sales Group By Region Order By Region",
                   "Total", "15", "Region,Cnt,Total\r\n\"North\",2,15\r\n\"South\",1,7\r\n"},
        ResultCase{"calculated", "Select Region, Amount * 2 As Twice From Sales Where Amount > 6 Order By Amount",
                   "Twice", "14", "Region,Twice\r\n\"South\",14\r\n\"North\",20\r\n"}),
    [](const ::testing::TestParamInfo<ResultCase>& i) { return std::string(i.param.name); });

}  // namespace QB_FILE_NS
