// Relationships and queries drawn as tables and joins: two tables are put
// into the Relationships window or the Tables window with "Add table", a
// join is drawn by dragging a field onto a field of the other table, and
// what the person kept is in the file afterwards (read back with qbtool),
// whether or not the program asks about saving on the way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/queries/query_model.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/queries/join_geometry.h"
#include "dbwindows/queries/join_window.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/widgets/add_table.h"
#include "e2e/harness.h"
#include "e2e/query_steps.h"
#include "fields/field_desc.h"

namespace QB_FILE_NS {

// People (Name, Town) and Towns (Town, Region), a town for each person.
std::string people_and_towns(e2e::Session& s) {
  s.write_file("People.csv", "Name,Town\nAnn,Leeds\nBob,York\nCarol,Bath\n");
  const std::string file = s.path("People.qb1");
  EXPECT_EQ(e2e::qbtool("import '" + s.path("People.csv") + "' '" + file + "'").status, 0);
  EXPECT_EQ(e2e::qbtool("sql '" + file + "' 'Create Table Towns (Town Text, Region Text)'").status, 0);
  EXPECT_EQ(e2e::qbtool("sql '" + file + "' 'Insert Into Towns (Town, Region) Select Town, Town From People'").status, 0);
  return file;
}

JoinView* join_view() { return e2e::active_join_view(); }

// The tables the join view shows, by title in name order, and its joins' count.
std::string shown_model(e2e::Driver& d) {
  return d.on_main([] {
    JoinView* v = join_view();
    if (!v || !v->model) return std::string("no join view");
    std::vector<std::string> titles;
    for (const QueryTable* t = v->model->tables; t; t = t->next)
      if (join_table_visible(t)) titles.push_back(query_table_title(t));
    std::sort(titles.begin(), titles.end());
    std::string s;
    for (const std::string& t : titles) s += (s.empty() ? "" : ",") + t;
    int joins = 0;
    for (const QueryJoin* j = v->model->joins; j; j = j->next) ++joins;
    return s + ":" + std::to_string(joins);
  });
}

using e2e::draw_join;
using e2e::exit_saving;

void add_table(e2e::Driver& d, const std::string& name) { e2e::add_join_table(d, name); }

// The first join's line clicked (selecting it), then Delete.
void delete_first_join(e2e::Driver& d) {
  const e2e::WorkPoint on_line = e2e::first_join_middle(d);
  d.click_window(e2e::join_view_handle(d), on_line.x, on_line.y);
  d.settle();
  d.key(Qt::Key_Delete);
  d.settle();
}

std::string catalogue_of(const std::string& file) { return e2e::qbtool("catalogue '" + file + "'").out; }

// A relationship drawn and applied is kept: it was held only in memory,
// with no change mark, and so went when the program was left.  The same
// for one taken away again.
TEST(Relations, ARelationshipAppliedIsInTheFileAfterExitAndOneDeletedIsGone) {
  e2e::Session s("relations_applied");
  const std::string file = people_and_towns(s);
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F5);
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.menu("Query > Relationships...");
    d.wait_until("the relationships view", [] { return e2e::active_view_kind() == 9; });
    d.settle();
    add_table(d, "People");
    add_table(d, "Towns");
    draw_join(d, "People", "Town", "Towns", "Town");
    EXPECT_EQ(shown_model(d), "People,Towns:1");
    d.snapshot("relations_drawn.png");
    d.click_control("1103");  // Apply
    d.wait_until("the records", [] { return e2e::active_view_kind() != 9; });
    exit_saving(d);
  });
  EXPECT_EQ(status, 0);
  std::string catalogue = catalogue_of(file);
  EXPECT_NE(catalogue.find("definition join"), std::string::npos) << catalogue;
  // Opened again, it shows; taken away and applied, it is gone from the file.
  const int again = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F5);
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.menu("Query > Relationships...");
    d.wait_until("the relationships view", [] { return e2e::active_view_kind() == 9; });
    d.settle();
    EXPECT_EQ(shown_model(d), "People,Towns:1");
    // A click on the join's line selects it; Delete takes it away.
    const e2e::WorkPoint on_line = e2e::first_join_middle(d);
    const WindowHandle h = e2e::join_view_handle(d);
    d.click_window(h, on_line.x, on_line.y);
    d.settle();
    d.key(Qt::Key_Delete);
    d.settle();
    EXPECT_EQ(shown_model(d), "People,Towns:0");
    d.click_control("1103");  // Apply
    d.wait_until("the records", [] { return e2e::active_view_kind() != 9; });
    exit_saving(d);
  });
  EXPECT_EQ(again, 0);
  catalogue = catalogue_of(file);
  EXPECT_EQ(catalogue.find("definition join"), std::string::npos) << catalogue;
}

// A relationship drawn from an Integer field onto a Real one is refused in
// the program's words and nothing is kept: such a pair links no records,
// so it must not stand in the file as if it did.
TEST(Relations, AJoinOfAnIntegerAndARealFieldIsRefusedAndNotKept) {
  e2e::Session s("relations_integer_real");
  s.write_file("Owners.csv", "Id,Name\n1,Ann\n");
  const std::string file = s.path("Owners.qb1");
  ASSERT_EQ(e2e::qbtool("import '" + s.path("Owners.csv") + "' '" + file + "'").status, 0);
  ASSERT_EQ(e2e::qbtool("sql '" + file + "' 'Create Table Keepers (Num Integer, Primary Key (Num))'").status, 0);
  ASSERT_EQ(e2e::qbtool("sql '" + file + "' 'Create Table Pets (Keeper Real, Name Text)'").status, 0);
  std::string refusal;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F5);
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.menu("Query > Relationships...");
    d.wait_until("the relationships view", [] { return e2e::active_view_kind() == 9; });
    d.settle();
    add_table(d, "Keepers");
    add_table(d, "Pets");
    draw_join(d, "Keepers", "Num", "Pets", "Keeper");
    d.wait_until("the refusal", [] { return e2e::front_dialogue() != nullptr; });
    refusal = d.dialogue_text();
    d.key(Qt::Key_Return);
    d.wait_until("the refusal gone", [] { return !e2e::front_dialogue(); });
    d.settle();
    EXPECT_EQ(shown_model(d), "Keepers,Pets:0");
    d.click_control("1103");  // Apply
    d.wait_until("the records", [] { return e2e::active_view_kind() != 9; });
    exit_saving(d);
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(refusal.find("Type mismatch between join fields"), std::string::npos) << refusal;
  const std::string catalogue = catalogue_of(file);
  EXPECT_EQ(catalogue.find("definition join"), std::string::npos) << catalogue;
}

// Cancel in the Relationships window gives up what was changed there: each
// edit went into the relationships at once, so a join deleted and then
// cancelled was gone from the window opened again, and went from the file
// at the next Apply or save.
TEST(Relations, CancelKeepsTheRelationshipsAsTheyWere) {
  e2e::Session s("relations_cancel");
  const std::string file = people_and_towns(s);
  std::string reopened;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    // From layout design, where the Query menu has Relationships...
    const auto open_relationships = [&] {
      if (d.on_main([] { return e2e::active_view_kind(); }) != 0) d.key(Qt::Key_F5);
      d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
      d.menu("Query > Relationships...");
      d.wait_until("the relationships view", [] { return e2e::active_view_kind() == 9; });
      d.settle();
    };
    open_relationships();
    add_table(d, "People");
    add_table(d, "Towns");
    draw_join(d, "People", "Town", "Towns", "Town");
    d.click_control("1103");  // Apply
    d.wait_until("the records", [] { return e2e::active_view_kind() != 9; });
    d.settle();
    // Deleted, then cancelled.
    open_relationships();
    delete_first_join(d);
    EXPECT_EQ(shown_model(d), "People,Towns:0");
    d.click_control("1102");  // Cancel
    d.wait_until("the window left", [] { return e2e::active_view_kind() != 9; });
    d.settle();
    // Opened again, the join is there; applied, it stays in the file.
    open_relationships();
    reopened = shown_model(d);
    d.click_control("1103");  // Apply
    d.wait_until("the records", [] { return e2e::active_view_kind() != 9; });
    exit_saving(d);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(reopened, "People,Towns:1");
  const std::string catalogue = catalogue_of(file);
  EXPECT_NE(catalogue.find("definition join"), std::string::npos) << catalogue;
}

// A query drawn in the Tables window and named in its toolbox is stored by
// the toolbox's Save: it was dropped without a word, since only the other
// query views made what they hold the query first.
TEST(Relations, AJoinDrawnInTheTablesWindowIsKeptByTheToolboxsSave) {
  e2e::Session s("tables_join_saved");
  const std::string file = people_and_towns(s);
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("Query > Tables...");
    d.wait_until("the tables view", [] { return e2e::active_view_kind() == 8; });
    d.settle();
    add_table(d, "Towns");
    EXPECT_EQ(shown_model(d), "People,Towns:0");
    draw_join(d, "People", "Town", "Towns", "Town");
    EXPECT_EQ(shown_model(d), "People,Towns:1");
    // The name typed in the toolbox, then its Save.
    e2e::save_query_as(d, "Where they live");
    EXPECT_EQ(d.dialogue_text(), "");
    d.snapshot("tables_join_saved.png");
    exit_saving(d);
  });
  EXPECT_EQ(status, 0);
  const std::string catalogue = catalogue_of(file);
  EXPECT_NE(catalogue.find("name Where they live"), std::string::npos) << catalogue;
  EXPECT_NE(catalogue.find("Join"), std::string::npos) << catalogue;
  // Opened again, the query is there to show, with a row for each person.
  const int again = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("Query > Show query > Where they live");
    d.wait_until("three joined rows", [] { return std::string(wimp_get_icon_text(e2e::active_handle(), 7)) == "3"; });
    d.menu("File > Exit");
  });
  EXPECT_EQ(again, 0);
}

// Cancel in the Tables window of a stored query gives up what was changed
// there: a join deleted and cancelled is back when the window opens again,
// and the query still joins its rows.
TEST(Relations, CancelInTheTablesWindowOfAStoredQueryKeepsItsJoin) {
  e2e::Session s("tables_cancel");
  const std::string file = people_and_towns(s);
  std::string before, deleted, reopened, rows;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    // The stored query: two tables joined, named and saved.
    d.menu("Query > Tables...");
    d.wait_until("the tables view", [] { return e2e::active_view_kind() == 8; });
    d.settle();
    add_table(d, "Towns");
    draw_join(d, "People", "Town", "Towns", "Town");
    e2e::save_query_as(d, "Where they live");
    d.click_control("1102");  // Cancel: back to the records
    d.wait_until("the tables view left", [] { return e2e::active_view_kind() != 8; });
    d.settle();
    EXPECT_FALSE(d.dialogue_open()) << d.dialogue_text();
    // Shown, then its tables opened, its join deleted and cancelled.
    d.menu("Query > Show query > Where they live");
    d.wait_until("three joined rows", [] { return std::string(wimp_get_icon_text(e2e::active_handle(), 7)) == "3"; });
    const auto open_tables = [&] {
      d.menu("Query > Tables...");
      d.wait_until("the tables view", [] { return e2e::active_view_kind() == 8; });
      d.settle();
    };
    open_tables();
    before = shown_model(d);
    delete_first_join(d);
    deleted = shown_model(d);
    d.snapshot("tables_cancel_deleted.png");
    d.click_control("1102");  // Cancel
    d.wait_until("the tables view left", [] { return e2e::active_view_kind() != 8; });
    d.settle();
    EXPECT_FALSE(d.dialogue_open()) << d.dialogue_text();
    open_tables();
    EXPECT_FALSE(d.dialogue_open()) << d.dialogue_text();
    reopened = shown_model(d);
    d.click_control("1102");
    d.wait_until("the tables view left", [] { return e2e::active_view_kind() != 8; });
    d.menu("Query > Show query > Where they live");
    d.settle();
    rows = d.on_main([] { return std::string(wimp_get_icon_text(e2e::active_handle(), 7)); });
    exit_saving(d);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(before, "People,Towns:1");
  EXPECT_EQ(deleted, "People,Towns:0");
  EXPECT_EQ(reopened, "People,Towns:1") << "the join deleted and cancelled is gone";
  EXPECT_EQ(rows, "3");
}

}  // namespace QB_FILE_NS
