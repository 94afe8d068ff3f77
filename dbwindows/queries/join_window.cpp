#include "dbwindows/queries/join_window.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/queries/query_design.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "fields/field_desc.h"
#include "host/base/flex.h"
#include "render/graphics/graphics.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/queries/join_commit.h"
#include "dbwindows/queries/join_dialogues.h"
#include "dbwindows/queries/join_draw.h"
#include "dbwindows/queries/join_list.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_services.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menu_changes.h"
#include "desktop/core/pointer_shapes.h"
#include "desktop/core/redraw.h"
#include "desktop/core/window.h"
#include "desktop/core/wimp_calls.h"
#include "host/services/keys.h"
#include "platform/clock.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

// The views of the open join windows, one per document window.
std::vector<std::unique_ptr<JoinView>>& views() {
  static std::vector<std::unique_ptr<JoinView>> list;
  return list;
}

void grow(int32_t box[4], int32_t by) {
  box[0] -= by;
  box[1] -= by;
  box[2] += by;
  box[3] += by;
}

// Everything a table shows: its box (the outline reaches a unit past it) and
// the "Main" or "Subview" label above it.
void table_area(const QueryTable* t, int32_t out[4]) {
  std::copy(t->box, t->box + 4, out);
  grow(out, 4);
  if (t->flags & (kQTableMain | kQTableSub)) out[3] += 48;
}

// Redraws what `from` covers and `to` does not: up to four strips.
Err redraw_uncovered(const JoinView* v, const int32_t from[4], const int32_t to[4]) {
  if (!rect_overlaps(from, to)) return joinwin_redraw_box(v, from);
  const int32_t strips[4][4] = {{from[0], from[1], to[0], from[3]},
                                {to[2], from[1], from[2], from[3]},
                                {from[0], from[1], from[2], to[1]},
                                {from[0], to[3], from[2], from[3]}};
  for (const auto& s : strips)
    if (s[0] < s[2] && s[1] < s[3]) QB_TRY(joinwin_redraw_box(v, s));
  return Err();
}

Err redraw_table_and_joins(const JoinView* v, const QueryTable* t) {
  int32_t area[4];
  table_area(t, area);
  QB_TRY(joinwin_redraw_box(v, area));
  for (const QueryJoin* j = v->model->joins; j; j = j->next)
    if (j->a.table == t || j->b.table == t) QB_TRY(joinwin_redraw_box(v, j->line_box));
  return Err();
}

bool is_row(int32_t code) { return code >= 0 && code <= 0xFFFF; }
bool is_step(int32_t code) {
  return code == kJoinHitRowUp || code == kJoinHitRowDown || code == kJoinHitPageUp || code == kJoinHitPageDown;
}

bool table_has_joins(const QueryModel* m, const QueryTable* t) {
  for (const QueryJoin* j = m->joins; j; j = j->next)
    if (j->a.table == t || j->b.table == t) return true;
  return false;
}

// Work-area coordinates of a screen point in the view's window.
bool to_work(const JoinView* v, int32_t sx, int32_t sy, int32_t* x, int32_t* y) {
  WindowState s;
  s.handle = v->handle;
  if (!v->handle || wimp_get_window_state(v->handle, &s)) return false;
  *x = sx - (s.visible[0] - s.scroll_x);
  *y = sy - (s.visible[3] - s.scroll_y);
  return true;
}

bool to_screen(const JoinView* v, int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
  WindowState s;
  s.handle = v->handle;
  if (!v->handle || wimp_get_window_state(v->handle, &s)) return false;
  *sx = x + (s.visible[0] - s.scroll_x);
  *sy = y + (s.visible[3] - s.scroll_y);
  return true;
}

int32_t text_width_hook(const char* font_token, const char* text) { return joinwin_text_width(font_token, text); }

// Scrolls the window so that the work-area box shows below the panes over
// its top (the toolbox); a box taller or wider than the window shows its
// top left.
Err scroll_into_view(const JoinView* v, const int32_t box[4]) {
  if (!v->handle || !v->window) return Err();
  WindowState s;
  s.handle = v->handle;
  QB_TRY(wimp_get_window_state(v->handle, &s));
  if (!(s.flags & wimp::kWindowOpen)) return Err();
  const int32_t* m = v->window->margins;
  const int32_t top_margin = m[2] + m[3] + m[4] + m[5];
  const int32_t width = s.visible[2] - s.visible[0], height = s.visible[3] - s.visible[1] - top_margin - m[1];
  int32_t x = s.scroll_x, y = s.scroll_y;
  if (box[2] > x + width) x = box[2] - width;
  if (box[0] < x) x = box[0];
  if (box[1] < y - top_margin - height) y = box[1] + top_margin + height;
  if (box[3] > y - top_margin) y = box[3] + top_margin;
  if (x == s.scroll_x && y == s.scroll_y) return Err();
  WindowOpen open{v->handle, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, x, y, s.behind};
  return wimp_open_window(&open);
}

// A table the Add Table window added: placed, selected, brought into view,
// the query stored.
Err add_table_added(AddTableOwner* owner, QueryTable* table) {
  JoinView* v = nullptr;
  for (auto& each : views())
    if (&each->add_table == owner) v = each.get();
  if (!v) return Err();
  if (table->box[0] < 0) joinwin_place_table(v->model, table);
  QB_TRY(joinwin_raise_table(v, table));
  join_layout_table(v->model, table);
  QB_TRY(redraw_table_and_joins(v, table));
  QB_TRY(joinwin_select_table(v, table));
  QB_TRY(joindlg_refill(v));
  int32_t area[4];
  table_area(table, area);
  QB_TRY(scroll_into_view(v, area));
  return joinwin_commit(v);
}

}  // namespace

// --- Views ----------------------------------------------------------------------------

JoinView* joinwin_view_of(const DocumentWindow* window) {
  for (auto& v : views())
    if (v->window == window) return v.get();
  return nullptr;
}

void joinwin_place_table(QueryModel* model, QueryTable* table) {
  int32_t x = 40;
  for (const QueryTable* t = model->tables; t; t = t->next)
    if (t != table && t->box[0] >= 0) x = std::max(x, t->box[2] + 120);
  if (x > kJoinAreaX1 - 400) x = 40;
  table->box[0] = table->box[2] = x;
  table->box[1] = table->box[3] = -40;
  table->scroll = 0;
  query_table_measure(table, table->box);
}

Err query_window_open(DocumentWindow* window, QueryModel* model, JoinView** view_out) {
  auto view = std::make_unique<JoinView>();
  view->window = window;
  view->handle = window ? window->handle : 0;
  view->model = model;
  model->active = 1;
  for (QueryTable* t = model->tables; t; t = t->next) {
    if (t->box[0] < 0) joinwin_place_table(model, t);
    else query_table_measure(t, t->box);
  }
  join_layout_table(model, nullptr);
  if (view->handle) {
    // The tables lie from x 0 to the area's right edge and from y 0 down;
    // what the window keeps left of x 0 (its tool column) and above y 0
    // (the band under the query toolbox) stays part of it.
    int32_t extent[4] = {0, kJoinAreaY0, kJoinAreaX1, 0};
    if (const uint8_t* def = window_definition(view->handle)) {
      extent[0] = std::min(0, wimp::word(def, wimp::kExtent));
      extent[3] = std::max(0, wimp::word(def, wimp::kExtent + 12));
    }
    QB_TRY(wimp_set_extent(view->handle, extent));
    QB_TRY(wind_register_event_handler(view->handle, nullptr, nullptr, joinwin_event, view.get()));
    QB_TRY(joinwin_redraw_all(view.get()));
  }
  if (view_out) *view_out = view.get();
  views().push_back(std::move(view));
  return Err();
}

Err dbwin_join_detach(DocumentWindow* window) {
  auto& list = views();
  for (size_t i = 0; i < list.size(); ++i) {
    JoinView* v = list[i].get();
    if (v->window != window) continue;
    Err e = joindlg_close(v);
    if (v->claimed_nulls) wind_release_null_events();
    if (v->handle) {
      Err d = wind_deregister_event_handler(v->handle, joinwin_event, v);
      if (!e) e = std::move(d);
    }
    if (Err closed = addtable_close_for(&v->add_table); !e) e = std::move(closed);
    if (v->model) v->model->active = 0;
    QueryModel* owned = v->owns_model ? v->model : nullptr;
    list.erase(list.begin() + long(i));
    if (owned) e = query_free(&owned, std::move(e));
    return e;
  }
  return Err();
}

namespace {

// An item's bytes, and the same put back (the item's own anchor takes them).
std::string bytes_of(const ItemBytes& b) {
  return std::string(b.data.bytes() ? b.data.bytes() : "", size_t(std::max(b.length, 0L)));
}

Err put_bytes(const std::string& kept, ItemBytes* b) {
  FlexAnchor fresh;
  const long size = long(kept.size());
  QB_TRY(flex_alloc(size, &fresh));
  if (size > 0) std::memcpy(fresh.bytes(), kept.data(), size_t(size));
  flex_move(&b->data, &fresh);
  flex_free(&fresh).ignore();
  b->length = size;
  return Err();
}

}  // namespace

Err joinwin_attach(DocumentWindow* w) {
  if (!w || !w->view || !w->view->database) return Err();
  QB_TRY(dbwin_join_detach(w));
  DatabaseCatalogue* c = w->view->database;
  // The view's query, else the table it shows.
  int32_t number = w->view_kind == 9 ? 0x30000 : w->view->item_number;
  // A stored query the window shows (Show query holds a copy of it) is
  // the one whose tables are shown and kept.
  if (number < 0 && w->view_kind != 9 && w->view->query) {
    const int32_t shown = static_cast<const CatalogueItem*>(w->view->query)->number;
    if (cat_number_class(shown) == ItemClass::kStoredQuery) number = shown;
  }
  CatalogueItem* item = number >= 0 ? cat_find_item_by_number(c, number) : nullptr;
  if (!item && w->view_kind != 9)
    if (const TableDesc* shown = view_current_table_def(w->view)) item = cat_find_item_by_number(c, shown->table_number);
  // A database without relationships gets its (empty) relationships item,
  // so that what is drawn is kept; left empty it is dropped when the
  // catalogue is stored.
  if (!item && w->view_kind == 9 && !w->view->read_only) {
    QB_TRY(cat_item_new(&item));
    item->number = 0x30000;
    if (Err named = cat_item_set_name(item, "Relationships")) return cat_item_free(item, std::move(named));
    cat_item_link(c, item);
  }
  const bool table = item && cat_is_table_number(item->number);
  // A table's view has no query to keep the model in.
  QueryModel* m = nullptr;
  QB_TRY(query_model_new(c, table ? nullptr : item, &m));
  Err e = item && !table ? query_model_build(c, item, &m) : Err();
  if (!e && table) {
    QueryTable* t = nullptr;
    e = query_add_table(m, item, false, &t);
    if (!e) query_mark_changed(m, false);
  }
  JoinView* v = nullptr;
  if (!e) e = query_window_open(w, m, &v);
  if (e) return query_free(&m, std::move(e));
  v->owns_model = true;
  // The relationships, or a stored query, as they were: Cancel puts them
  // back (a table's own view keeps its edits in the window).
  if (item && !table && (w->view_kind == 9 || cat_number_class(item->number) == ItemClass::kStoredQuery))
    joinwin_keep_definition(w);
  return Err();
}

void joinwin_keep_definition(DocumentWindow* w) {
  JoinView* v = joinwin_view_of(w);
  const CatalogueItem* item = v && v->model ? v->model->item : nullptr;
  if (!item) return;
  v->keeps_definition = true;
  v->kept_definition = bytes_of(item->definition);
  for (int k = 0; k < 2; ++k) v->kept_streams[k] = bytes_of(item->streams[k]);
  v->kept_table = item->table;
  v->kept_flags = item->flags;
}

Err joinwin_restore_definition(DocumentWindow* w) {
  JoinView* v = joinwin_view_of(w);
  CatalogueItem* item = v && v->keeps_definition && v->model ? v->model->item : nullptr;
  if (!item) return Err();
  QB_TRY(put_bytes(v->kept_definition, &item->definition));
  if (w->view_kind != 9) {
    for (int k = 0; k < 2; ++k) QB_TRY(put_bytes(v->kept_streams[k], &item->streams[k]));
    item->table = v->kept_table;
    item->flags = v->kept_flags | kItemChanged;
  }
  cat_item_touch(item);
  // A model the item kept of the edited definition is out of date.
  if (item->model && item->model != v->model && catalogue_services().query_model_free)
    QB_TRY(catalogue_services().query_model_free(&item->model, Err()));
  return Err();
}

Err joinwin_open_add_table(DocumentWindow* window) {
  JoinView* v = joinwin_view_of(window);
  if (!v) return Err();
  v->add_table.window = v->handle;
  v->add_table.catalogue = v->model->catalogue;
  v->add_table.query = v->model;
  v->add_table.added = add_table_added;
  return addtable_open(&v->add_table);
}

namespace {

// The buttons of the tables and relationships windows act on the window's
// join view; a window without one has nothing to delete or clear.
Err delete_button(DocumentWindow* window, bool ctrl) {
  JoinView* v = joinwin_view_of(window);
  return v ? joinwin_delete_selected(v, ctrl) : Err();
}

Err clear_button(DocumentWindow* window) {
  JoinView* v = joinwin_view_of(window);
  return v ? joinwin_clear(v) : Err();
}

}  // namespace

void joinwin_install() {
  document_window_calls().join_detach = dbwin_join_detach;
  window_services().tablelist_open = joinwin_open_add_table;
  window_services().join_delete_selected = delete_button;
  window_services().query_model_clear = clear_button;
  document_window_calls().join_attach = joinwin_attach;
  dbwin_install_join_list();
  query_model_services().text_width = text_width_hook;
}

// --- Redrawing --------------------------------------------------------------------------

Err joinwin_redraw_box(const JoinView* v, const int32_t box[4]) {
  if (!v || !v->handle) return Err();
  return wimp_force_redraw(v->handle, box);
}

Err joinwin_redraw_all(const JoinView* v) {
  const int32_t all[4] = {0, kJoinAreaY0, kJoinAreaX1, 0};
  return joinwin_redraw_box(v, all);
}

Err joinwin_commit(JoinView* v) { return join_query_commit(v->model); }

// --- Hits and selection -----------------------------------------------------------------

void joinwin_hit_test(JoinView* v, int32_t x, int32_t y, int buttons, JoinHit* hit) {
  joinwin_hit_at(v->model, x, y, buttons, hit);
}

bool joinwin_has_selected_table(const JoinView* v) { return v->model->caret_table != nullptr; }

Err joinwin_select_table(JoinView* v, QueryTable* table) {
  QueryTable* old = v->model->caret_table;
  if (old == table) return Err();
  v->model->caret_table = table;
  menu_changed();
  for (QueryTable* t : {old, table}) {
    if (!t) continue;
    const int32_t title[4] = {t->box[0] + 8, t->box[3] - 56, t->box[2] - 8, t->box[3] - 8};
    QB_TRY(joinwin_redraw_box(v, title));
  }
  return Err();
}

const char* joinwin_selected_alias(const JoinView* v) {
  const QueryTable* t = v->model->caret_table;
  return t && t->has_alias ? t->alias.c_str() : "";
}

Err joinwin_set_alias(JoinView* v, const char* text) {
  QueryTable* t = v->model->caret_table;
  if (!t || !v->editable) return Err();
  // Without a text the table is named again as when it was added.
  QB_TRY(query_table_set_name(t, text && *text ? text : nullptr));
  query_table_measure(t, nullptr);
  join_layout_table(v->model, t);
  QB_TRY(redraw_table_and_joins(v, t));
  query_mark_changed(v->model, true);
  return joinwin_commit(v);
}

Err query_table_set_main(JoinView* v, QueryTable* table, bool on) {
  if (on)
    for (QueryTable* t = v->model->tables; t; t = t->next)
      if (t != table && (t->flags & kQTableMain)) QB_TRY(query_table_set_main(v, t, false));
  const uint32_t before = table->flags;
  table->flags = on ? table->flags | kQTableMain : table->flags & ~kQTableMain;
  if (table->flags == before) return Err();
  int32_t area[4] = {table->box[0], table->box[3], table->box[2], table->box[3] + 48};
  return joinwin_redraw_box(v, area);
}

Err joinwin_make_main(JoinView* v) {
  QueryTable* t = v->model->caret_table;
  if (!t || !v->editable) return Err();
  QB_TRY(query_table_set_main(v, t, true));
  query_mark_changed(v->model, true);
  return joinwin_commit(v);
}

Err joinwin_select_join(JoinView* v, QueryJoin* join) {
  QueryJoin* old = v->model->selected_join;
  if (old == join) return Err();
  v->model->selected_join = join;
  if (old) QB_TRY(joinwin_redraw_box(v, old->line_box));
  if (join) QB_TRY(joinwin_redraw_box(v, join->line_box));
  return Err();
}

Err joinwin_select_at(JoinView* v, const JoinHit& hit) {
  QB_TRY(joinwin_select_table(v, hit.table));
  QB_TRY(joinwin_select_join(v, hit.table ? nullptr : hit.join));
  return joindlg_refill(v);
}

// --- Tables -----------------------------------------------------------------------------

Err joinwin_raise_table(JoinView* v, QueryTable* table) {
  QueryModel* m = v->model;
  if (table->flags & kQTableHidden) {
    table->flags &= ~kQTableHidden;
    join_layout_table(m, table);
    return redraw_table_and_joins(v, table);
  }
  if (!table->next) return Err();
  bool overlapped = false;
  for (const QueryTable* t = table->next; t; t = t->next)
    if (join_table_visible(t) && rect_overlaps(t->box, table->box)) overlapped = true;
  QueryTable** at = &m->tables;
  while (*at != table) at = &(*at)->next;
  *at = table->next;
  QueryTable** end = at;
  while (*end) end = &(*end)->next;
  *end = table;
  table->next = nullptr;
  return overlapped ? redraw_table_and_joins(v, table) : Err();
}

Err joinwin_move_table(JoinView* v, QueryTable* table, const int32_t box[4], int32_t scroll) {
  int32_t before[4];
  table_area(table, before);
  for (const QueryJoin* j = v->model->joins; j; j = j->next)
    if (j->a.table == table || j->b.table == table) QB_TRY(joinwin_redraw_box(v, j->line_box));
  const bool same_size = box[2] - box[0] == join_box_width(table) && box[3] - box[1] == join_box_height(table);
  const int32_t dx = box[0] - table->box[0], dy = box[1] - table->box[1];
  std::copy(box, box + 4, table->box);
  const int32_t old_scroll = table->scroll;
  table->scroll = std::max(0, std::min(scroll, joinwin_scroll_limit(table)));
  join_layout_table(v->model, table);
  int32_t after[4];
  table_area(table, after);
  if (v->handle && same_size && table->scroll == old_scroll && (dx || dy) && !table->next) {
    // Only moved, and on top of the others: what is on screen is copied
    // and only the uncovered part drawn again, with the table's joins.
    // The copy moves pixels within the box it is given, so it is given
    // both places; all of that box but the new place is drawn again.
    const int32_t both[4] = {std::min(before[0], after[0]), std::min(before[1], after[1]),
                             std::max(before[2], after[2]), std::max(before[3], after[3])};
    QB_TRY(wimp_block_copy(v->handle, both, both[0] + dx, both[1] + dy));
    QB_TRY(redraw_uncovered(v, both, after));
    for (const QueryJoin* j = v->model->joins; j; j = j->next)
      if (j->a.table == table || j->b.table == table) QB_TRY(joinwin_redraw_box(v, j->line_box));
    return Err();
  }
  QB_TRY(joinwin_redraw_box(v, before));
  return redraw_table_and_joins(v, table);
}

Err joinwin_scroll_step(JoinView* v, QueryTable* table, int32_t code) {
  const int32_t s = joinwin_scroll_target(table, code, v->pixel);
  if (s == table->scroll) return Err();
  return joinwin_move_table(v, table, table->box, s);
}

void join_update_integrity(QueryTable* a, QueryTable* b) {
  if (join_fields_unique(a, b) || join_fields_unique(b, a)) return;
  for (QueryJoin* j = a->model->joins; j; j = j->next)
    if ((j->a.table == a && j->b.table == b) || (j->a.table == b && j->b.table == a))
      j->flags &= ~(kJoinEnforced | kJoinCascadeUpdate | kJoinCascadeDelete);
}

Err joinwin_remove_join(JoinView* v, QueryJoin* join) {
  QueryModel* m = v->model;
  QueryTable* a = join->a.table;
  QueryTable* b = join->b.table;
  const bool enforced = join->flags & kJoinEnforced;
  int32_t area[4];
  std::copy(join->line_box, join->line_box + 4, area);
  QB_TRY(query_join_remove(m, join, Err()));
  if (enforced) join_update_integrity(a, b);
  QB_TRY(joinwin_redraw_box(v, area));
  return joindlg_refill(v);
}

namespace {
void drag_end(JoinView* v);
}  // namespace

Err joinwin_remove_table(JoinView* v, QueryTable* table, bool ctrl) {
  QueryModel* m = v->model;
  // A drag of the table ends with it.
  if (v->dragging && v->drag_hit.table == table) drag_end(v);
  query_mark_changed(m, true);
  if (query_is_relationships(m) && !ctrl && table_has_joins(m, table)) {
    // A relationships table with joins is only hidden, so that its
    // relationships stay.
    table->flags |= kQTableHidden;
    if (m->caret_table == table) m->caret_table = nullptr;
    if (m->selected_join && (m->selected_join->a.table == table || m->selected_join->b.table == table))
      m->selected_join = nullptr;
    return redraw_table_and_joins(v, table);
  }
  QB_TRY(redraw_table_and_joins(v, table));
  if (m->selected_join && (m->selected_join->a.table == table || m->selected_join->b.table == table))
    m->selected_join = nullptr;
  QB_TRY(query_table_remove(m, table, Err()));
  return joindlg_refill(v);
}

Err joinwin_delete_selected(JoinView* v, bool ctrl) {
  if (!v->editable) return Err();
  QueryModel* m = v->model;
  if (m->caret_table) QB_TRY(joinwin_remove_table(v, m->caret_table, ctrl));
  else if (m->selected_join) QB_TRY(joinwin_remove_join(v, m->selected_join));
  else return Err();
  return joinwin_commit(v);
}

Err joinwin_clear(JoinView* v) {
  QueryModel* m = v->model;
  if (query_is_relationships(m)) {
    // Removing may unlink the table in hand, so the next is taken first.
    for (QueryTable* t = m->tables; t;) {
      QueryTable* next = t->next;
      if (!(t->flags & kQTableHidden)) QB_TRY(joinwin_remove_table(v, t, false));
      t = next;
    }
    return joinwin_commit(v);
  }
  QB_TRY(query_check_not_aggregate(m));
  if (!v->editable) return Err();
  if (v->dragging) drag_end(v);
  Err e;
  while (m->joins && !e) e = query_join_remove(m, m->joins, Err());
  while (m->tables && !e) e = query_table_remove(m, m->tables, Err());
  m->caret_table = nullptr;
  m->selected_join = nullptr;
  query_mark_changed(m, true);
  if (!e) e = joinwin_commit(v);
  if (Err shown = joindlg_refill(v); !e) e = std::move(shown);
  if (Err drawn = joinwin_redraw_all(v); !e) e = std::move(drawn);
  return e;
}

Err joinwin_field_key_toggle(JoinView* v, QueryTable* table, int32_t row, bool select) {
  QueryModel* m = v->model;
  const int32_t number = table->item ? table->item->number : -1;
  FieldDesc* field = query_table_field(table, row);
  if (!query_is_relationships(m) || number < 0 || number > 0xFFFF || !field || !m->catalogue)
    return v->handle ? bbc_beep() : Err();
  CatalogueItem* key = nullptr;
  QB_TRY(cat_relations_query(m->catalogue, 0x20000 + number, 0, &key));
  Err e;
  if (select) e = item_symbols_free(&key->select_list, Err());
  if (!e) e = cat_sort_add_field(&key->select_list, field);
  if (!e) {
    key->flags |= kItemChanged;
    e = cat_store_query(m->catalogue, key, 0, 1, true);
  }
  QB_TRY(cat_item_free(key, std::move(e)));
  // The key lives in the primary-key item just stored (read back through
  // query_table_key_field); the table's own key fields, by which its
  // records are stored, stay as they are.
  for (QueryTable* t = m->tables; t; t = t->next) {
    if (t->item != table->item) continue;
    for (QueryJoin* j = m->joins; j; j = j->next)
      if (j->a.table == t || j->b.table == t) join_update_integrity(j->a.table, j->b.table);
    query_table_measure(t, nullptr);
    QB_TRY(redraw_table_and_joins(v, t));
  }
  return Err();
}

// --- Drags ------------------------------------------------------------------------------

namespace {

Err drag_start(JoinView* v, const JoinHit& hit, int32_t x, int32_t y) {
  if (v->dragging) return Err();
  QB_TRY(joinwin_raise_table(v, hit.table));
  v->dragging = true;
  v->drag_hit = hit;
  v->drag_origin[0] = x;
  v->drag_origin[1] = y;
  v->drag_last_y = y;
  std::copy(hit.table->box, hit.table->box + 4, v->drag_box);
  v->drag_scroll = hit.table->scroll;
  v->drag_step_time = clock_tick_ms();
  if (!v->claimed_nulls) {
    wind_claim_null_events();
    v->claimed_nulls = true;
  }
  WindowState s;
  if (v->handle && !wimp_get_window_state(v->handle, &s)) {
    // A point drag (no box shown) within the visible area; its end comes
    // back as a drag-box event.
    const int32_t sx = x + s.visible[0] - s.scroll_x, sy = y + s.visible[3] - s.scroll_y;
    const int32_t block[10] = {v->handle, 7, sx, sy, sx, sy, s.visible[0], s.visible[1], s.visible[2], s.visible[3]};
    QB_TRY(wimp_drag_box(block));
  }
  if (v->handle) QB_TRY(pointer_set(joinwin_pointer_shape(hit, true)));
  if (is_step(hit.code)) QB_TRY(joinwin_scroll_step(v, hit.table, hit.code));
  return Err();
}

void drag_end(JoinView* v) {
  v->dragging = false;
  if (v->claimed_nulls) {
    wind_release_null_events();
    v->claimed_nulls = false;
  }
  if (v->handle) pointer_set_default().ignore();
}

// The drop of a field onto a field of another table joins them.
Err drop_field(JoinView* v, int32_t x, int32_t y) {
  JoinHit target;
  joinwin_hit_at(v->model, x, y, 0, &target);
  QueryTable* from = v->drag_hit.table;
  if (!target.table || !is_row(target.code) || target.table == from || !v->editable) return Err();
  FieldDesc* fa = query_table_field(from, v->drag_hit.code);
  FieldDesc* fb = query_table_field(target.table, target.code);
  if (!fa || !fb) return Err();
  const uint32_t kind = join_kind_between(from, target.table);
  QB_TRY(join_check_types(fa, fb));
  QueryJoin* before = v->model->joins;
  int before_count = 0;
  for (QueryJoin* j = before; j; j = j->next) ++before_count;
  QB_TRY(join_add(v->model, from, v->drag_hit.code, target.table, target.code, kind));
  int after_count = 0;
  for (QueryJoin* j = v->model->joins; j; j = j->next) ++after_count;
  if (after_count == before_count) return Err();
  // A join added to an enforced pair keeps it enforced only while a side
  // stays unique.
  if (kind & kJoinEnforced) join_update_integrity(from, target.table);
  join_layout_table(v->model, from);
  for (const QueryJoin* j = v->model->joins; j; j = j->next)
    if ((j->a.table == from && j->b.table == target.table) || (j->a.table == target.table && j->b.table == from))
      QB_TRY(joinwin_redraw_box(v, j->line_box));
  return joinwin_commit(v);
}

}  // namespace

Err joinwin_drag_event(JoinView* v, int32_t x, int32_t y, bool finish) {
  if (!v->dragging) return Err();
  QueryTable* t = v->drag_hit.table;
  const int32_t code = v->drag_hit.code;
  Err e;
  if (is_step(code)) {
    // A held arrow or page part steps again every 51 ms.
    const uint32_t now = clock_tick_ms();
    if (!finish && int32_t(now - v->drag_step_time) >= int32_t(kJoinStepMs)) {
      v->drag_step_time = now;
      e = joinwin_scroll_step(v, t, code);
    }
  } else if (code == kJoinHitSlider) {
    if (y != v->drag_last_y) {
      // The slider follows the pointer from where it was at the start.
      QueryTable at_start = *t;
      at_start.scroll = v->drag_scroll;
      int32_t bottom = 0, top = 0;
      const int32_t offset = joinwin_slider(&at_start, 1, &bottom, &top) ? (t->box[3] - 92) - top : 0;
      e = joinwin_move_table(v, t, t->box, joinwin_slider_to_scroll(t, offset + (v->drag_origin[1] - y)));
    }
  } else if (code == kJoinHitTitle || (code & kJoinHitEdges)) {
    int32_t box[4];
    joinwin_drag_box(t, v->drag_box, code, x - v->drag_origin[0], y - v->drag_origin[1], box);
    if (!std::equal(box, box + 4, t->box)) e = joinwin_move_table(v, t, box, t->scroll);
  } else if (is_row(code) && finish) {
    e = drop_field(v, x, y);
  }
  v->drag_last_y = y;
  if (finish) drag_end(v);
  return e;
}

Err joinwin_drag_cancel(JoinView* v) {
  if (!v->dragging) return Err();
  QueryTable* t = v->drag_hit.table;
  drag_end(v);
  return joinwin_move_table(v, t, v->drag_box, v->drag_scroll);
}

// --- Clicks -----------------------------------------------------------------------------

Err joinwin_open_menu(JoinView* v, int32_t menu, int32_t sx, int32_t sy) {
  if (!v->window) return Err();
  if (window_services().menu_open_numbered) return window_services().menu_open_numbered(v->window, menu, sx, sy);
  return dbwin_service_missing("menu_open_numbered");
}

Err joinwin_click(JoinView* v, int32_t x, int32_t y, int buttons) {
  if (v->handle) wimp_set_focus_window(v->handle).ignore();
  JoinHit hit;
  joinwin_hit_at(v->model, x, y, buttons, &hit);
  QueryModel* m = v->model;
  if (!hit.table && !hit.join) {
    QB_TRY(joinwin_select_table(v, nullptr));
    QB_TRY(joinwin_select_join(v, nullptr));
    return joindlg_refill(v);
  }
  if (!hit.table) {
    if (buttons != kJoinSelectClick && buttons != kJoinSelectDouble) return Err();
    if (m->selected_join == hit.join) return query_is_relationships(m) ? reldlg_open(v) : joindlg_open(v);
    return joinwin_select_at(v, hit);
  }
  if (buttons == kJoinSelectDrag || buttons == kJoinAdjustDrag) return drag_start(v, hit, x, y);
  const bool double_click = buttons == kJoinSelectDouble || buttons == kJoinAdjustDouble;
  QB_TRY(joinwin_raise_table(v, hit.table));
  if (double_click && is_row(hit.code))
    return joinwin_field_key_toggle(v, hit.table, hit.code, buttons == kJoinSelectDouble);
  if (is_row(hit.code) || hit.code == kJoinHitTitle) {
    QB_TRY(joinwin_select_at(v, hit));
    // A Select double click on the title bar opens the table's menu (its
    // alias and main flag) where the pointer is.
    if (buttons != kJoinSelectDouble) return Err();
    int32_t sx = x, sy = y;
    to_screen(v, x, y, &sx, &sy);
    return joinwin_open_menu(v, kJoinTableMenu, sx, sy);
  }
  if (is_step(hit.code)) return joinwin_scroll_step(v, hit.table, hit.code);
  if (hit.code == kJoinHitSlider) return drag_start(v, hit, x, y);
  return Err();
}

// --- Events -----------------------------------------------------------------------------

Err joinwin_event(WimpEvent* event, void* handle, int* claimed) {
  auto* v = static_cast<JoinView*>(handle);
  switch (event->reason()) {
    case wimp::kNull: {
      if (!v->dragging && !v->pointer_inside) return Err();
      int32_t pointer[5] = {};
      QB_TRY(wimp_get_pointer_info(pointer));
      int32_t x = 0, y = 0;
      if (!to_work(v, pointer[0], pointer[1], &x, &y)) return Err();
      if (v->dragging) {
        WindowState s;
        if (!wimp_get_window_state(v->handle, &s)) {
          int32_t dx = 0, dy = 0;
          joinwin_autoscroll(s.visible, pointer[0], pointer[1], &dx, &dy);
          if (dx || dy) {
            WindowOpen open{v->handle, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x + dx,
                            s.scroll_y + dy, s.behind};
            QB_TRY(wimp_open_window(&open));
            to_work(v, pointer[0], pointer[1], &x, &y);
          }
        }
        return joinwin_drag_event(v, x, y, false);
      }
      JoinHit hit;
      joinwin_hit_at(v->model, x, y, 0, &hit);
      return pointer_set(joinwin_pointer_shape(hit, false));
    }
    case wimp::kRedrawWindow:
      if (event->word[1] != v->handle) return Err();
      *claimed = 1;
      return joinwin_redraw_window(v);
    case wimp::kPointerLeaving:
      if (event->word[1] != v->handle) return Err();
      v->pointer_inside = false;
      return pointer_set_default();
    case wimp::kPointerEntering:
      if (event->word[1] != v->handle) return Err();
      v->pointer_inside = true;
      return Err();
    case wimp::kMouseClick: {
      if (event->word[4] != v->handle) return Err();
      // A click on one of the window's icons (the column's buttons) is
      // the window's own to handle.
      if (event->word[5] >= 0) return Err();
      *claimed = 1;
      const int buttons = event->word[3];
      if (buttons == kJoinMenuButton) return joinwin_open_menu(v, kJoinWindowMenu, event->word[1], event->word[2]);
      int32_t x = 0, y = 0;
      if (!to_work(v, event->word[1], event->word[2], &x, &y)) return Err();
      return joinwin_click(v, x, y, buttons);
    }
    case wimp::kUserDragBox: {
      if (!v->dragging) return Err();
      *claimed = 1;
      int32_t x = 0, y = 0;
      to_work(v, event->word[1], event->word[2], &x, &y);
      return joinwin_drag_event(v, x, y, true);
    }
    case wimp::kKeyPressed: {
      if (event->word[1] != v->handle) return Err();
      const int32_t key = event->word[7];
      if (key == 27 && v->dragging) {
        *claimed = 1;
        return joinwin_drag_cancel(v);
      }
      if (key == 0x7F) {
        *claimed = 1;
        return joinwin_delete_selected(v, os_key_down(-2) != 0);
      }
      return Err();
    }
    default:
      return Err();
  }
}

}  // namespace qb::dbwindows
