// Stand-in for suspending and resuming the windows of a file around a save that rewrites it, until suspension is built: a check, then an in-place reload.
//
// A window whose view edits a record (editing, and a stored record or one
// with changes) refuses a save of its file with "Locked3".  After the save
// a window reads its file again: a fresh open of the file becomes the
// view's database, the view shows the layout of the same number (else the
// first), the window is rebuilt in its kind, and the old open is closed.
#pragma once

#include "host/error.h"

struct DocumentWindow;

// "Locked3" when a window on `path` (case ignored) edits a record.
Err view_suspend_check(const char* path);
// Reloads the window's view from its file name (see above).
Err view_reload_file(DocumentWindow* window);
// Reloads every other view on `path`, each once; the first error.
Err view_reload_windows_on(const char* path, DocumentWindow* except);
