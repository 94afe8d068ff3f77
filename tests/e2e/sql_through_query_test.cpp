// A query kept under a name from the SQL window, then an UPDATE and a
// DELETE typed there through it: they change the records the query shows
// and its statement's condition passes, no other.  Read back from the file
// with qbtool.
#include <gtest/gtest.h>

#include <string>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_kinds.h"
#include "e2e/harness.h"
#include "e2e/query_steps.h"

namespace QB_FILE_NS {

TEST(SqlThroughQuery, StatementsThroughAKeptQueryChangeOnlyItsRows) {
  e2e::Session s("sql_through_query");
  const std::string file = s.make_database("People", "Name,Town\nAnn,Leeds\nBob,York\nCarol,Leeds\nDan,Leeds\n");
  std::string said_update, said_delete;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    e2e::run_sql(d, "Select * From People Where Town = 'Leeds'");
    d.menu("Query > SQL...");
    d.wait_until("the SQL view", [] { return e2e::active_view_kind() == 7; });
    d.settle();
    e2e::save_query_as(d, "LeedsFolk");
    EXPECT_EQ(d.dialogue_text(), "");
    e2e::run_sql(d, "Update LeedsFolk Set Town = 'Hull' Where Name <> 'Carol'");
    said_update = d.dialogue_text();
    e2e::run_sql(d, "Delete From LeedsFolk");
    said_delete = d.dialogue_text();
    e2e::exit_saving(d);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said_update, "");
  EXPECT_EQ(said_delete, "");
  const std::string people = e2e::records_of(file, "People");
  for (const char* line : {"\tAnn\tHull\n", "\tBob\tYork\n", "\tDan\tHull\n"})
    EXPECT_NE(people.find(line), std::string::npos) << line << " missing from:\n" << people;
  EXPECT_EQ(people.find("Carol"), std::string::npos) << people;
}

}  // namespace QB_FILE_NS
