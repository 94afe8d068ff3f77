// Stand-in for refreshing the windows that show a table until it is built: the other browse windows on the same file show their current record again.
//
// Called after records were changed through a window (a store, an add, a
// delete), so that every other window on the database shows the change
// and the new count.  `own` also refreshes the window itself.
#pragma once

#include "host/error.h"

struct DocumentWindow;

Err db_refresh_windows_all(DocumentWindow* window, int own);
