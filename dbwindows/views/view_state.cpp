/*
 * Answers what a view shows at the moment and carries out changes to it. Small accessors settle
 * which entry, table and catalogue count, so the functions after them can treat a layout window
 * and a default entry alike. view_open_layout takes a counted hold on the catalogue and
 * view_close_layout gives it back, so the two belong together. Setters write into the entry's page
 * words and leave permission, dirty marks and window titles to view_set_layout_mode. Other windows
 * affected by a change are found by walking the chain from dbwin_first and comparing catalogues or
 * entries.
 */
#include "dbwindows/views/view_state.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/queries/base_query.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/window_titles.h"
#include "fields/field_desc.h"
#include "layouts/designer/layout_grid.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

LayoutEntry* entry_of(const DocumentViewData* v) {
  const LayoutWindowState* s = view_layout_window(v);
  return s ? s->layout : nullptr;
}
// The layout window's catalogue wins over the default entry's, and the view's own database comes
// last. The view must not be null here, although view_layout_window would accept that.
DatabaseCatalogue* catalogue_of(const DocumentViewData* v) {
  if (const LayoutWindowState* s = view_layout_window(v)) return s->catalogue;
  if (v->default_entry) return v->default_entry->catalogue;
  return v->database;
}
int32_t zoom_or_100(int32_t z) { return z > 0 ? z : 100; }

}  // namespace

LayoutWindowState* view_layout_window(const DocumentViewData* v) {
  return v ? static_cast<LayoutWindowState*>(v->layout_state) : nullptr;
}
bool view_has_layout(const DocumentViewData* v) { return view_layout_window(v) != nullptr; }

LayoutEntry* view_current_layout(const DocumentViewData* v) {
  if (!v) return nullptr;
  if (LayoutEntry* e = entry_of(v)) return e;
  return v->default_entry;
}

int32_t view_current_table(const DocumentViewData* v) {
  const LayoutEntry* e = view_current_layout(v);
  // An entry with a negative table number counts as having none, and the search goes on to the
  // first real table of the view's database.
  if (e && e->table >= 0) return e->table;
  if (v && v->database) {
    if (const TableDesc* t = cat_next_real_table(v->database, nullptr)) return t->table_number;
  }
  return -1;
}

TableDesc* view_current_table_def(const DocumentViewData* v) {
  if (!v) return nullptr;
  DatabaseCatalogue* c = catalogue_of(v);
  const int32_t t = view_current_table(v);
  // A layout based on a stored query shows the query's result as its table.
  if (layout_base_is_query(t)) return view_base_query_view(v);
  return c && t >= 0 ? cat_find_table(c, t) : nullptr;
}

bool view_table_has_fields(const TableDesc* t) {
  for (const FieldDesc* f = t ? t->fields : nullptr; f; f = f->next)
    if (!(f->flags & kFieldSurrogate)) return true;
  return false;
}

int32_t* view_layout_state(DocumentViewData* v) {
  LayoutWindowState* s = view_layout_window(v);
  return s ? s->state : nullptr;
}
int32_t* view_layout_page_settings(DocumentViewData* v) {
  // Points into the entry itself: a write through it changes the layout at once but marks nothing
  // as modified, and the pointer dies with the entry.
  LayoutEntry* e = view_current_layout(v);
  return e ? e->page + 1 : nullptr;
}
int32_t* view_layout_page_block(DocumentViewData* v) {
  LayoutEntry* e = view_current_layout(v);
  return e ? e->page + 8 : nullptr;
}
int view_layout_count(const DocumentViewData* v) {
  const DatabaseCatalogue* c = v ? catalogue_of(v) : nullptr;
  return c ? cat_layout_count(c) : 0;
}
bool view_is_last_layout(const DocumentViewData* v) { return view_layout_count(v) < 2; }
bool view_same_layouts(const DocumentViewData* a, const DocumentViewData* b) {
  const LayoutWindowState* sa = view_layout_window(a);
  const LayoutWindowState* sb = view_layout_window(b);
  return sa && sb && sa->catalogue == sb->catalogue;
}

void view_layout_name(const DocumentViewData* v, char* out, size_t size) {
  if (!size) return;
  const LayoutEntry* e = view_current_layout(v);
  const char* n = e ? cat_layout_name(e) : nullptr;
  // strncpy leaves out the terminator when the name fills the space, hence the line after it. With
  // size 8, "Customers" becomes "Custome".
  std::strncpy(out, n ? n : "", size - 1);
  out[size - 1] = '\0';
}

bool view_shows_table(const DocumentWindow* w, int32_t table) {
  if (!dbwin_kind_shows_layout(w->view_kind)) return false;
  return view_current_table(w->view) == table;
}

int view_count_windows_on_file(const DocumentViewData* v) {
  if (!v || !v->default_entry) return view_layout_count(v);
  const DatabaseCatalogue* c = v->default_entry->catalogue;
  int n = 0;
  for (const DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view && w->view->default_entry && w->view->default_entry->catalogue == c) ++n;
  return n;
}

int view_count_databases() {
  int n = 0;
  for (const DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (!w->view || !w->view->modified) continue;
    bool earlier = false;
    // A window counts when no window before it has the same view, handle or layouts. Of three
    // modified windows where the first two share a handle, the first and third count, giving 2.
    // Null handles are not treated as equal.
    for (const DocumentWindow* o = dbwin_first(); o != w && !earlier; o = o->next)
      earlier = o->view && ((o->view->handle && o->view->handle == w->view->handle) || o->view == w->view ||
                            view_same_layouts(o->view, w->view));
    if (!earlier) ++n;
  }
  return n;
}

Err view_open_layout(DocumentWindow* w, int32_t kind, int32_t n, DocumentViewData* source) {
  DocumentViewData* v = w->view;
  // 1.
  if (!v->layout_state) {
    auto* s = new (std::nothrow) LayoutWindowState;
    if (!s) return err_make(1, "flex2");
    // Taking the source's catalogue is what makes view_same_layouts true for the two windows, so
    // that they share their modified state from here on.
    const LayoutWindowState* from = view_layout_window(source);
    s->catalogue = from ? from->catalogue : catalogue_of(v);
    if (!s->catalogue) {
      delete s;
      return err_make(1, "ErSetLay", "");
    }
    // The hold is taken before the state is put on the view, so a state found there owns one hold.
    // If the title refresh below fails, the state stays for view_close_layout to drop.
    cat_add_ref(s->catalogue);
    v->layout_state = s;
    QB_TRY(view_share_modified(w, kind));
  }
  LayoutWindowState* s = view_layout_window(v);
  // 2.
  if (n == -2) v->new_blank_layout = 1;
  LayoutEntry* e = nullptr;
  if (n == -1 || n == -2) {
    QB_TRY(cat_add_layout(s->catalogue, n == -1 ? v->default_entry : nullptr, nullptr, true, false, &e));
  } else {
    e = cat_find_layout(s->catalogue, n, 0);
    // Returns before s->layout changes, so a number that is not found leaves the former entry
    // current.
    if (!e) return err_make(1, "ErLy", "");
  }
  s->layout = e;
  // 3.
  v->layout_number = e->number;
  layout_grid_defaults(s->state, e->page + 17);
  // 4.
  if (w->browse_mode < 0) w->browse_mode = e->page[0] ? e->page[0] : 1;
  else e->page[0] = w->browse_mode;
  // 5.
  if (n == -1 || n == -2) QB_TRY(view_set_layout_mode(w));
  // The browse mode handed back is dropped because step 4 has settled it; the call is made for the
  // placement, zoom and scale.
  int32_t ignored = 0;
  view_load_window_state(w, &ignored);
  return Err();
}

Err view_close_layout(DocumentViewData* v, Err pending) {
  LayoutWindowState* s = view_layout_window(v);
  if (!s) return pending;
  // The release starts from an empty error so that an earlier pending one keeps priority. The
  // state goes even if the release fails, and a second call finds nothing to do.
  Err e = cat_release(s->catalogue, Err());
  if (!pending) pending = e;
  delete s;
  v->layout_state = nullptr;
  return pending;
}

Err view_set_layout_mode(DocumentWindow* w) {
  DocumentViewData* v = w->view;
  const int32_t k = w->view_kind;
  // Kind 0 is the one case that can refuse. With no layout window entry it falls through to the
  // plain modified mark at the end.
  if (k == 0) {
    if (LayoutEntry* e = entry_of(v)) {
      if (!(e->mask & kLayoutModifiable)) return err_make(1, "BadLay");
      cat_layout_mark_dirty(e);
    }
  } else if (k == 1 || k == 2 || k == 3 || k == 10) {
    if (view_has_layout(v) || !v->edit) return Err();
  }
  // A view with a query in these kinds records the change in query_changed and leaves the modified
  // flags alone.
  if (k >= 4 && k <= 9 && v->query) {
    v->query_changed = 1;
    return dbwin_titles_refresh(v);
  }
  view_mark_modified(w);
  return Err();
}

void view_mark_modified(DocumentWindow* w) {
  w->view->modified = 1;
  w->view->modified_layouts = 1;
  dbwin_titles_refresh(w->view).ignore();
}

Err view_share_modified(DocumentWindow* w, int32_t kind) {
  const int32_t was = w->view_kind;
  w->view_kind = kind;
  DocumentWindow* other = nullptr;
  for (DocumentWindow* o = dbwin_first(); o && !other; o = o->next)
    if (o != w && o->view && o->view != w->view && view_same_layouts(o->view, w->view)) other = o;
  Err e;
  if (other) {
    w->view->modified = other->view->modified;
  } else {
    w->view->modified = 0;
    w->view->modified_layouts = 0;
  }
  // The error is held back instead of returned at once, because the window wears the new kind only
  // during this refresh and must get its former one back on failure too.
  e = dbwin_titles_refresh(w->view);
  w->view_kind = was;
  return e;
}

Err view_rename_layout(DocumentWindow* w, const char* name) {
  if (!name || !*name) return err_make(1, "BadRelNm");
  LayoutEntry* e = view_current_layout(w->view);
  if (!e) return err_make(1, "BadRelNm");
  QB_TRY(cat_layout_set_name(e, name));
  // Marked here as well, since view_set_layout_mode marks the entry only for kind 0 with a layout
  // window.
  cat_layout_mark_dirty(e);
  return view_set_layout_mode(w);
}

Err view_delete_layout(DocumentWindow* w, bool keep) {
  DocumentViewData* v = w->view;
  const int count = view_layout_count(v);
  // With keep, the last layout is not freed either: the view's number becomes -1 and the entry
  // stays in the catalogue.
  if (count < 2 && !keep) return err_make(1, "ErLastLay");
  LayoutEntry* e = view_current_layout(v);
  if (count < 2) {
    v->layout_number = -1;
    return Err();
  }
  if (!e) return Err();
  QB_TRY(view_set_layout_mode(w));
  dbwin_force_redraw(w).ignore();
  DatabaseCatalogue* c = e->catalogue;
  // Every window showing the entry moves to the catalogue's first layout.
  for (LayoutEntry** link = &c->layouts; *link; link = &(*link)->next)
    if (*link == e) {
      QB_TRY(cat_layout_free(link, Err()));
      break;
    }
  // The entry is gone by now; below, e serves only as an address to compare with and must not be
  // read.
  LayoutEntry* first = cat_find_layout(c, 0, 0);
  for (DocumentWindow* o = dbwin_first(); o; o = o->next) {
    LayoutWindowState* s = view_layout_window(o->view);
    if (s && s->layout == e) {
      s->layout = first;
      o->view->layout_number = first ? first->number : -1;
      // -1 means no mode is requested, so the next view_open_layout takes the one in the new
      // entry's page word 0.
      o->browse_mode = -1;
    }
    if (o->view && o->view->default_entry == e) o->view->default_entry = first;
  }
  return Err();
}

Err view_set_layout_number(DocumentWindow* w, int32_t number) {
  LayoutEntry* e = view_current_layout(w->view);
  // The number stored is the requested browse mode in page word 0; the view's layout_number is not
  // touched.
  if (e) e->page[0] = number;
  return view_set_layout_mode(w);
}

Err view_store_state(DocumentWindow* w, const int32_t grid[10]) {
  LayoutEntry* e = view_current_layout(w->view);
  if (!e) return Err();
  std::copy(grid, grid + 10, e->page + 17);
  if (LayoutWindowState* s = view_layout_window(w->view)) std::copy(grid, grid + 10, s->state);
  return view_set_layout_mode(w);
}

Err view_set_page_settings(DocumentWindow* w, const int32_t settings[7]) {
  LayoutEntry* e = view_current_layout(w->view);
  if (!e) return Err();
  // Worked out before the new words overwrite the old. The settings begin at page word 1, so
  // settings[4] belongs to page[5]. Flags 3 and 1 differ in bit 1 and count as changed; 5 and 1 do
  // not.
  const bool changed = ((e->page[1] ^ settings[0]) & 2) || e->page[5] != settings[4];
  cat_layout_set_page_words(e, settings);
  if (view_has_layout(w->view)) return view_set_layout_mode(w);
  // Without a layout window no modified state is set; windows of kind 3 on this default entry are
  // redrawn, and only for a new orientation or print scale.
  if (changed)
    for (DocumentWindow* o = dbwin_first(); o; o = o->next)
      if (o->view_kind == 3 && o->view && o->view->default_entry == e) dbwin_force_redraw(o).ignore();
  return Err();
}

void view_load_window_state(DocumentWindow* w, int32_t* browse_mode) {
  const LayoutEntry* e = view_current_layout(w->view);
  if (!e) {
    *browse_mode = 1;
    return;
  }
  std::copy(e->page + 27, e->page + 31, w->placement);
  *browse_mode = e->page[0] ? e->page[0] : 1;
  const int32_t zoom = zoom_or_100(e->page[16]);
  if (zoom != w->zoom) {
    w->zoom = zoom;
    // A zoom of 100 gives 1/400, or 0.0025, and 200 gives 0.005. Zoom and scale must change
    // together.
    w->scale = double(zoom) / 100.0 / 400.0;
  }
}

Err view_store_window_state(DocumentWindow* w) {
  LayoutEntry* e = view_current_layout(w->view);
  if (!w->handle || !e) return Err();
  int32_t page[kPageWords];
  std::copy(e->page, e->page + kPageWords, page);
  if (w->browse_mode >= 0) page[0] = w->browse_mode;
  page[16] = w->zoom;
  std::copy(w->placement, w->placement + 4, page + 27);
  const bool changed = std::memcmp(page, e->page, sizeof page) != 0;
  std::copy(page, page + kPageWords, e->page);
  // The words are stored in any case, but the view counts as modified only after a real difference
  // in a layout that may be modified. Otherwise remembering a window's position could end in
  // "BadLay".
  if (view_has_layout(w->view) && (e->mask & kLayoutModifiable) && changed) return view_set_layout_mode(w);
  return Err();
}

void view_page_layout_boxes(DocumentViewData* v, const int32_t* settings, int32_t page[4], int32_t printable[4],
                            int32_t* offset, const int32_t* printer_paper) {
  const LayoutEntry* e = view_current_layout(v);
  int32_t none[kPageWords] = {};
  const int32_t* p = e ? e->page : none;
  // Only the print flags and scale can come from the caller; paper size, offset and margins are
  // still the entry's, or zeros without one.
  if (!settings) settings = p + 1;
  if ((p[8] & 4) && printer_paper) {
    std::copy(printer_paper, printer_paper + 4, page);
  } else {
    page[0] = page[1] = 0;
    page[2] = p[9];
    page[3] = p[10];
  }
  *offset = p[11];
  int64_t m[4] = {p[12], p[13], p[14], p[15]};
  if (settings[0] & 32) {
    const int64_t scale = settings[4] > 0 ? settings[4] : 100;
    // A margin of 20000 becomes 40000 at a print scale of 50 and 10000 at 200. The 64-bit type
    // keeps the multiplication by 100 from overflowing.
    for (int64_t& x : m) x = x * 100 / scale;
  }
  auto clamp = [](int64_t x) { return int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); };
  printable[0] = clamp(page[0] + m[0]);
  printable[1] = clamp(page[1] + m[1]);
  printable[2] = clamp(int64_t(page[2]) - m[2]);
  printable[3] = clamp(int64_t(page[3]) - m[3]);
  // On a page 100 wide with margins of 80 on both sides, the edges come out as 80 and 20 and both
  // become 50, so the box is empty but never inverted.
  if (printable[0] > printable[2]) printable[0] = printable[2] = clamp((int64_t(printable[0]) + printable[2]) / 2);
  if (printable[1] > printable[3]) printable[1] = printable[3] = clamp((int64_t(printable[1]) + printable[3]) / 2);
}

}  // namespace qb::dbwindows
