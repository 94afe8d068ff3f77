/*
 * Drives the query views through the Driver: each step sends clicks, keys or menu choices, then
 * settles so that the next step meets a finished screen. Window state and the join model are read
 * inside on_main lambdas, which hand back plain values such as a row, a point or a handle. Drawing
 * a join builds on two of the other steps, the field lookup for both ends of the drag and the join
 * view's handle for its window.
 */
#include "e2e/query_steps.h"

#include <gtest/gtest.h>

#include "catalogue/queries/query_model.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/queries/join_geometry.h"
#include "dbwindows/queries/join_window.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/widgets/add_table.h"
#include "fields/field_desc.h"

namespace e2e {

JoinView* active_join_view() { return joinwin_view_of(active_window()); }

WindowHandle join_view_handle(Driver& d) {
  return d.on_main([] { return active_join_view() ? active_join_view()->handle : WindowHandle(0); });
}

void add_join_table(Driver& d, const std::string& name) {
  d.click_control("1101");
  d.wait_dialogue("Add Table");
  d.settle();
  // The row found is also the icon number clicked below; -1 means no row bears exactly this name.
  const int32_t row = d.on_main([&] {
    AddTableWindow* r = addtable_record();
    for (int32_t i = 0; i < addtable_rows(r); ++i)
      if (const char* t = wimp_get_icon_text(r->list.window, i); t && name == t) return i;
    return int32_t(-1);
  });
  // A failed ASSERT returns from this helper only: the caller goes on, with the list still open.
  ASSERT_GE(row, 0) << name << " is not listed";
  d.click_icon(d.on_main([] { return addtable_record()->list.window; }), row);
  d.settle();
  d.press("Add");
  d.settle();
  d.press("Close");
  d.wait_until("the list closed", [] { return front_dialogue() == nullptr; });
  d.settle();
}

WorkPoint join_field_row(Driver& d, const std::string& table, const std::string& field) {
  return d.on_main([&] {
    WorkPoint p;
    JoinView* v = active_join_view();
    // A null view or model gives an empty loop, so the point stays as it was made. Nothing breaks
    // out on a match, so the last one wins.
    for (const QueryTable* t = v && v->model ? v->model->tables : nullptr; t; t = t->next) {
      if (table != query_table_title(t)) continue;
      for (int32_t row = 0; row < t->field_count; ++row) {
        const FieldDesc* f = query_table_field(t, row);
        if (f && field_name(f) && field == field_name(f)) {
          // Halfway between the box's sides: 100 and 300 give 200.
          p.x = (t->box[0] + t->box[2]) / 2;
          p.y = join_row_y(t, row);
        }
      }
    }
    return p;
  });
}

void draw_join(Driver& d, const std::string& from_table, const std::string& from_field, const std::string& to_table,
               const std::string& to_field) {
  const WorkPoint from = join_field_row(d, from_table, from_field), to = join_field_row(d, to_table, to_field);
  // An x of 0 stands for "not found", so both ends are checked before the mouse is pressed.
  ASSERT_NE(from.x, 0) << from_table << "." << from_field << " is not shown";
  ASSERT_NE(to.x, 0) << to_table << "." << to_field << " is not shown";
  d.drag_window(join_view_handle(d), from.x, from.y, to.x, to.y);
  d.settle();
}

WorkPoint first_join_middle(Driver& d) {
  return d.on_main([] {
    WorkPoint p;
    JoinView* v = active_join_view();
    if (QueryJoin* j = v && v->model ? v->model->joins : nullptr) {
      int32_t points[8];
      // Only the first two x,y pairs count: (10,20) and (30,60) give (20,40).
      join_line_points(j, points);
      p.x = (points[0] + points[2]) / 2;
      p.y = (points[1] + points[3]) / 2;
    }
    return p;
  });
}

void save_query_as(Driver& d, const std::string& name) {
  // The toolbox is a pane with a handle of its own, and the icon numbers below are counted in it.
  const WindowHandle toolbox = d.on_main([] { return active_window()->panes[kPaneToolbox].pane; });
  d.click_icon(toolbox, 1);
  d.type(name);
  d.settle();
  d.click_icon(toolbox, 5);  // Save
  d.settle();
}

void run_sql(Driver& d, const std::string& statement) {
  d.menu("Query > SQL...");
  d.wait_until("the SQL editor", [] { return active_window() && active_window()->editor; });
  d.settle();
  d.key(Qt::Key_A, Qt::ControlModifier);
  d.type(statement);
  d.click_control("1101");  // Run
  d.wait_until("the records", [] { return active_view_kind() == 1; });
  d.settle();
}

std::string record_count(Driver& d) {
  return d.on_main([] { return std::string(wimp_get_icon_text(active_handle(), 7)); });
}

void exit_saving(Driver& d) {
  d.menu("File > Exit");
  // Leaves early once the program has ended or asks something; after 40 rounds with neither, the
  // wait at the end takes over.
  for (int i = 0; i < 40 && !d.ended() && !d.dialogue_open(); ++i) d.settle();
  if (!d.ended() && d.dialogue_open()) d.press("Save");
  d.wait_for_end();
}

}  // namespace e2e
