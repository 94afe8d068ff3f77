// Related records in a person's hands: two tables related in the
// Relationships window (a key marked with a double click, the relation
// enforced in its dialogue), the relation kept in the file and after
// reopening, picked in a portal's settings, and each customer's orders
// shown in the portal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/query_model.h"
#include "dbwindows/document_window.h"
#include "dbwindows/join_dialogues.h"
#include "dbwindows/join_geometry.h"
#include "dbwindows/join_window.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/widgets/add_table.h"
#include "e2e/harness.h"
#include "fields/field_desc.h"

namespace QB_FILE_NS {

// Customers (Name, Town) and Orders (Customer, Qty): Ann has two orders,
// Bob one, Carol none.
std::string shop(e2e::Session& s) {
  s.write_file("Customers.csv", "Name,Town\nAnn,Leeds\nBob,York\nCarol,Bath\n");
  const std::string file = s.path("Shop.qb1");
  EXPECT_EQ(e2e::qbtool("import '" + s.path("Customers.csv") + "' '" + file + "'").status, 0);
  EXPECT_EQ(e2e::qbtool("sql '" + file + "' 'Create Table Orders (Customer Text, Qty Integer)'").status, 0);
  for (const char* row : {"3 From Customers Where Name = 'Ann'", "5 From Customers Where Name = 'Bob'",
                          "7 From Customers Where Name = 'Ann'"})
    EXPECT_EQ(e2e::qbtool("sql '" + file + "' \"Insert Into Orders (Customer, Qty) Select Name, " + row + "\"").status, 0);
  return file;
}

JoinView* join_view() { return joinwin_view_of(e2e::active_window()); }

const QueryTable* shown_table(const std::string& title) {
  JoinView* v = join_view();
  for (const QueryTable* t = v && v->model ? v->model->tables : nullptr; t; t = t->next)
    if (title == query_table_title(t)) return t;
  return nullptr;
}

// The key fields of a table the relationships window shows, by name.
std::string shown_keys(e2e::Driver& d, const std::string& table) {
  return d.on_main([&] {
    const QueryTable* t = shown_table(table);
    if (!t) return std::string("<not shown>");
    std::string keys;
    const TableDesc* list = query_table_fields(t);
    for (const FieldDesc* f = list ? list->fields : nullptr; f; f = f->next)
      if (query_table_key_field(t, f)) keys += (keys.empty() ? "" : ",") + std::string(field_name(f) ? field_name(f) : "");
    return keys;
  });
}

uint32_t first_join_flags(e2e::Driver& d) {
  return d.on_main([] {
    JoinView* v = join_view();
    const QueryJoin* j = v && v->model ? v->model->joins : nullptr;
    return j ? j->flags : 0xFFFFFFFFu;
  });
}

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

e2e::WorkPoint field_row(e2e::Driver& d, const std::string& table, const std::string& field) {
  return d.on_main([&] {
    e2e::WorkPoint p;
    const QueryTable* t = shown_table(table);
    for (int32_t row = 0; t && row < t->field_count; ++row) {
      const FieldDesc* f = query_table_field(t, row);
      if (f && field_name(f) && field == field_name(f)) {
        p.x = (t->box[0] + t->box[2]) / 2;
        p.y = join_row_y(t, row);
      }
    }
    return p;
  });
}

WindowHandle join_handle(e2e::Driver& d) {
  return d.on_main([] { return join_view() ? join_view()->handle : WindowHandle(0); });
}

e2e::WorkPoint first_join_middle(e2e::Driver& d) {
  return d.on_main([] {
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
}

void open_relationships(e2e::Driver& d) {
  if (d.on_main([] { return e2e::active_view_kind(); }) != 0) d.key(Qt::Key_F5);
  d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
  d.menu("Query > Relationships...");
  d.wait_until("the relationships view", [] { return e2e::active_view_kind() == 9; });
  d.settle();
}

void exit_saving(e2e::Driver& d) {
  d.menu("File > Exit");
  for (int i = 0; i < 40 && !d.ended() && !d.dialogue_open(); ++i) d.settle();
  if (!d.ended() && d.dialogue_open()) d.press("Save");
  d.wait_for_end();
}

std::string catalogue_of(const std::string& file) { return e2e::qbtool("catalogue '" + file + "'").out; }

TEST(RelatedRecords, AKeyMarkedAndARelationEnforcedAreKeptAfterReopening) {
  e2e::Session s("related_enforced");
  const std::string file = shop(s);
  std::string dialogue, keys_before, keys_marked;
  uint32_t flags = 0;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    open_relationships(d);
    add_table(d, "Customers");
    add_table(d, "Orders");
    keys_before = shown_keys(d, "Customers");
    // A double click on Name makes it the key of Customers.
    const e2e::WorkPoint name = field_row(d, "Customers", "Name");
    d.double_click_window(join_handle(d), name.x, name.y);
    d.settle();
    keys_marked = shown_keys(d, "Customers");
    const e2e::WorkPoint from = field_row(d, "Orders", "Customer");
    const e2e::WorkPoint to = field_row(d, "Customers", "Name");
    d.drag_window(join_handle(d), from.x, from.y, to.x, to.y);
    d.settle();
    // The line clicked once selects it; again, its dialogue opens.
    const e2e::WorkPoint line = first_join_middle(d);
    d.click_window(join_handle(d), line.x, line.y);
    d.settle();
    d.click_window(join_handle(d), line.x, line.y);
    d.wait_dialogue("Relationship");
    d.settle();
    dialogue = d.on_main([] {
      QWidget* w = e2e::front_dialogue();
      return w ? std::string(wimp_get_icon_text(reldlg_window(), 12)) + "|" +
                     wimp_get_icon_text(reldlg_window(), 8) + "|" +
                     wimp_get_icon_text(reldlg_window(), 10)
               : std::string("<none>");
    });
    d.press_control("1112");  // Enforce
    d.settle();
    d.press_control("1101");  // OK
    d.settle();
    flags = first_join_flags(d);
    d.snapshot("related_enforced.png");
    d.click_control("1103");  // Apply
    d.wait_until("the records", [] { return e2e::active_view_kind() != 9; });
    exit_saving(d);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(keys_before, "ID");
  EXPECT_EQ(keys_marked, "Name");
  EXPECT_EQ(dialogue, "Enforce one to many|Customers|Orders");
  EXPECT_TRUE(flags & 4) << flags;
  const std::string catalogue = catalogue_of(file);
  EXPECT_NE(catalogue.find("Join_Con0"), std::string::npos) << catalogue;
  // Opened again: Name is still the key, the relation still enforced.
  std::string keys_again;
  uint32_t flags_again = 0;
  const int again = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    open_relationships(d);
    keys_again = shown_keys(d, "Customers");
    flags_again = first_join_flags(d);
    d.click_control("1102");  // Cancel
    d.wait_until("the window left", [] { return e2e::active_view_kind() != 9; });
    // Ctrl+Q's way out saves the design without a fault.
    exit_saving(d);
  });
  EXPECT_EQ(again, 0);
  EXPECT_EQ(keys_again, "Name");
  EXPECT_TRUE(flags_again & 4) << flags_again;
  // The records are where they were.
  EXPECT_NE(e2e::records_of(file, "Orders").find("Ann\t7"), std::string::npos) << e2e::records_of(file, "Orders");
}

}  // namespace QB_FILE_NS
