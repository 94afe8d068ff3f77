// A stored query of the window's database chosen from the Query menus:
// shown (its records become what the window shows) or opened to be edited.
//
// Showing (dbview_show_stored_query): the record being edited is stored
// first (a "SaveCard" answer Cancel stops there).  A select or sub-view
// query becomes the view's active query, read through a copy of the stored
// item that the view holds until its next query or its close, so the
// stored item is never given up with the view; the frames follow its
// result's fields and the window shows its first record in the browse
// kind.  An action query (append, make table, update, delete) is run
// instead: on a served database by the server, where the records are (it
// opens, runs and gives back the query as a script's Execute does), else
// here in one update bracket; then every window of the database reads its
// records again.  An action query on a read-only window is refused
// ("ErNonUpdatable") before anything runs.
//
// Editing (dbview_edit_stored_query): the relationships item opens the
// relationships view; any other query opens the SQL view with its editor
// holding the query's statement in the user's syntax and titled with the
// query's name, from which Run shows or runs it.  The editor's Save (its
// tool button, F3, or "Save" to the question a close with changes asks)
// stores the statement back into the stored query
// (dbview_sql_save_stored), and Run stores a changed statement before it
// runs: the statement must compile, and it replaces the query's text and
// compiled form as any edited copy is stored (catalogue/queries/query_operations.h:
// the revision rises while the stored query is open, and a database with
// a file has its catalogue row written).  A refusal leaves the stored
// query as it was and the editor open, still marked changed.  An editor
// with changes that is open on the window already asks its question
// before another query takes its place ("Cancel" keeps it).
//
// Refused, the window as it was: a number the catalogue does not hold
// ("ErQuNotFnd"), a query that asks for parameter values ("ErQuParams":
// the menus cannot supply them), and the errors of compiling or running it.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::recordviews {

Err dbview_show_stored_query(DocumentWindow* window, int32_t number);
Err dbview_edit_stored_query(DocumentWindow* window, int32_t number);
// The window's SQL editor's statement stored into the query it was opened
// on (nothing when it was not opened on one).
Err dbview_sql_save_stored(DocumentWindow* window);

}  // namespace qb::recordviews
