// A table made by an SQL statement after a select: the window goes to the
// new table's layout, and that layout shows the new table, empty, not the
// select's rows through frames that share their names.  What is typed there
// goes into the new table; the table the select read is left as it was.
// Read back from the file with qbtool.
#include <gtest/gtest.h>

#include <string>

#include "dbwindows/views/document_window.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"
#include "e2e/query_steps.h"

namespace QB_FILE_NS {

using e2e::record_count;
using e2e::run_sql;

TEST(SqlNewTable, ATableMadeAfterASelectShowsItselfAndTakesWhatIsTyped) {
  e2e::Session s("sql_new_table");
  const std::string file = s.make_database("People", "Name,Town\nAnn,Leeds\nBob,York\nCarol,Bath\n");
  std::string town_shown, count_shown;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    run_sql(d, "Select * From People Where Town <> 'York'");
    EXPECT_EQ(record_count(d), "2");
    EXPECT_EQ(d.shown("Town"), "Leeds");
    run_sql(d, "Create Table Towns (Town Text, Region Text)");
    d.snapshot("sql_new_table.png");
    town_shown = d.shown("Town");
    count_shown = record_count(d);
    // Typed into the new table's frames, Return past the last storing it.
    d.click_frame("Town");
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("Hull");
    d.key(Qt::Key_Tab);
    d.type("East");
    d.key(Qt::Key_Return);
    d.settle();
    d.menu("File > Exit");
    for (int i = 0; i < 40 && !d.ended() && !d.dialogue_open(); ++i) d.settle();
    if (!d.ended() && d.dialogue_open()) d.press("Save");
    d.wait_for_end();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(town_shown, "");
  EXPECT_NE(count_shown, "2");
  const std::string people = e2e::records_of(file, "People");
  for (const char* line : {"\tAnn\tLeeds\n", "\tBob\tYork\n", "\tCarol\tBath\n"})
    EXPECT_NE(people.find(line), std::string::npos) << line << " missing from:\n" << people;
  const std::string towns = e2e::records_of(file, "Towns");
  EXPECT_NE(towns.find("\tHull\tEast\n"), std::string::npos) << towns;
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A join run from the SQL window, shown one record at a time and then as
// all records: the list shows every row of the query and counts them (it
// showed one row, "1 of 1", until the person moved).
TEST(SqlNewTable, AJoinShownAsAllRecordsListsEveryRow) {
  e2e::Session s("join_all_records");
  s.write_file("People.csv", "Name,Town\nAnn,Leeds\nBob,York\nCarol,Bath\n");
  const std::string file = s.path("People.qb1");
  ASSERT_EQ(e2e::qbtool("import '" + s.path("People.csv") + "' '" + file + "'").status, 0);
  ASSERT_EQ(e2e::qbtool("sql '" + file + "' 'Create Table Towns (Town Text, Region Text)'").status, 0);
  ASSERT_EQ(e2e::qbtool("sql '" + file + "' 'Insert Into Towns (Town, Region) Select Town, Town From People'").status, 0);
  std::string one, all, rows;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    run_sql(d, "Select * From People Inner Join Towns On People.Town = Towns.Town");
    d.settle();
    one = record_count(d);
    d.key(Qt::Key_F10, Qt::ControlModifier);
    d.wait_until("all records", [] { return e2e::active_view_kind() == 2; });
    d.settle();
    d.settle();
    all = record_count(d);
    rows = std::to_string(d.on_main([] { return e2e::active_window()->list.rows; }));
    d.snapshot("join_all_records.png");
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(one, "3");
  EXPECT_EQ(all, "3");
  EXPECT_EQ(rows, "3");
}

}  // namespace QB_FILE_NS
