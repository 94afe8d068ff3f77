#include "dbwindows/records/record_status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/queries/query_items.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/queries/query_toolbox.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_titles.h"
#include "fields/field_desc.h"
#include "desktop/core/wimp_calls.h"
#include "host/text/messages.h"
#include "sql/symbols/symbol_list.h"
#include "storage/cursors/record_cursor.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

bool shows_status(const DocumentWindow* w) { return w->handle && (w->template_kind == 1 || w->template_kind == 2); }

// Sets an icon's text only when it differs from what it shows.
Err set_text_if_changed(WindowHandle h, int32_t icon, const char* text) {
  const char* now = wimp_get_icon_text(h, icon);
  if (now && std::strcmp(now, text) == 0) return Err();
  return window_set_icon_text(h, icon, text);
}

// Each sort state text is looked up once and kept.
const char* sort_text(int index) {
  static const char* const tokens[4] = {"Subset", "Index", "Unsorted", "Sorted"};
  static const char* texts[4] = {};
  if (!texts[index]) texts[index] = msgs_lookup(tokens[index]);
  return texts[index];
}

// Whether the query puts its records in an order of its own.  A query made
// on a table (a plain search among them) is given the table's key fields
// as its order, which is the order the table shows its records in: that
// is no sort.
bool query_sorts(const CatalogueItem* query, const TableDesc* table) {
  const SymbolList* order = query ? query->select_list.list : nullptr;
  if (!order || !order->head) return false;
  if (!table) return true;
  ItemSymbols keys;
  Err e;
  for (const FieldDesc* f = table->fields; f && !e; f = f->next)
    if (f->flags & kFieldKey) e = cat_sort_add_field(&keys, f);
  bool table_order = !e && keys.list && symlist_equal(order, keys.list);
  // The same fields the other way round are a sort.
  for (const SymbolNode *x = order->head, *y = table_order ? keys.list->head : nullptr; x && y;
       x = x->next, y = y->next)
    if ((x->flags ^ y->flags) & kSymDescending) table_order = false;
  item_symbols_free(&keys, Err()).ignore();
  return !table_order;
}

}  // namespace

Err dbwin_show_record_position(DocumentWindow* w, int32_t record, int32_t count, int scroll) {
  if (!shows_status(w)) return Err();
  RecordCursor* cursor = w->view ? static_cast<RecordCursor*>(w->view->cursor) : nullptr;
  if (record == kPositionNew) record = -1;
  if (!cursor) record = count = -2;
  if (record != w->shown_record) {
    char text[28] = "";
    if (record == -1)
      std::snprintf(text, sizeof text, "%s", msgs_lookup("NewCard"));
    else if (record >= 0)
      std::snprintf(text, sizeof text, "%d", record + 1);
    QB_TRY(window_set_icon_text(w->handle, 3, text));
    w->shown_record = record;
  }
  if (count != w->shown_count) {
    char text[12] = "";
    if (count >= 0) std::snprintf(text, sizeof text, "%d", count);
    QB_TRY(window_set_icon_text(w->handle, 7, text));
    w->shown_count = count;
  }
  if (cursor && w->record_slider.window) {
    if (count >= 2)
      QB_TRY(vslider_set(&w->record_slider, std::clamp(count - 1 - std::max(record, 0), 0, count - 1), count - 1, -1));
    else
      QB_TRY(vslider_set(&w->record_slider, 1, 0, -1));
  }
  if (cursor && dbwin_shows_list(w)) {
    QB_TRY(dbwin_list_update(w, record, count));
    const int32_t row = w->list.new_row >= 0 ? w->list.new_row : w->list.highlighted;
    if (row >= 0) {
      int32_t box[4];
      dbwin_list_row_box(w, row, box);
      if (scroll) QB_TRY(dbwin_scroll_to_box(w, box));
      QB_TRY(dbwin_list_bar_show(w, row));
    }
  }
  return dbwin_show_sort_state(w);
}

Err dbwin_show_cursor_position(DocumentWindow* w, int scroll) {
  RecordCursor* cursor = nullptr;
  if (w->view) QB_TRY(dbwin_view_cursor(w->view, &cursor));
  int32_t position = -2, count = -2;
  if (cursor) QB_TRY(dbwin_cursor_position(cursor, &position, &count));
  if (cursor && w->view->new_record) position = kPositionNew;
  return dbwin_show_record_position(w, position, count, scroll);
}

Err dbwin_show_sort_state(DocumentWindow* w) {
  if (!shows_status(w)) return Err();
  // A table shown as it is stands unsorted, its button naming the subset;
  // an active query with sort keys sorts.
  const DocumentViewData* view = w->view;
  const auto* query = view_subset_source(view) ? static_cast<const CatalogueItem*>(view->query) : nullptr;
  const bool sorts = query_sorts(query, view_current_table_def(view));
  QB_TRY(set_text_if_changed(w->handle, 10, sort_text(sorts ? 3 : 2)));
  // The Subset button names what its query makes of the table, switched
  // on or kept while it is off: a sort without criteria only puts every
  // record in order ("Sorted"), one with criteria (a search, or a query
  // written in SQL) shows a subset.
  const auto* kept = view && view->query_view ? static_cast<const CatalogueItem*>(view->query) : nullptr;
  const bool sort_only = kept && query_sorts(kept, view_current_table_def(view)) && !dbwin_query_has_search(kept) &&
                         cat_item_sql_syntax(kept) == 0;
  QB_TRY(set_text_if_changed(w->handle, 14, sort_text(sort_only ? 1 : 0)));
  QB_TRY(dbwin_record_icons_shade(w));
  const DocumentViewData* v = w->view;
  const bool no_query = !v || !v->query;
  const uint32_t value = (7u << 24) | (no_query ? (1u << 22) : 0) | (v && v->subset ? (1u << 21) : 0);
  return wimp_set_icon_flags_if_changed(w->handle, 14, value, 0xF600000);
}

Err dbwin_record_icons_shade(DocumentWindow* w) {
  if (!shows_status(w)) return Err();
  const DocumentViewData* v = w->view;
  const bool read_only = !v || v->read_only;
  const LayoutEntry* entry = v ? view_current_layout(v) : nullptr;
  const uint32_t access = entry ? entry->mask : kLayoutAllRights;
  QB_TRY(wimp_set_icon_shaded(w->handle, 11, read_only || !(access & 4)));
  return wimp_set_icon_shaded(w->handle, 12, read_only || !(access & 16));
}

int32_t dbwin_slider_record(int32_t value, int32_t range, int32_t count) {
  if (count < 1) return 0;
  return std::clamp(range - value, 0, count - 1);
}

int32_t dbwin_zoom_stepped(int32_t zoom, int32_t steps) {
  static const int32_t kSteps[7] = {25, 50, 75, 100, 120, 150, 200};
  int i = 0;
  while (i < 7 && kSteps[i] < zoom) ++i;  // 7: past the last step
  if ((i == 7 || kSteps[i] > zoom) && steps > 0) --i;
  return kSteps[std::clamp(i + steps, 0, 6)];
}

Err dbwin_zoom_step(DocumentWindow* w, int32_t steps) {
  const int32_t zoom = dbwin_zoom_stepped(w->zoom, steps);
  if (zoom == w->zoom) return Err();
  w->zoom = w->zoom_active = zoom;
  w->scale = double(zoom) / 100.0 / 400.0;
  if (w->handle) {
    QB_TRY(dbwin_fit(w, w->page_box));
    QB_TRY(dbwin_strips_rescale(w));
  }
  return dbwin_title(w);
}

}  // namespace qb::dbwindows
