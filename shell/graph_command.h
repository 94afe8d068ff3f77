// The "Graphs" command of a database window: the records of the window's
// table become the data of a new graph window (fields named by the
// table's fields), ready for its axes to be chosen.
#pragma once

#include "graphs/graph_list.h"
#include "host/error.h"

struct DocumentWindow;

// "ErNoDB" when the window shows no table; the export's or the reader's
// error when the records cannot be written or read; no graph then.
Err graph_from_window(DocumentWindow* window, Graph** out);
