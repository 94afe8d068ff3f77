#include "dbwindows/files/open_window.h"
#include "dbwindows/design/section_column.h"
#include "dbwindows/passwords/passwd_window.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/views/record_view_calls.h"
#include "dbwindows/records/timed_fields.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/layouts/layout_chain.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/files/new_database.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/records/record_status.h"
#include "dbwindows/queries/run_fill_idle.h"
#include "catalogue/tables/table_list.h"
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/store_cursor.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_release.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_modes.h"
#include "dbwindows/views/window_suspend.h"
#include "dbwindows/views/window_titles.h"
#include "dbwindows/views/window_services.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/window.h"
#include "render/graphics/redraw_slots.h"
#include "host/services/keys.h"
#include "layouts/model/layout_coords.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "storage/system/catalogue_loading.h"
#include "storage/files/blockfile.h"
#include "storage/handles/database_handle.h"
#include "dbwindows/passwords/passwd_prompt.h"
#include "dbwindows/views/view_frames.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

bool g_switching = false;

// Whether a kind shows a layout window.
bool uses_layout(int32_t k, const DocumentViewData* v) {
  if (k == 0 || k == -11 || k == -7) return true;
  if ((k >= 4 && k <= 9) || k == -8 || k == -5) return view_has_layout(v);
  return false;
}
int32_t as_browse(int32_t k) { return dbwin_is_browse_kind(k) ? -1 : k; }

Err redraw_with_panes(DocumentWindow* w) {
  QB_TRY(dbwin_force_redraw(w));
  const int32_t everything[4] = {-0x1000000, -0x1000000, 0x1000000, 0x1000000};
  for (int i = 1; i < kPaneSlots; ++i)
    if (w->panes[i].pane) QB_TRY(wimp_force_redraw(w->panes[i].pane, everything));
  return Err();
}

// Closes the window with the error and, unless it is the quiet error 1,
// offers to open the file again.
Err close_and_offer(DocumentWindow* w, Err e) {
  const std::string file = w->view ? w->view->file_name : "";
  const bool quiet = e.is_status() && e.status_code() == 1;
  Err closed = dbwin_close(w, e);
  if (quiet) return closed;
  const std::string message = std::string(msgs_lookup("Reopen")) + "\n" + file;
  const int choice = ask_question_box(message, {"Close", "Open again"});
  if (choice == 1) {
    DocumentWindow* again = nullptr;
    QB_TRY(dbwin_open_file(-1, file.empty() ? nullptr : file.c_str(), nullptr, true, &again));
  }
  return Err::status(1);
}

// The mode bits of the current table's window for the kind, under
// 0x50805000 (none for kinds 7 to 9).
Err set_kind_mode(DocumentWindow* w, int32_t kind) {
  DocumentViewData* v = w->view;
  WindowRecord* chain = v->first_chain;
  uint32_t bits = 0;
  switch (kind) {
    case 0: {
      const LayoutEntry* e = view_current_layout(v);
      if (e && e->chain) chain = static_cast<WindowRecord*>(e->chain);
      if (e && !(e->mask & kLayoutModifiable)) bits |= 0x10000000;
      if (e && e->page[0] == 10) bits |= 0x40000000;
      break;
    }
    case 2: bits = 0x5000; break;
    case 3: bits = 0x1000; break;
    case 5: case 6: bits = 0x800000; break;
    case 10: bits = 0x40005000; break;
    case 7: case 8: case 9: return Err();
    default: break;
  }
  QB_TRY(dbwin_set_mode(chain, bits, 0x50805000, uint32_t(w->handle)));
  // A layout being designed shows what each frame stands for.
  if (kind == 0 && chain && layout_data_calls().make_captions) return layout_data_calls().make_captions(chain);
  return Err();
}

// Steps 2 to 9 of the switch.
Err switch_body(DocumentWindow* w, int32_t kind) {
  DocumentViewData* v = w->view;
  const bool layout_window = uses_layout(kind, v);
  if (view_has_layout(v) || layout_window) QB_TRY(dbwin_force_redraw(w));
  if (view_has_layout(v) && !layout_window) QB_TRY(view_close_layout(v, Err()));
  v->busy = 1;
  v->redraw_pending = 0;
  if (kind == -2) kind = w->restore_kind;
  if (layout_window) {
    if (!view_has_layout(v)) QB_TRY(view_open_layout(w, kind, v->layout_number >= 0 ? v->layout_number : 0, nullptr));
    if (kind < 0) kind = 0;
  } else {
    int32_t mode = 1;
    view_load_window_state(w, &mode);
    if (kind < 0) {
      if (!dbwin_is_browse_kind(mode)) {
        err_report(err_make(1, "ErBrowse")).ignore();
        mode = 1;
      }
      kind = mode;
    } else if (dbwin_is_browse_kind(kind) && kind != mode) {
      w->browse_mode = kind;
      if (LayoutEntry* e = view_current_layout(v)) e->page[0] = kind;
    }
  }
  const bool from_design = w->view_kind == 0;
  const int32_t old_kind = w->view_kind;
  if (kind != w->view_kind) {
    if (w->view_kind >= 0) QB_TRY(dbwin_force_redraw(w));
    w->restore_kind = kind;
    w->view_kind = kind;
  }
  if (switch_calls().during_switch) QB_TRY(switch_calls().during_switch(w));
  // A join view goes before its window may be made again; the tables and
  // relationships views get theirs afresh.
  const DocumentWindowCalls& calls = document_window_calls();
  if (calls.join_detach) QB_TRY(calls.join_detach(w));
  QB_TRY(dbwin_open_kind(w, dbwin_template_kind(kind)));
  if ((kind == 8 || kind == 9) && calls.join_attach) QB_TRY(calls.join_attach(w));
  QB_TRY(set_kind_mode(w, kind));
  // A browse kind shows the current record and the count at once: the
  // frames showed captions while designed, keys or patterns in a query
  // view, and a list or a report draws the rows the count gives.  A window
  // opening for the first time shows its record as it is placed: an update
  // here would paint the record's section before the window is whole and
  // leave its background over the frames.
  if (dbwin_is_browse_kind(kind) && v->first_chain && (from_design || (old_kind >= 0 && old_kind != kind))) {
    // A one record window on a table without records offers a new record,
    // as it does when the file opens: a table just made in design takes
    // its first record where it is typed.  (Only the table's own records:
    // a query's count may be of the rows found so far.)
    int32_t position = kMoveCurrent, ask = 0;
    RecordCursor* c = nullptr;
    int32_t at = 0, count = -1;
    const bool own_records = !view_subset_source(v) && !v->base_query && !v->query_view;
    if (kind == 1 && own_records && !v->read_only && !v->new_record && !dbwin_view_cursor(v, &c) && c &&
        !dbwin_cursor_position(c, &at, &count) && count == 0) {
      position = kMoveFirst;
      ask = 1;
    } else if (!own_records && !dbwin_view_cursor(v, &c) && c &&
               !cursor_get_position(c, &at, nullptr, nullptr, nullptr) && at < 0) {
      // A query's records not yet stood on start at the first: "current"
      // would fall back to the last, and rows stepped from their tables
      // would all be read to find it.
      position = kMoveFirst;
    }
    QB_TRY(dbwin_update(w, position, 0, 0, ask));
  } else if (dbwin_is_browse_kind(kind) && old_kind == kind && dbwin_is_window(w)) {
    // The same kind again (another layout chosen, a save): the window's
    // tool column was made afresh and shows the position, the count and
    // the sort state again.  Nothing else changes, so nothing is loaded.
    QB_TRY(dbwin_show_cursor_position(w, 0));
  }
  if (!dbwin_is_window(w)) return Err();
  return dbwin_title(w);
}

Err switch_proper(DocumentWindow* w, int32_t kind) {
  DocumentViewData* v = w->view;
  // The record being edited is stored first (its question answered; a
  // cancel or a refused store leaves the window as it is): the frames of
  // the next kind do not keep what was typed.
  if (w->view_kind >= 0 && v->editing) QB_TRY(dbwin_store_edited_record(w, 1, 1, 0));
  const bool outermost = !g_switching;
  g_switching = true;
  ++v->switches;
  const int32_t old_kind = w->view_kind;
  Err e = switch_body(w, kind);
  --v->switches;
  if (outermost) g_switching = false;
  v->busy = 0;
  // The window made again for another kind is painted whole once the
  // switch is over: parts of it drawn while it was being placed (an update
  // of the record's frames) must not stand for the rest of its page.
  if (outermost && !e && old_kind != kind && dbwin_is_window(w)) v->redraw_pending = 1;
  if (v->redraw_pending) {
    v->redraw_pending = 0;
    if (!e) e = redraw_with_panes(w);
  }
  if (!e || old_kind < 0 || !outermost) return e;
  if (e.is_error() && as_browse(old_kind) != as_browse(kind)) {
    err_report(e).ignore();
    return switch_proper(w, old_kind);
  }
  return close_and_offer(w, e);
}

// The item a window shows next (the view's query or layout table).
int32_t pick_item(const DocumentWindow* w, int32_t kind) {
  if (kind == 9) return 0x30000;
  int32_t n = -1;
  if (w->view_kind != 0) {
    n = w->view->item_number;
    if (n >= 0x20000 && n <= 0x2FFFF) n = -3;
    else if (n >= 0x60000 && n <= 0x0FFFFFFF) n = -1;
  } else {
    const int32_t t = view_current_table(w->view);
    n = t >= 0x10000 && t <= 0x1FFFF ? t : -1;
  }
  return n == 0x30000 ? -1 : n;
}

}  // namespace

Err view_select_default(DocumentWindow* w, LayoutEntry* entry) {
  DocumentViewData* v = w->view;
  v->default_entry = entry;
  v->layout_number = entry ? entry->number : -1;
  if (!entry) return Err();
  // The entry's chain (read with its page block) becomes the view's first
  // chain, in browse mode.
  QB_TRY(cat_layout_open_chain(entry, nullptr, 0));
  v->first_chain = static_cast<WindowRecord*>(entry->chain);
  QB_TRY(dbwin_set_mode(v->first_chain, 132, 0xFF8377FF, 0));
  dbwin_change_flags(v->first_chain, 0x1000, 0x1000);
  // Its frames may show the date or the time.
  return timed_fields_refresh();
}

SwitchCalls& switch_calls() {
  static SwitchCalls calls;
  return calls;
}

bool dbwin_switching() { return g_switching; }

void dbwin_leaf_from_name(const char* name, char out[128]) {
  const char* slash = std::strrchr(name, '/');
  std::string leaf = slash ? slash + 1 : name;
  if (leaf.size() > 4) {
    const char* ext = leaf.c_str() + leaf.size() - 4;
    for (const char* x : {".qb1", ".qbt", ".ksf", ".kst"})
      if (::strcasecmp(ext, x) == 0) {
        leaf.resize(leaf.size() - 4);
        break;
      }
  }
  std::snprintf(out, 128, "%.127s", leaf.c_str());
}

int32_t dbwin_query_read_only(const DocumentWindow* w) {
  if (w->view->read_only) return 1;
  if (view_has_layout(w->view)) return 0;
  return w->view->query_read_only;
}

Err dbwin_close_offering_reopen(DocumentWindow* w, Err e) { return close_and_offer(w, std::move(e)); }

Err dbwin_switch_show(DocumentWindow* w, int32_t kind) {
  w->view->item_number = pick_item(w, kind);
  return switch_proper(w, kind);
}

namespace {

// Steps 1 to 5 of opening: the window, its view data, the database and
// the titles; the window is closed again on failure.
struct OpenAs {
  int32_t file_type = -1;
  bool foreign = false;
  bool untitled = false;  // the file is another untitled window's
  DefaultLayoutMaker default_layout = nullptr;
};

// The layout the view starts with: the file's first, else (when asked) one
// made for its first table.
Err first_layout(DatabaseCatalogue* c, const OpenAs& as, LayoutEntry** out) {
  *out = cat_find_layout(c, 0, 0);
  if (!as.default_layout) return Err();
  // A foreign file's catalogue holds one empty entry in place of layouts:
  // it gives way to the one made.
  if (LayoutEntry* found = *out) {
    if (found->table >= 0 || found->definition_length >= 0 || found->chain) return Err();
    LayoutEntry** link = &c->layouts;
    while (*link && *link != found) link = &(*link)->next;
    if (*link) QB_TRY(cat_layout_free(link, Err()));
    *out = nullptr;
  }
  TableDesc* table = cat_next_real_table(c, nullptr);
  return table ? as.default_layout(c, table->table_number, out) : Err();
}

Err open_view(const char* file_name, const char* leaf, bool create_window, DocumentWindow** out,
              const OpenAs& as = OpenAs()) {
  *out = nullptr;
  // 1.
  const int32_t page[4] = {0, -720000, 720000, 0};
  DocumentWindow* w = nullptr;
  QB_TRY(dbwin_create(-1, page, create_window, nullptr, file_name, &w));
  DocumentViewData* v = w->view;
  // 2.
  if (leaf && *leaf) std::snprintf(v->leaf_name, sizeof v->leaf_name, "%.127s", leaf);
  else if (file_name && !as.untitled) dbwin_leaf_from_name(file_name, v->leaf_name);
  v->station[0] = '\0';
  Err e;
  std::string scratch;
  if (!file_name || !*file_name) {
    // A new, untitled database.
    e = dbwin_new_database(&v->handle, &scratch);
    if (!e) {
      v->database = v->handle->catalogue;
      w->database = v->database;
      e = view_select_default(w, cat_find_layout(v->database, 0, 0));
    }
  } else {
    struct stat st {};
    v->read_only = as.foreign || (::stat(file_name, &st) == 0 && (st.st_mode & 0222) == 0);
    const PasswordPromptFor asking(file_name);
    const ViewFramesHeld held;
    e = dbfile_open_ex(&v->handle, file_name, -1, as.file_type, v->read_only, false);
    if (!e) e = dbfile_ensure_loaded(v->handle, false);
    LayoutEntry* layout = nullptr;
    if (!e) {
      v->database = v->handle->catalogue;
      w->database = v->database;
      // A database file without layouts (its tables made by SQL) shows its
      // first table as a file of text would, rather than an empty window.
      OpenAs with = as;
      if (!with.default_layout && !with.foreign) with.default_layout = window_services().default_layout;
      const bool had_layout = cat_find_layout(v->database, 0, 0) != nullptr;
      e = first_layout(v->database, with, &layout);
      // That layout is the file's from now on: the next save stores it
      // (the catalogue names it, and a file naming a layout it does not
      // hold would not open again).
      if (!e && layout && !had_layout && with.default_layout != as.default_layout) layout->state |= kLayoutChanged;
    }
    if (!e) {
      e = view_select_default(w, layout);
      // An opened template or foreign file is untitled: saving it asks
      // for a name.
      if (!e && (as.foreign || as.untitled || v->handle->link.file_type() != kKindDatabase)) v->file_name[0] = '\0';
    }
  }
  if (!e && v->first_chain) e = dbwin_set_mode(v->first_chain, 0x80, 0x180, 0);
  // 3.
  if (!e) e = dbwin_titles_refresh(v);
  // 5.
  w->view_kind = -1;
  w->browse_mode = -1;
  if (e) return dbwin_close(w, e);
  *out = w;
  return Err();
}

Err read_through(DocumentViewData* v) {
  RecordCursor* c = nullptr;
  QB_TRY(dbwin_view_cursor(v, &c));
  if (!c) return Err();
  int32_t position = kMoveLast, count = 0, record = 0;
  return cursor_locate(c, &position, &count, &record);
}

int windows_showing_layout(const DocumentWindow* w) {
  const LayoutEntry* e = view_current_layout(w->view);
  int n = 0;
  for (const DocumentWindow* o = dbwin_first(); o; o = o->next)
    if (o->view && view_current_layout(o->view) == e) ++n;
  return n;
}

}  // namespace

Err dbwin_open_file(int32_t kind, const char* file_name, const char* leaf, bool create_window,
                    DocumentWindow** out) {
  *out = nullptr;
  DocumentWindow* w = nullptr;
  QB_TRY(open_view(file_name, leaf, create_window, &w));
  DocumentViewData* v = w->view;
  Err e;
  // 6.
  if (kind == -1 && os_key_down(-1) && os_key_down(-2)) {
    const LayoutEntry* entry = view_current_layout(v);
    const uint32_t mask = entry ? entry->mask : kLayoutAllRights;
    if ((v->file_name[0] && v->read_only) || !(mask & 0x80)) e = err_make(1, "ErEdLay");
    else kind = 0;
  }
  // 7.
  if (!e) e = dbwin_switch_show(w, kind);
  // 8.
  if (e) return dbwin_is_window(w) ? dbwin_close(w, e) : e;
  *out = w;
  return Err();
}

Err dbwin_open_file_ex(int own, const char* path, int32_t file_type, const char* title, int, int,
                       DocumentWindow** out, DefaultLayoutMaker default_layout) {
  *out = nullptr;
  if (!path || !*path) return err_make(1, "ErNoFile", "");
  OpenAs as;
  as.file_type = file_type;
  as.foreign = own == 0;
  as.default_layout = default_layout;
  DocumentWindow* w = nullptr;
  QB_TRY(open_view(path, title, true, &w, as));
  Err e = dbwin_switch_show(w, -1);
  // A foreign file is read through once: a damaged one fails here, with its
  // reader's error, rather than at the record where the damage lies.
  if (!e && as.foreign) e = read_through(w->view);
  if (!e && dbwin_is_window(w) && w->view_kind > 0) e = dbwin_refresh(w, kMoveFirst);
  if (e) return dbwin_is_window(w) ? dbwin_close(w, e) : e;
  *out = w;
  return Err();
}

Err dbwin_open_in_place(DocumentWindow* old, int32_t kind, int32_t browse, bool new_window, bool create_window,
                        DocumentWindow** out) {
  *out = nullptr;
  if (!new_window) {
    if (dbwin_is_browse_kind(browse)) {
      old->browse_mode = browse;
      if (LayoutEntry* e = view_current_layout(old->view)) e->page[0] = browse;
    }
    QB_TRY(dbwin_switch_show(old, dbwin_is_browse_kind(kind) ? -1 : kind));
    *out = dbwin_is_window(old) ? old : nullptr;
    return Err();
  }
  const DocumentViewData* from = old->view;
  DocumentWindow* w = nullptr;
  if (from->file_name[0] || !from->handle) {
    QB_TRY(open_view(from->file_name[0] ? from->file_name : nullptr, from->leaf_name, create_window, &w));
  } else {
    // An untitled view's second window shares its database.
    OpenAs as;
    as.untitled = true;
    QB_TRY(open_view(from->handle->link.file_name(), from->leaf_name, create_window, &w, as));
  }
  w->zoom = old->zoom;
  w->scale = old->scale;
  if (dbwin_is_browse_kind(browse)) w->browse_mode = browse;
  const bool design = view_has_layout(from);
  Err e;
  if (design) {
    w->browse_mode = old->browse_mode;
    e = view_open_layout(w, 0, from->layout_number, old->view);
  }
  if (!e) e = dbwin_switch_show(w, design ? 0 : -1);
  // A new browsing view reads its first record and the count, as a file
  // opened does: its window opened without them ("1 of 0", empty frames).
  if (!e && dbwin_is_window(w) && dbwin_is_browse_kind(w->view_kind)) e = dbwin_refresh(w, kMoveFirst);
  if (e) return dbwin_is_window(w) ? dbwin_close(w, e) : e;
  *out = w;
  return Err();
}

// The design edited in memory is thrown away: every window on the file
// lets go of it and reads the file again, so that what it shows (and what
// a later save writes) is the design as the file holds it.
// Only this station's windows: the file itself does not change.
static Err discard_design(const std::string& file) {
  QB_TRY(dbwin_suspend_local(file.c_str()));
  Err e = view_let_go_of_file(file.c_str());
  e = dbwin_resume_file(file.c_str(), std::move(e));
  // Each browse window reads its record and the count again.
  for (DocumentWindow* o = dbwin_first(); o && !e; o = o->next)
    if (o->view && ::strcasecmp(o->view->file_name, file.c_str()) == 0 && suspend_calls().apply_position_changes)
      e = suspend_calls().apply_position_changes(o);
  return e;
}

Err dbwin_leave_design(DocumentWindow* w) {
  if (w->view_kind != 0) return Err();
  bool discard = false;
  if (w->view->modified && windows_showing_layout(w) < 2) {
    const int choice = ask_question_box(msgs_lookup("que2"), {"Save", "Discard"});
    if (choice < 0) return Err::status(1);
    if (choice == 0) {
      if (switch_calls().save_box) QB_TRY(switch_calls().save_box(w));
      return dbwin_switch_show(w, -1);
    }
    discard = true;
  }
  QB_TRY(view_close_layout(w->view, Err()));
  if (!w->view->file_name[0]) return dbwin_close(w, Err());
  QB_TRY(dbwin_switch_show(w, -1));
  if (!discard || !dbwin_is_window(w)) return Err();
  return discard_design(w->view->file_name);
}

Err dbwin_close_asking(DocumentWindow* w, bool ask, bool) {
  // The record being edited is stored before the window goes (asking
  // "SaveCard" when asking and the choice says so; cancel keeps the
  // window).  A close without questions stores it too: an edit is never
  // lost without a word, and a refused store keeps the window open.
  if (w->view && w->view->users == 1 && w->view->editing) QB_TRY(dbwin_store_edited_record(w, 1, ask ? 1 : 0, 0));
  if (ask && w->view && w->view->users == 1) {
    const DocumentViewData* v = w->view;
    const bool modified = dbwin_is_query_kind(w->view_kind) ? v->pending_changes != 0 : v->modified != 0;
    if (view_current_layout(v) && modified) {
      const int choice = ask_question_box(msgs_lookup("que2"), {"Save", "Discard", "Cancel"});
      if (choice < 0 || choice == 2) return Err::status(1);
      if (choice == 0 && switch_calls().save_box) {
        QB_TRY(switch_calls().save_box(w));
        // A file without a name is saved through its Save box, which is
        // open now: the window stays until that is done.
        if (w->view && (dbwin_is_query_kind(w->view_kind) ? w->view->pending_changes : w->view->modified))
          return Err::status(1);
      }
    }
  }
  // Edited passwords of this window are offered for saving first.
  if (ask) QB_TRY(passwd_window_close_for(w));
  return dbwin_close(w, Err());
}

namespace {

// Whether a portal of the window's chain lies under the screen point.
bool portal_under(DocumentWindow* w, int32_t x, int32_t y) {
  WindowRecord* record = w->view ? w->view->first_chain : nullptr;
  if (!record) return false;
  int32_t lx = 0, ly = 0;
  if (layout_window_to_layout(&record, uint32_t(w->handle), w->scale > 0 ? w->scale : kLayoutScale100, x, y, &lx, &ly))
    return false;
  return object_subview(layout_hit_object(w->view->first_chain, lx, ly, 0, 0)) != nullptr;
}

// The handles of a selection that reaches outside the visible area are
// kept in sight at its edges: when the page scrolls in design, those drawn
// at the old edges moved with the page, and those at the new edges are
// not drawn yet.  Both rims are painted again (work-area units).
Err redraw_sight_edges(DocumentWindow* w, const int32_t was[2]) {
  constexpr int32_t kRim = 24;  // a handle's reach and the marks' margin
  const int32_t width = w->visible[2] - w->visible[0], height = w->visible[3] - w->visible[1];
  for (const int32_t* at : {was, static_cast<const int32_t*>(w->scroll)}) {
    // The left edge of the page's sight is the tool column's right edge.
    const int32_t column = 2 * window_fixed_column_pixels(window_lookup(w->handle));
    const int32_t x0 = at[0] + std::max(column, 0), y1 = at[1], x1 = at[0] + width, y0 = at[1] - height;
    const int32_t rims[4][4] = {{x0, y0, x0 + kRim, y1}, {x1 - kRim, y0, x1, y1}, {x0, y0, x1, y0 + kRim},
                                {x0, y1 - kRim, x1, y1}};
    for (const auto& rim : rims) QB_TRY(wimp_force_redraw(w->handle, rim));
  }
  return Err();
}

}  // namespace

Err dbwin_window_events(WimpEvent* event, void* handle, int* claimed) {
  auto* w = static_cast<DocumentWindow*>(handle);
  if (!dbwin_is_window(w) || !w->view) return Err();
  const int32_t reason = event->reason();
  if (w->view->busy || g_switching) {
    if (reason == wimp::kRedrawWindow || reason == wimp::kMouseClick) {
      w->view->redraw_pending = 1;
      *claimed = 1;
    }
    return Err();
  }
  if (w->view_kind < 0 || w->view->suspended)
    if (reason != wimp::kOpenWindow && reason != wimp::kCloseWindow) return Err();
  if (reason == wimp::kCloseWindow) {
    *claimed = 1;
    return dbwin_close_asking(w, !os_key_down(-1), false);
  }
  if (reason == wimp::kOpenWindow && event->word[1] == w->handle && w->view_kind >= 0 && !w->view->suspended) {
    // Moved, sized or maximised: the panes follow the main window (the
    // strips take its new width).
    *claimed = 1;
    WindowOpen open;
    std::memcpy(static_cast<void*>(&open), event->data(), sizeof open);
    const int32_t was[2] = {w->scroll[0], w->scroll[1]};
    QB_TRY(redraw_window_slots(&open, w->panes + 1, kPaneSlots - 1, 0, 0, w));
    std::copy(open.visible, open.visible + 4, w->visible);
    w->scroll[0] = open.scroll_x;
    w->scroll[1] = open.scroll_y;
    QB_TRY(dbwin_list_bar_fit(w, open.visible));
    if (w->view_kind == 0 && (was[0] != w->scroll[0] || was[1] != w->scroll[1])) QB_TRY(redraw_sight_edges(w, was));
    // The section bands stay level with the sections as the page scrolls.
    return dbwin_section_column_refresh(w);
  }
  if (reason == wimp::kKeyPressed) {
    const int32_t key = event->word[7];
    if (key == 418 || key == 434) {  // Ctrl-F2, Ctrl-Shift-F2
      *claimed = 1;
      return dbwin_close_asking(w, key == 418, key == 434);
    }
    // Escape stops a fill of the window's rows still under way, before an
    // edit or a menu sees it; the window shows the rows found.
    if (key == 27 && dbwin_stop_run_fill(w)) {
      *claimed = 1;
      return dbwin_refresh(w, kMoveCurrent);
    }
    if (switch_calls().menu_keys) {
      QB_TRY(switch_calls().menu_keys(w, key, claimed));
      if (*claimed) return Err();
    }
  }
  // A key typed into the record number of a record window's tool column
  // (icon 3) is that icon's: the fields of the layout do not see it.
  const bool icon_key =
      reason == wimp::kKeyPressed && (w->template_kind == 1 || w->template_kind == 2) && event->word[2] == 3;
  if (record_view_calls().window_event && !icon_key) {
    // In a list, a click on another row makes its record current first
    // (an edit is stored or kept as moving does), then reaches the frame
    // under the pointer in its row.
    bool moved = false;
    if (reason == wimp::kMouseClick && event->word[5] < 0 && event->word[3] != 2 && dbwin_shows_list(w)) {
      LayoutWindowPlace before, after;
      QB_TRY(layout_window_place(uint32_t(w->handle), &before));
      Err e = dbwin_list_click(w, event->word[1], event->word[2], &moved);
      if (moved) *claimed = 1;
      if (e || !dbwin_is_window(w) || !w->view) return e;
      // A click on a page's title, header, summary or footer is the section's.
      bool section = false;
      if (!moved) QB_TRY(dbwin_list_section_click(w, event->word[1], event->word[2], event->word[3], &section));
      if (section) {
        *claimed = 1;
        return Err();
      }
      // Moving may have scrolled the row into view: the point clicked
      // stays on the same place of the work area.
      QB_TRY(layout_window_place(uint32_t(w->handle), &after));
      event->word[1] = add32(event->word[1], int64_t(after.visible[0]) - after.scroll_x - before.visible[0] + before.scroll_x);
      event->word[2] = add32(event->word[2], int64_t(after.visible[3]) - after.scroll_y - before.visible[3] + before.scroll_y);
    }
    ListRowShift on_edit_row(w);
    if (reason == wimp::kMouseClick && event->word[5] < 0 && dbwin_shows_list(w) &&
        portal_under(w, event->word[1], event->word[2])) {
      // A portal of the edit row takes its click here, while the chain
      // stands on that row (the layout's own handler sees it at rest).
      int taken = 0;
      QB_TRY(record_view_calls().window_event(w, event, &taken));
      if (!taken) QB_TRY(dbwin_layout_events(w, event, &taken));
      if (taken) *claimed = 1;
    } else {
      QB_TRY(record_view_calls().window_event(w, event, claimed));
    }
    if (moved) *claimed = 1;
    if (*claimed) return Err();
  }
  // A file dropped on the window goes to its view whatever the kind: the
  // view refuses it while it shows a layout, rather than let it fall
  // through unanswered.
  if (dbwin_is_file_drop(event)) return dbwin_offer_drop(w, event, claimed);
  if (WindHandler h = dbwin_kind_handler(w->template_kind)) return h(event, handle, claimed);
  return Err();
}

}  // namespace qb::dbwindows
