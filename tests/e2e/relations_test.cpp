// Relationships and queries drawn as tables and joins: two tables are put
// into the Relationships window or the Tables window with "Add table", a
// join is drawn by dragging a field onto a field of the other table, and
// what the person kept is in the file afterwards (read back with qbtool),
// whether or not the program asks about saving on the way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/query_model.h"
#include "dbwindows/document_window.h"
#include "dbwindows/join_geometry.h"
#include "dbwindows/join_window.h"
#include "dbwindows/view_kinds.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/widgets/add_table.h"
#include "e2e/harness.h"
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

// The join view of the active window.
JoinView* join_view() { return joinwin_view_of(e2e::active_window()); }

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

// Adds a table to the join view through "Add table" (the column's first
// button): its row of the list clicked, then "Add", then "Close".
void add_table(e2e::Driver& d, const std::string& name) {
  d.click_control("1101");
  d.wait_dialogue("Add Table");
  d.settle();
  const int32_t row = d.on_main([&] {
    AddTableWindow* r = addtable_record();
    for (int32_t i = 0; i < addtable_rows(r); ++i)
      if (const char* t = wimp_get_icon_text(r->list.window, i); t && name == t) return i;
    return int32_t(-1);
  });
  ASSERT_GE(row, 0) << name << " is not listed";
  d.click_icon(d.on_main([] { return addtable_record()->list.window; }), row);
  d.settle();
  d.press("Add");
  d.settle();
  d.press("Close");
  d.wait_until("the list closed", [] { return e2e::front_dialogue() == nullptr; });
  d.settle();
}

// The middle of a field's row in the box of a table (work-area units).
e2e::WorkPoint field_row(e2e::Driver& d, const std::string& table, const std::string& field) {
  return d.on_main([&] {
    e2e::WorkPoint p;
    JoinView* v = join_view();
    for (const QueryTable* t = v && v->model ? v->model->tables : nullptr; t; t = t->next) {
      if (table != query_table_title(t)) continue;
      for (int32_t row = 0; row < t->field_count; ++row) {
        const FieldDesc* f = query_table_field(t, row);
        if (f && field_name(f) && field == field_name(f)) {
          p.x = (t->box[0] + t->box[2]) / 2;
          p.y = join_row_y(t, row);
        }
      }
    }
    return p;
  });
}

// A field of one table dragged onto a field of the other: a join.
void draw_join(e2e::Driver& d, const std::string& from_table, const std::string& from_field,
               const std::string& to_table, const std::string& to_field) {
  const e2e::WorkPoint from = field_row(d, from_table, from_field), to = field_row(d, to_table, to_field);
  ASSERT_NE(from.x, 0) << from_table << "." << from_field << " is not shown";
  ASSERT_NE(to.x, 0) << to_table << "." << to_field << " is not shown";
  const WindowHandle h = d.on_main([] { return join_view() ? join_view()->handle : WindowHandle(0); });
  d.drag_window(h, from.x, from.y, to.x, to.y);
  d.settle();
}

// The first join's line clicked (selecting it), then Delete.
void delete_first_join(e2e::Driver& d) {
  const e2e::WorkPoint on_line = d.on_main([] {
    e2e::WorkPoint p;
    JoinView* v = join_view();
    if (QueryJoin* j = v && v->model ? v->model->joins : nullptr) {
      int32_t points[8];
      join_line_points(j, points);
      p.x = (points[0] + points[2]) / 2;
      p.y = (points[1] + points[3]) / 2;
    }
    return p;
  });
  d.click_window(d.on_main([] { return join_view()->handle; }), on_line.x, on_line.y);
  d.settle();
  d.key(Qt::Key_Delete);
  d.settle();
}

// Ends the program, saving when it asks.
void exit_saving(e2e::Driver& d) {
  d.menu("File > Exit");
  for (int i = 0; i < 40 && !d.ended() && !d.dialogue_open(); ++i) d.settle();
  if (!d.ended() && d.dialogue_open()) d.press("Save");
  d.wait_for_end();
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
    const e2e::WorkPoint on_line = d.on_main([] {
      e2e::WorkPoint p;
      JoinView* v = join_view();
      if (QueryJoin* j = v && v->model ? v->model->joins : nullptr) {
        int32_t points[8];
        join_line_points(j, points);
        p.x = (points[0] + points[2]) / 2;
        p.y = (points[1] + points[3]) / 2;
      }
      return p;
    });
    const WindowHandle h = d.on_main([] { return join_view()->handle; });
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
    // The name typed in the toolbox, then its Save (icon 5).
    const WindowHandle toolbox = d.on_main([] { return e2e::active_window()->panes[kPaneToolbox].pane; });
    d.click_icon(toolbox, 1);
    d.type("Where they live");
    d.settle();
    d.click_icon(toolbox, 5);
    d.settle();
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
    const WindowHandle toolbox = d.on_main([] { return e2e::active_window()->panes[kPaneToolbox].pane; });
    d.click_icon(toolbox, 1);
    d.type("Where they live");
    d.settle();
    d.click_icon(toolbox, 5);  // Save
    d.settle();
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
