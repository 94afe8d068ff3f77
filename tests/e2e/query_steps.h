// Steps in the query views, as a person takes them: in the Tables and
// Relationships views a table added through "Add table", a join drawn by
// dragging one table's field onto another's, a join's line found to click,
// the query named and saved in the tool column; a statement run from the
// SQL window; and the way out saving when asked.  Shared by their tests.
#pragma once

#include <string>

#include "desktop/core/wimp_blocks.h"
#include "e2e/harness.h"

namespace qb::dbwindows { struct JoinView; }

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
// The query's name typed into the tool column, then its Save.
void save_query_as(Driver& d, const std::string& name);
// Query > SQL..., the statement typed over what the editor held, Run.
void run_sql(Driver& d, const std::string& statement);
// The record count the active window shows.
std::string record_count(Driver& d);
// File > Exit, Save when the program asks.
void exit_saving(Driver& d);

}  // namespace e2e
