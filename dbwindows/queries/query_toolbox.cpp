#include "dbwindows/queries/query_toolbox.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/queries/query_operations.h"
#include "catalogue/items/search_texts.h"
#include "catalogue/items/text_entries.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/window_modes.h"
#include "dbwindows/views/window_services.h"
#include "desktop/core/handlers.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

constexpr int32_t kSelect = 4, kMenu = 2;
constexpr uint32_t kTick = 2;  // the icon's sprite flag shows its tick

enum : uint32_t { kPartSort = 1, kPartSearch = 2, kPartTables = 4, kPartSql = 8 };

// Which parts of the query are filled in: its sort, search patterns,
// tables and SQL text.
uint32_t query_parts(const CatalogueItem* q) {
  if (!q) return 0;
  uint32_t parts = 0;
  if (cat_item_has_sort(q)) parts |= kPartSort;
  if (dbwin_query_has_search(q)) parts |= kPartSearch;
  if (q->model && q->model->tables) parts |= kPartTables;
  if (cat_item_sql_syntax(q) != 0) parts |= kPartSql;
  return parts;
}

bool shows_toolbox(const DocumentWindow* w) {
  return w && w->view && dbwin_is_query_kind(w->view_kind) && w->panes[kPaneToolbox].pane;
}

}  // namespace

bool dbwin_query_has_search(const CatalogueItem* q) {
  if (!q) return false;
  SearchCursor cursor;
  cat_stream_cursor_init(q, 0, &cursor);
  for (int groups = 0; groups < 4096; ++groups) {
    uint32_t op = 0, options = 0;
    bool more = false;
    if (cat_stream_next_text(q, 0, &op, &options, &cursor, &more) || !more) return false;
    for (int entries = 0; entries < 65536; ++entries) {
      SearchEntry entry;
      bool found = false;
      if (cat_search_next_entry(q, 0, &cursor, &entry, &found) || !found) break;
      if (entry.kind != kTextEntrySql) return true;
    }
    if (cursor.next < 0) return false;
  }
  return false;
}

int32_t dbwin_toolbox_target_kind(int32_t icon, int32_t query_kind) {
  switch (icon) {
    case 6: return query_kind < 4 ? 4 : 6;
    case 8: return 5;
    case 10: return 8;
    case 12: return 7;
    default: return -1;
  }
}

Err dbwin_toolbox_icons(DocumentWindow* w) {
  if (!shows_toolbox(w)) return Err();
  const WindowHandle h = w->panes[kPaneToolbox].pane;
  const CatalogueItem* q = w->current_item;
  const char* name = q ? cat_item_name(q) : nullptr;
  QB_TRY(window_set_icon_text(h, 1, name ? name : ""));
  QB_TRY(wimp_set_icon_shaded(h, 4, !name || !*name));
  std::snprintf(w->query_name_before, sizeof w->query_name_before, "%s", name ? name : "");
  const bool low = !q || cat_item_kind_is_low(q);
  QB_TRY(window_set_icon_text(h, 6, low ? "Sort" : "Update"));
  // Icon 6 is the sort or update switch: lit in the window of its own
  // kind, shaded there when the query is of neither kind.
  const bool sort_or_update = w->view_kind == 4 || w->view_kind == 6;
  // No query is the low kind, as the switch's text says ("Sort").
  const bool matches = w->view_kind == 4 ? low : q && cat_item_kind_is_4(q);
  QB_TRY(wimp_set_icon_selected(h, 6, sort_or_update && matches));
  QB_TRY(wimp_set_icon_shaded(h, 6, sort_or_update && q && !cat_item_kind_is_low(q) && !cat_item_kind_is_4(q)));
  QB_TRY(wimp_set_icon_selected(h, 8, w->view_kind == 5));
  QB_TRY(wimp_set_icon_selected(h, 10, w->view_kind == 8));
  QB_TRY(wimp_set_icon_selected(h, 12, w->view_kind == 7));
  const uint32_t parts = query_parts(q);
  const struct { int32_t icon; uint32_t part; } ticks[4] = {
      {7, kPartSort}, {9, kPartSearch}, {11, kPartTables}, {13, kPartSql}};
  for (const auto& t : ticks) QB_TRY(wimp_set_icon_flags_if_changed(h, t.icon, (parts & t.part) ? kTick : 0, kTick));
  return dbwin_toolbox_subset_icon(w);
}

Err dbwin_toolbox_subset_icon(DocumentWindow* w) {
  if (!shows_toolbox(w)) return Err();
  const WindowHandle h = w->panes[kPaneToolbox].pane;
  const CatalogueItem* q = w->current_item;
  QB_TRY(wimp_set_icon_selected(h, 14, q && cat_item_flags_1_or_2(q)));
  const int32_t number = w->view->query_number;
  const bool shaded = (number >= 0x20000 && number <= 0x2FFFF) || !q || !cat_item_has_sort(q);
  return wimp_set_icon_shaded(h, 14, shaded);
}

Err dbwin_toolbox_name_check(DocumentWindow* w) {
  if (!shows_toolbox(w)) return Err();
  const char* typed = wimp_get_icon_text(w->panes[kPaneToolbox].pane, 1);
  if (!typed || std::strcmp(typed, w->query_name_before) == 0) return Err();
  std::snprintf(w->query_name_before, sizeof w->query_name_before, "%s", typed);
  w->view->rename_pending = 1;
  // Until the record views re-read a query whose name was typed, the name
  // is taken when the query is stored (shell/app/hook_points.cpp: pending).
  if (window_services().refresh_query) QB_TRY(window_services().refresh_query(w));
  if (!dbwin_is_window(w) || !shows_toolbox(w)) return Err();
  return wimp_set_icon_shaded(w->panes[kPaneToolbox].pane, 4, !*typed);
}

Err dbwin_toolbox_rename(DocumentWindow* w) {
  if (!shows_toolbox(w) || !w->view->rename_pending) return Err();
  w->view->rename_pending = 0;
  CatalogueItem* q = w->current_item;
  const char* typed = wimp_get_icon_text(w->panes[kPaneToolbox].pane, 1);
  if (!q || !typed) return Err();
  const char* name = cat_item_name(q);
  if (std::strcmp(typed, name ? name : "") == 0) return Err();
  QB_TRY(cat_item_rename(q, typed));
  cat_item_set_modified(q, true);
  return Err();
}

Err dbwin_toolbox_refresh(DocumentWindow* w) {
  if (!w || !w->view) return Err();
  w->view->edited[0] = w->view->edited[1] = 0;
  // The table's window forgets its changed mark (mode bit 128).
  if (WindowRecord* chain = w->view->first_chain) QB_TRY(dbwin_set_mode(chain, 0, 128, uint32_t(w->handle)));
  return dbwin_toolbox_icons(w);
}

Err dbwin_toolbox_events(WimpEvent* event, void* handle, int* claimed) {
  auto* w = static_cast<DocumentWindow*>(handle);
  if (!dbwin_is_window(w) || !w->view) return Err();
  switch (event->reason()) {
    case -2:
      wind_release_null_events();
      return Err();
    case wimp::kNull:
      return dbwin_toolbox_name_check(w);
    case wimp::kMouseClick: {
      if (w->view_kind < 0 || w->view->suspended) return Err();
      const int32_t icon = event->word[5], buttons = event->word[3];
      // The toolbox composes its click codes the other way round.
      const int32_t code = icon * 256 + buttons;
      if (code == 0 * 256 + kSelect || code == 0 * 256 + kMenu || code == 1 * 256 + kMenu) {
        *claimed = 1;
        if (window_services().menu_open_numbered)
          return window_services().menu_open_numbered(w, 19, event->word[1], event->word[2]);
        return dbwin_service_missing("menu_open_numbered");
      }
      if (buttons != kSelect) return Err();
      if (icon >= 3 && icon <= 5) {
        *claimed = 1;
        QB_TRY(dbwin_toolbox_rename(w));
        // Pending (shell/app/hook_points.cpp): until the record views manage
        // the query, the buttons only rename it.
        if (window_services().query_manage) QB_TRY(window_services().query_manage(w, icon));
        if (!dbwin_is_window(w)) return Err();
        if (icon == 5) w->view->modified = 1;
        return dbwin_toolbox_icons(w);
      }
      if (icon == 14) {
        *claimed = 1;
        if (CatalogueItem* q = w->current_item)
          cat_item_set_flag1(q, wimp_icon_is_selected(w->panes[kPaneToolbox].pane, 14));
        return dbwin_toolbox_icons(w);
      }
      const CatalogueItem* q = w->current_item;
      const int32_t kind = dbwin_toolbox_target_kind(icon, q ? q->kind : 0);
      if (kind < 0) return Err();
      *claimed = 1;
      // The switch may close the window when it cannot be rebuilt.  What
      // the frames showed (a record, another window's patterns) is never
      // taken as what is typed in the next.
      if (window_services().query_begin) QB_TRY(window_services().query_begin(w, kind));
      else QB_TRY(dbwin_switch_show(w, kind));
      return dbwin_is_window(w) ? dbwin_toolbox_icons(w) : Err();
    }
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded:
      // A help request is answered with "htbu" (icons 6 and 7 of an update
      // query) or "htbr", tokens without text: no help shows.
      if (event->word[5] == 1282) *claimed = 1;
      return Err();
    default: return Err();
  }
}

}  // namespace qb::dbwindows
