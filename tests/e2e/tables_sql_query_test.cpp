// A query typed as SQL and kept under a name shows its tables and joins in
// the Tables window; saved from there unchanged, it keeps its SQL text
// (with the conditions and order the tables and joins cannot show).  Read
// back from the file with qbtool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/queries/query_model.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/queries/join_window.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"

namespace QB_FILE_NS {

// The titles of the tables the active window's join view shows, and its
// joins' count after a colon.
std::string join_view_tables(e2e::Driver& d) {
  return d.on_main([] {
    JoinView* v = joinwin_view_of(e2e::active_window());
    if (!v || !v->model) return std::string("no join view");
    std::string s;
    for (const QueryTable* t = v->model->tables; t; t = t->next) s += std::string(s.empty() ? "" : ",") + query_table_title(t);
    int joins = 0;
    for (const QueryJoin* j = v->model->joins; j; j = j->next) ++joins;
    return s + ":" + std::to_string(joins);
  });
}

void click_toolbox(e2e::Driver& d, int32_t icon) {
  const WindowHandle h = d.on_main([] {
    DocumentWindow* w = e2e::active_window();
    return w ? w->panes[kPaneToolbox].pane : WindowHandle(0);
  });
  ASSERT_NE(h, WindowHandle(0)) << "no query toolbox";
  d.click_icon(h, icon);
}

// People (Name, Town) and Towns (Town, Region), a town for each person.
std::string people_and_towns(e2e::Session& s) {
  s.write_file("People.csv", "Name,Town\nAnn,Leeds\nBob,York\nCarol,Bath\n");
  const std::string file = s.path("People.qb1");
  EXPECT_EQ(e2e::qbtool("import '" + s.path("People.csv") + "' '" + file + "'").status, 0);
  EXPECT_EQ(e2e::qbtool("sql '" + file + "' 'Create Table Towns (Town Text, Region Text)'").status, 0);
  EXPECT_EQ(e2e::qbtool("sql '" + file + "' 'Insert Into Towns (Town, Region) Select Town, Town From People'").status, 0);
  return file;
}

// Types the statement into the SQL window, runs it, keeps it under the
// name with the toolbox's Save and shows it with Query > Show query.
void keep_and_show(e2e::Driver& d, const std::string& sql, const std::string& name) {
  d.menu("Query > SQL...");
  d.wait_until("the SQL editor", [] { return e2e::active_window() && e2e::active_window()->editor; });
  d.settle();
  d.type(sql);
  d.click_control("1101");  // Run
  d.wait_until("the records", [] { return e2e::active_view_kind() == 1; });
  d.settle();
  d.menu("Query > SQL...");
  d.wait_until("the SQL view", [] { return e2e::active_view_kind() == 7; });
  d.settle();
  click_toolbox(d, 1);
  d.type(name);
  click_toolbox(d, 5);  // Save
  d.settle();
  EXPECT_EQ(d.dialogue_text(), "");
  d.menu("Query > Show query > " + name);
  d.settle();
}

TEST(TablesOfSql, AQueryTypedAsSqlIsSavedFromTheTablesWindowWithItsText) {
  e2e::Session s("tables_of_sql");
  const std::string file = people_and_towns(s);
  // Of the three joined rows, the condition keeps Bob's and Carol's.
  const std::string sql = "Select * From People Inner Join Towns On People.Town = Towns.Town Where Name > 'B'";
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    keep_and_show(d, sql, "Joined");
    d.menu("Query > Tables...");
    d.wait_until("the tables view", [] { return e2e::active_view_kind() == 8; });
    d.settle();
    d.snapshot("tables_of_sql.png");
    EXPECT_EQ(join_view_tables(d), "People,Towns:1");
    // Applied unchanged, the query shows what its text finds.
    d.click_control("1103");  // Apply
    d.wait_until("the records", [] { return e2e::active_view_kind() == 1; });
    d.wait_until("two records", [&] { return std::string(wimp_get_icon_text(e2e::active_handle(), 7)) == "2"; });
    // Kept from the tables view, nothing changed.
    d.menu("Query > Tables...");
    d.wait_until("the tables view", [] { return e2e::active_view_kind() == 8; });
    d.settle();
    click_toolbox(d, 3);  // Done
    d.settle();
    EXPECT_EQ(d.dialogue_text(), "");
    d.menu("File > Exit");
    for (int i = 0; i < 40 && !d.ended() && !d.dialogue_open(); ++i) d.settle();
    if (!d.ended() && d.dialogue_open()) d.press("Save");
    d.wait_for_end();
  });
  EXPECT_EQ(status, 0);
  const std::string catalogue = e2e::qbtool("catalogue '" + file + "'").out;
  EXPECT_NE(catalogue.find("Where"), std::string::npos) << catalogue;
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A join the Tables window cannot draw (here a condition on a value beside
// the fields' equality) is said so in a message box, and the window stays
// on the query's records.
TEST(TablesOfSql, AJoinTheWindowCannotDrawIsSaidSo) {
  e2e::Session s("tables_of_sql_refused");
  const std::string file = people_and_towns(s);
  const std::string sql = "Select * From People Inner Join Towns On People.Town = Towns.Town And People.Name > 'B'";
  std::string shown;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    keep_and_show(d, sql, "Mixed");
    d.menu("Query > Tables...");
    d.wait_dialogue("");
    shown = d.dialogue_text();
    d.snapshot("tables_of_sql_refused.png");
    d.press("OK");
    d.settle();
    EXPECT_NE(d.on_main([] { return e2e::active_view_kind(); }), 8);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(shown.find("A join of the query 'Mixed' is not a field of one table equal to a field of another"),
            std::string::npos)
      << shown;
}

}  // namespace QB_FILE_NS
