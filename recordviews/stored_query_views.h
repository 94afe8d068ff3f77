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
// holding the query's statement in the user's syntax, from which Run shows
// or runs it.
//
// Refused, the window as it was: a number the catalogue does not hold
// ("ErQuNotFnd"), a query that asks for parameter values ("ErQuParams":
// the menus cannot supply them), and the errors of compiling or running it.
#pragma once

#include <cstdint>

#include "host/error.h"

struct DocumentWindow;

Err dbview_show_stored_query(DocumentWindow* window, int32_t number);
Err dbview_edit_stored_query(DocumentWindow* window, int32_t number);
