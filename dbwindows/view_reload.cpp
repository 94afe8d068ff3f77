/*
 * Replaces a view's open database with a fresh open of the same file. The new handle is opened and
 * loaded before the view is touched, so a failure up to there leaves the view on its old database;
 * the old handle is closed last, once view and windows refer to the new catalogue. Windows can
 * share a view, so reloading by path first collects one window for each view.
 */
#include "dbwindows/view_reload.h"

#include <strings.h>

#include <vector>

#include "catalogue/layout_entry.h"
#include "dbwindows/document_window.h"
#include "dbwindows/open_window.h"
#include "dbwindows/record_navigation.h"
#include "dbwindows/record_view_calls.h"
#include "storage/catalogue_loading.h"
#include "storage/database_handle.h"

Err view_suspend_check(const char* path) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    const DocumentViewData* v = w->view;
    if (!v || ::strcasecmp(v->file_name, path) != 0) continue;
    // A new record in which nothing has been changed does not block the save.
    if (v->editing && (!v->new_record || v->edit_changed)) return err_make(1, "Locked3");
  }
  return Err();
}

Err view_reload_file(DocumentWindow* window) {
  DocumentViewData* v = window->view;
  if (!v || !v->file_name[0]) return Err();
  DatabaseHandle* fresh = nullptr;
  QB_TRY(dbfile_open_ex(&fresh, v->file_name, -1, -1, v->read_only, false));
  Err e = dbfile_ensure_loaded(fresh, false);
  if (e) return dbfile_close(fresh, e);
  // What reads the old file goes before it closes.
  if (record_view_calls().release_reading) e = record_view_calls().release_reading(v, Err());
  else e = dbwin_view_cursor_close(v, Err());
  if (e) return dbfile_close(fresh, e);
  DatabaseHandle* old = v->handle;
  // The layout is remembered by number because its entry belongs to the old catalogue, which goes
  // with the old handle.
  const int32_t number = v->layout_number;
  v->handle = fresh;
  v->database = fresh->catalogue;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view == v) w->database = v->database;
  LayoutEntry* entry = number >= 0 ? cat_find_layout(v->database, number, 0) : nullptr;
  if (!entry) entry = cat_find_layout(v->database, 0, 0);
  e = view_select_default(window, entry);
  if (!e && window->view_kind >= 0) e = dbwin_switch_show(window, -2);
  // The old handle is closed even when selecting the layout or showing the window failed; that
  // error travels through the close.
  return old ? dbfile_close(old, e) : e;
}

Err view_reload_windows_on(const char* path, DocumentWindow* except) {
  std::vector<DocumentWindow*> windows;
  std::vector<DocumentViewData*> views;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (w == except || !w->view || w->view == (except ? except->view : nullptr)) continue;
    if (::strcasecmp(w->view->file_name, path) != 0) continue;
    bool seen = false;
    for (DocumentViewData* v : views) seen = seen || v == w->view;
    if (seen) continue;
    views.push_back(w->view);
    windows.push_back(w);
  }
  Err first;
  for (DocumentWindow* w : windows) {
    // The pointers were gathered before the first reload, so each is checked against the open
    // windows before it is used.
    if (!dbwin_is_window(w)) continue;
    Err e = view_reload_file(w);
    if (e && !first) first = e;
  }
  return first;
}
