// The query windows' runs that change records or show a statement's rows:
// the update window's Apply, the SQL window's Run and the tables window's
// Apply.
//
// Update (view kind 6): each bound frame with text gives its field a new
// value, the text read as a calculation over the record as it was (a text
// constant in quotes, "'Price' * 1.1" for a field).  The records changed
// are the ones the window shows: the active query's records (its search
// patterns choose them), else every record of the table.  The run is one
// update statement of the action queries (recordsets/actions/action_query.h): a
// refusal part-way (a value a field refuses, a key already held, a related
// record) changes nothing.  No frame with text gives "NoUpdates"; an
// active query written in SQL gives "ErQuSQL" (its conditions belong to
// its SQL: an update of those records is written in SQL).  Afterwards the
// window shows the records again in its browse mode, the active query
// kept; a failure leaves the update window with the values typed.
//
// SQL (view kind 7): the statement typed into the window's SQL editor (the
// script editor opened on the window, holding the view's SQL to start
// with), in the user's syntax.  A SELECT becomes the view's active query
// and the window shows its rows in the browse mode; any other statement
// runs as an action query, then the window shows the view's records
// again.  An empty statement gives "ErSQL3"; a statement that does not
// compile is returned with the editor and its text as they were.  The
// editor closes after a run, with Cancel and with the window.
//
// Tables (view kind 8): the model of tables and joins shown becomes the
// view's active query (its statement as join_query_sql writes it) and the
// window shows its rows.  The relationships view (9) has nothing to run:
// its changes are stored as they are made, and Apply leaves the view.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::recordviews {

// The update window: frames emptied for the values.
Err dbview_update_begin(DocumentWindow* window);
Err dbview_run_update(DocumentWindow* window);

// The SQL window with its editor open on the view's SQL text.
Err dbview_sql_begin(DocumentWindow* window);
// Runs the editor's text (opens the editor when it is not open).
Err dbview_run_sql(DocumentWindow* window);
// Runs a statement in the user's syntax on the view's database as Run does.
Err dbview_run_statement(DocumentWindow* window, std::string_view sql);
// Closes the window's SQL editor (Cancel, and a step of closing the
// window).
Err dbview_sql_editor_close(DocumentWindow* window);

Err dbview_apply_tables(DocumentWindow* window);

// The status bar says what an action statement of `kind` (2 INSERT, 4
// UPDATE, 5 DELETE) did: how many records it added, changed or deleted,
// none included, so that a statement whose condition passed no record is
// not taken for one that worked.  Other kinds, and a count below 0 (not
// known: a run by the database's server), say nothing.
void dbview_say_records_done(int32_t kind, int32_t count);
// The status bar back to "Ready" as a run begins: a run that fails, or
// shows rows, leaves no count of an earlier one there.
void dbview_say_ready();

// The window shows what its view reads (the active query's records while
// its subset is on, else the table's) from the first record, in its browse
// kind, its frames bound to those fields; the other windows on the
// database read the records again too.
Err dbview_show_records(DocumentWindow* window);

}  // namespace qb::recordviews
