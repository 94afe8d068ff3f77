// Saving a window's query into its database's catalogue.
//
// view_query_save stores the view's active query (nothing without one):
// the pattern being typed is kept first; the relationships item (0x30000)
// is stored as it stands; any other query is stored as a stored query (a
// new one takes a stored-query number), and the catalogue row is written.
// A query without a name that was changed is refused with "ErQuNoName"
// when it must be named (asked by the caller, or its flag bits 1 or 2 say
// it keeps an index).  view_query_save_as_copy stores it under a new name
// made from its own (cut at its first digit, or with a space added when it
// has none, then the first free number) and the view goes on with the
// stored copy; view_query_save_new stores it as a new stored query and the
// view's query is left without a name.
#pragma once

#include "host/error.h"

struct DocumentWindow;

Err view_query_save(DocumentWindow* window, bool must_be_named);
Err view_query_save_as_copy(DocumentWindow* window);
Err view_query_save_new(DocumentWindow* window);
