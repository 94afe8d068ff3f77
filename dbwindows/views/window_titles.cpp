#include "dbwindows/views/window_titles.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_services.h"
#include "desktop/core/wimp_calls.h"
#include "fields/field_desc.h"
#include "host/text/messages.h"
#include "storage/cursors/record_cursor.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

// The database windows' drag and the graph part's hook asked before it.
struct WindowDrag {
  DragClaim claim;
  GraphDragHook graph = nullptr;
};

void drag_context(void* owner, double* scale, int32_t** state) {
  auto* w = static_cast<DocumentWindow*>(owner);
  if (!dbwin_is_window(w)) w = nullptr;
  *state = w ? view_layout_state(w->view) : nullptr;
  *scale = !w || (w->view_kind >= 7 && w->view_kind != 10) ? 0.0025 : w->scale;
}

WindowDrag& window_drag() {
  static WindowDrag d = [] {
    WindowDrag fresh;
    fresh.claim.context = drag_context;
    return fresh;
  }();
  return d;
}

int same_database_count(const DocumentWindow* w) {
  int n = 0;
  for (const DocumentWindow* o = dbwin_first(); o; o = o->next) {
    if (!o->view || !w->view) continue;
    if (w->view->handle ? o->view->handle == w->view->handle : o->view == w->view) ++n;
  }
  return n;
}

bool marked(const DocumentWindow* w) {
  if (!w->view) return false;
  if (dbwin_is_query_kind(w->view_kind)) return w->view->pending_changes != 0;
  return w->view->modified != 0;
}

}  // namespace

const char* dbwin_leaf_name(const DocumentWindow* w) {
  if (w->view && w->view->leaf_name[0]) return w->view->leaf_name;
  return msgs_lookup("untitled");
}

void dbwin_format_title(const DocumentWindow* w, char out[256]) {
  char tail[64];
  const int count = same_database_count(w);
  char suffix[24] = "";
  if (count != 1) std::snprintf(suffix, sizeof suffix, " (%d)", count);
  std::snprintf(tail, sizeof tail, " at %d%%%s%s", w->zoom, marked(w) ? " *" : "", suffix);
  const size_t room = 255 - std::strlen(tail);
  std::string leaf = dbwin_leaf_name(w);
  std::string station = w->view ? std::string(w->view->station, strnlen(w->view->station, sizeof w->view->station))
                                : std::string();
  const size_t joiner = station.empty() ? 0 : 1;
  if (station.size() + joiner + leaf.size() > room) {
    const size_t keep = room > station.size() + joiner ? room - station.size() - joiner : 0;
    leaf.resize(std::min(leaf.size(), keep));
  }
  if (station.size() + joiner + leaf.size() > room) station.resize(room - joiner - leaf.size());
  if (!station.empty()) std::snprintf(out, 256, "%s:%s%s", station.c_str(), leaf.c_str(), tail);
  else std::snprintf(out, 256, "%s%s", leaf.c_str(), tail);
}

Err dbwin_title(DocumentWindow* w) {
  if (!w->handle || (w->view && w->view->suspended)) return Err();
  dbwin_format_title(w, w->title);
  return wimp_refresh_title(w->handle);
}

Err dbwin_titles_refresh(DocumentViewData* view) {
  if (view)
    for (DocumentWindow* o = dbwin_first(); o; o = o->next)
      if (o->view && o->view != view && view_same_layouts(o->view, view)) o->view->modified = view->modified;
  Err first;
  for (DocumentWindow* o = dbwin_first(); o; o = o->next) {
    Err e = dbwin_title(o);
    if (e && !first) first = e;
  }
  return first;
}

void dbwin_drag_hook(WindowHandle handle, DragProc proc) {
  WindowDrag& d = window_drag();
  if (d.graph && d.graph(handle, proc)) return;
  drag_claim_set(&d.claim, handle, proc ? dbwin_find_by_handle(handle) : nullptr, proc);
}

bool dbwin_drag_registered() { return drag_claim_held(&window_drag().claim); }

void dbwin_set_graph_drag_hook(GraphDragHook hook) { window_drag().graph = hook; }
bool dbwin_set_graph_drag_hook_installed() { return window_drag().graph != nullptr; }

bool dbwin_window_scale(const DocumentWindow* w, double* scale) {
  if (!w->zoom_active) return false;
  *scale = w->view_kind == 7 ? 0.0025 : w->scale;
  return true;
}

Err dbwin_set_layout_by_name(DocumentWindow* w, const char* layout, const char* query) {
  DocumentViewData* v = w->view;
  DatabaseCatalogue* c = v ? v->database : nullptr;
  if (!c) return err_make(1, "ErSetLay", layout ? layout : "");
  LayoutEntry* e = nullptr;
  if (layout && *layout) {
    e = cat_find_layout_by_name(c, layout, 0);
    if (!e) return err_make(1, "ErLy", layout);
  }
  if (query && *query && !cat_find_item_by_name(c, query)) return err_make(1, "ErQuNm", query);
  return e ? dbwin_set_layout(w, e) : Err();
}

namespace {

// Puts the window on the layout.  Designing, the layout window takes the
// chosen layout too (its number alone would leave the designer on the
// layout it had), and browsing from there shows it.
Err switch_layout(DocumentWindow* w, LayoutEntry* e) {
  if (view_has_layout(w->view)) QB_TRY(view_open_layout(w, w->view_kind, e->number, nullptr));
  return view_select_default(w, e);
}

}  // namespace

Err dbwin_set_layout(DocumentWindow* w, LayoutEntry* e) {
  DocumentViewData* v = w->view;
  if (!v || !e || e == view_current_layout(v)) return Err();
  const int32_t kind = dbwin_is_browse_kind(w->view_kind) ? -1 : w->view_kind;
  // A sort, search or update view begins again on the new layout: its
  // frames hold keys or patterns, and the new layout's would otherwise
  // show the current record's values as if they had been typed there.
  // What was marked there and the new layout shows is kept.
  const bool query = kind == 4 || kind == 5 || kind == 6;
  // A query's result shows through the layouts of the table it was made
  // on; a layout of another table shows that table's records, or its
  // frames would show (and take typing into) fields of the result that
  // merely share their names.
  if (v->query_view && e->table != v->query_table) {
    if (!window_services().release_active) return dbwin_service_missing("release_active");
    QB_TRY(window_services().release_active(v, Err()));
  }
  if (query && window_services().query_relayout) return window_services().query_relayout(w, kind, e, switch_layout);
  QB_TRY(switch_layout(w, e));
  // A layout of another table reads that table's records: the cursor left
  // on the table shown before goes, and the window opens one on the new
  // layout's table.  Kept, the window counted and stepped through the
  // other table's records, its frames bound to whatever fields shared
  // their names.
  bool other_table = false;
  if (auto* c = static_cast<RecordCursor*>(v->cursor); c && !view_subset_source(v) && !v->base_query_view) {
    const TableDesc* now = view_current_table_def(v);
    const TableDesc* read = cursor_table(c);
    other_table = now && read && now->table_number != read->table_number;
    if (other_table) QB_TRY(dbwin_view_cursor_close(v, Err()));
  }
  if (query && window_services().query_begin) return window_services().query_begin(w, kind);
  QB_TRY(dbwin_switch_show(w, kind));
  // Its frames find their fields in that table, and show its first record.
  if (other_table && dbwin_is_window(w) && w->view && dbwin_is_browse_kind(w->view_kind))
    return dbwin_update(w, kMoveFirst, 1, 1, 0);
  return Err();
}

Err dbwin_layout_notify(WindowRecord* head, uint32_t, int code) {
  Err first;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    DocumentViewData* v = w->view;
    if (!v) continue;
    const LayoutEntry* e = view_current_layout(v);
    bool shows = v->first_chain == head || (e && e->chain && static_cast<WindowRecord*>(e->chain) == head);
    for (WindowRecord* r : v->pane_set) shows = shows || (r && r == head);
    if (!shows) continue;
    // A change of the layout (or of its record in a query kind) marks the
    // view; the design tools follow a change of design mode once built.
    if (code & 0x1) {
      if (dbwin_is_query_kind(w->view_kind)) {
        v->pending_changes = 1;
        Err e2 = dbwin_titles_refresh(v);
        if (e2 && !first) first = e2;
      } else {
        Err e2 = view_set_layout_mode(w);
        if (e2 && !first) first = e2;
      }
    }
  }
  return first;
}

}  // namespace qb::dbwindows
