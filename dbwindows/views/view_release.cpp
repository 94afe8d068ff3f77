#include "dbwindows/views/view_release.h"

#include <strings.h>

#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/queries/base_query.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/passwords/passwd_window.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/record_view_calls.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_suspend.h"
#include "layouts/model/layout_object.h"
#include "storage/files/blockfile.h"
#include "storage/files/open_files.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"
#include "storage/cursors/store_cursor.h"
#include "dbwindows/passwords/passwd_prompt.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

bool same_file(const char* a, const char* b) { return a && b && ::strcasecmp(a, b) == 0; }

// The distinct views on the file, each once.
std::vector<DocumentViewData*> views_on(const char* file, bool suspended_only) {
  std::vector<DocumentViewData*> views;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    DocumentViewData* v = w->view;
    if (!v || !same_file(v->file_name, file) || (suspended_only && !v->suspended)) continue;
    bool seen = false;
    for (DocumentViewData* o : views) seen = seen || o == v;
    if (!seen) views.push_back(v);
  }
  return views;
}

// The open record of the file, when some view holds it under that name.
DatabaseFile* open_file_of(const char* file) {
  for (DocumentViewData* v : views_on(file, false))
    if (v->handle && v->handle->file) return v->handle->file;
  return blockfile_find_by_name(file);
}

// The view's database becomes `database` in the view and its windows.
void set_database(DocumentViewData* v, DatabaseHandle* handle) {
  v->handle = handle;
  v->database = handle ? handle->catalogue : nullptr;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view == v) w->database = v->database;
}

// The frames of the view's chains let go of the fields they show: those
// of a query's view go with the cursor and the query copy released here,
// and a frame that kept one would read freed fields when the record shows
// again.  Each keeps its field's id and name, by which it finds the field
// again (the record display, the design captions and the query views bind
// frames that have none).  A frame that owns its field keeps it.
void forget_shown_fields(DocumentViewData* v) {
  std::vector<WindowRecord*> chains{v->first_chain};
  for (WindowRecord* pane : v->pane_set) chains.push_back(pane);
  // Frames inside portals too: theirs point into the same field list.
  for (WindowRecord* chain : chains)
    for (LayoutObject* o = objlist_first(chain); o; o = objlist_next(o))
      if (o->field && !(o->flags & kObjOwnField)) o->field = nullptr;
}

}  // namespace

Err view_release_contents(DocumentViewData* v) {
  if (!v) return Err();
  forget_shown_fields(v);
  Err e = record_view_calls().release_reading ? record_view_calls().release_reading(v, Err())
                                              : dbwin_view_cursor_close(v, Err());
  // The copy of the query a layout is based on goes after the cursor that
  // read it.
  e = view_base_query_release(v, std::move(e));
  // Its windows' editors let go of the frames, and their list cursors
  // (which read the same records) close.
  const DocumentWindowCalls& calls = document_window_calls();
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (w->view != v) continue;
    if (calls.release_focus) calls.release_focus(w);
    // A join view reads the catalogue too.
    if (calls.join_detach) {
      Err detached = calls.join_detach(w);
      if (!e) e = std::move(detached);
    }
    if (w->editor && calls.texteditor_close) {
      Err closed = calls.texteditor_close(w);
      if (!e) e = std::move(closed);
    }
    w->editor = nullptr;
    e = dbwin_list_release(w, std::move(e));
    e = dbwin_strips_release(w, std::move(e));
  }
  return view_close_layout(v, std::move(e));
}

Err view_select_default_any(DocumentWindow* w, int32_t* browse) {
  *browse = -1;
  DocumentViewData* v = w->view;
  if (!v) return Err();
  if (!v->handle) {
    if (!v->file_name[0]) return err_make(1, "ErNoDB");
    DatabaseHandle* fresh = nullptr;
    const PasswordPromptFor asking(v->file_name);
    QB_TRY(dbfile_open_ex(&fresh, v->file_name, -1, -1, v->read_only, false));
    if (Err e = dbfile_ensure_loaded(fresh, false)) return dbfile_close(fresh, std::move(e));
    set_database(v, fresh);
  }
  LayoutEntry* entry = v->layout_number >= 0 ? cat_find_layout(v->database, v->layout_number, 0) : nullptr;
  if (!entry) entry = cat_find_layout(v->database, 0, 0);
  // The layout's browse mode is read afresh: the save may have changed it.
  w->browse_mode = -1;
  QB_TRY(view_select_default(w, entry));
  if (entry) *browse = entry->page[0] ? entry->page[0] : 1;
  return Err();
}

Err view_take_database(DocumentViewData* v, DatabaseHandle* fresh) {
  // A query's copy belongs to the old catalogue: it goes while that lives.
  Err released = view_base_query_release(v, Err());
  // So do the strips' copies of its layout, bound to its fields.
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view == v) released = dbwin_strips_release(w, std::move(released));
  DatabaseHandle* old = v->handle;
  v->default_entry = nullptr;
  v->first_chain = nullptr;
  for (WindowRecord*& pane : v->pane_set) pane = nullptr;
  set_database(v, fresh);
  return old ? dbfile_close(old, std::move(released)) : released;
}

Err view_let_go_of_file(const char* file) {
  Err first;
  for (DocumentViewData* v : views_on(file, true)) {
    // Password edits of the file that is replaced have nothing left to
    // apply to: their window closes with the catalogue it edits.
    for (DocumentWindow* w = dbwin_first(); w; w = w->next)
      if (w->view == v) {
        Err closed = passwd_window_forget(w);
        if (closed && !first) first = std::move(closed);
      }
    Err e = view_take_database(v, nullptr);
    if (e && !first) first = std::move(e);
  }
  return first;
}

bool view_file_held_elsewhere(const char* file) {
  const DatabaseFile* f = open_file_of(file);
  if (!f) return false;
  int held = 0;
  for (DocumentViewData* v : views_on(file, false)) held += v->handle && v->handle->file == f;
  return f->use_count > held || (f->handle && f->handle->references > 0);
}

int view_file_users(const char* file) {
  const DatabaseFile* f = open_file_of(file);
  return f ? int(f->use_count) : 0;
}

int view_file_known_users(const char* file) {
  const DatabaseFile* f = open_file_of(file);
  if (!f) return 0;
  int known = f->handle ? int(f->handle->references) : 0;
  for (DocumentViewData* v : views_on(file, false)) known += v->handle && v->handle->file == f;
  return known;
}

Err view_show_record_again(DocumentWindow* w) {
  if (!w || !w->view || !w->view->database || w->view_kind < 0 || !dbwin_is_browse_kind(w->view_kind)) return Err();
  // A window in the middle of an edit keeps it.
  if (w->view->editing || w->suspended) return Err();
  return dbwin_update(w, kMoveCurrent, 0, 1, 0);
}

void dbwin_install_suspend_calls() {
  SuspendCalls& c = suspend_calls();
  if (!c.apply_position_changes) c.apply_position_changes = view_show_record_again;
  if (!c.release_view) c.release_view = view_release_contents;
  if (!c.reselect_layout) c.reselect_layout = view_select_default_any;
  if (!c.file_users) c.file_users = view_file_users;
  if (!c.known_users) c.known_users = view_file_known_users;
}

}  // namespace qb::dbwindows
