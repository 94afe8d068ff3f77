/*
 * Walks the list of open windows and updates the browse windows whose file name matches the given
 * window's, ignoring case. A window that fails does not stop the walk.
 */
#include "dbwindows/refresh_windows.h"

#include <strings.h>

#include "dbwindows/document_window.h"
#include "dbwindows/record_navigation.h"
#include "dbwindows/view_kinds.h"
#include "storage/store_cursor.h"

Err db_refresh_windows_all(DocumentWindow* window, int own) {
  if (!window || !window->view) return Err();
  Err first;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if ((w == window && !own) || !w->view || w->view_kind < 0 || !dbwin_is_browse_kind(w->view_kind)) continue;
    if (strcasecmp(w->view->file_name, window->view->file_name) != 0) continue;
    // A window in the middle of an edit keeps it.
    if (w->view->editing) continue;
    Err e = dbwin_update(w, kMoveCurrent, 0, 1, 0);
    // The first error is kept for the caller; the remaining windows are still updated.
    if (e && !first) first = e;
  }
  return first;
}
