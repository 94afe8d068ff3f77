/*
 * Registers a callback that accepts a context which may no longer be a window: anything but a live
 * browse window with a view ends quietly as success.
 */
#include "dbwindows/action_hooks.h"

#include "dbwindows/document_window.h"
#include "dbwindows/record_navigation.h"
#include "dbwindows/refresh_windows.h"
#include "dbwindows/view_kinds.h"
#include "layouts/mouse_action.h"

namespace {

Err after_run(void* context) {
  auto* w = static_cast<DocumentWindow*>(context);
  if (!dbwin_is_window(w) || !w->view || !dbwin_is_browse_kind(w->view_kind)) return Err();
  QB_TRY(dbwin_refresh(w, -5));
  // Tested again in case the refresh ended the window.
  return dbwin_is_window(w) ? db_refresh_windows_all(w, 0) : Err();
}

}  // namespace

void dbwin_install_action_hooks() { mouse_action_calls().after_run = after_run; }
