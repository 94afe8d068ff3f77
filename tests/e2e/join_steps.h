// Steps in the Tables and Relationships views, as a person takes them: a
// table added through "Add table", a join drawn by dragging one table's
// field onto another's, a join's line found to click, and the way out
// saving when asked.  Shared by the tests of those views.
#pragma once

#include <string>

#include "desktop/core/wimp_blocks.h"
#include "e2e/harness.h"

struct JoinView;

namespace e2e {

// The join view of the active database window, or null (main thread).
JoinView* active_join_view();
// Its window handle (0 none), read on the main thread.
WindowHandle join_view_handle(Driver& d);
// "Add table" (the tool column's first button): the table's row of the
// list clicked, then Add and Close.
void add_join_table(Driver& d, const std::string& name);
// The middle of a field's row in the box of a table, or {0, 0} when the
// view shows no such field.
WorkPoint join_field_row(Driver& d, const std::string& table, const std::string& field);
// A field of one table dragged onto a field of another: a join.
void draw_join(Driver& d, const std::string& from_table, const std::string& from_field, const std::string& to_table,
               const std::string& to_field);
// The middle of the first join's line ({0, 0} without a join).
WorkPoint first_join_middle(Driver& d);
// File > Exit, Save when the program asks.
void exit_saving(Driver& d);

}  // namespace e2e
