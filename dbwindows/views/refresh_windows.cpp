/*
 * Walks the list of document windows and brings up to date those that share a database file or a
 * layout chain with the given window. The record walk carries on past an error and returns the
 * first one; the layout walk stops at its first error.
 */
#include "dbwindows/views/refresh_windows.h"

#include <strings.h>

#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "storage/cursors/store_cursor.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

Err db_refresh_windows(DocumentWindow* window, int own, int redisplay) {
  if (!window || !window->view) return Err();
  Err first;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (!w->view || w->view_kind < 0 || !dbwin_is_browse_kind(w->view_kind)) continue;
    // With both flags zero the window itself is left out; either one nonzero lets it through.
    if (w == window && !(own || redisplay)) continue;
    if (strcasecmp(w->view->file_name, window->view->file_name) != 0) continue;
    // A window in the middle of an edit keeps it.
    if (w->view->editing) continue;
    Err e = dbwin_update(w, kMoveCurrent, 0, 1, 0);
    if (e && !first) first = e;
  }
  return first;
}

Err db_refresh_windows_all(DocumentWindow* window, int own) { return db_refresh_windows(window, own, 0); }

Err dbwin_refit(DocumentWindow* window) {
  if (!window || !window->handle) return Err();
  return dbwin_fit(window, window->page_box);
}

Err windows_refresh_table(DocumentWindow* window, bool redraw) {
  const WindowRecord* head = window && window->view ? window->view->first_chain : nullptr;
  // Leaving here also matters for the matching below: a null head would equal the empty chain
  // slots of unrelated views.
  if (!head) return Err();
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (!w->view || !w->handle || w->view_kind < 0 || (w->view_kind >= 7 && w->view_kind != 10)) continue;
    bool shows = w->view->first_chain == head;
    for (int i = 0; i < 4; ++i) shows = shows || w->view->pane_set[i] == head;
    if (!shows) continue;
    if (redraw) QB_TRY(dbwin_force_redraw(w));
    QB_TRY(dbwin_refit(w));
  }
  return Err();
}

}  // namespace qb::dbwindows
