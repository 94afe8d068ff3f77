#include "transfer/map_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/refresh_windows.h"
#include "desktop/core/desktop_services.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/handlers.h"
#include "desktop/core/icon_data.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_place.h"
#include "desktop/widgets/message_box.h"
#include "host/base/addr32.h"
#include "host/text/messages.h"
#include "platform/screen.h"
#include "recordviews/windows/layout_records.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/files/blockfile.h"
#include "storage/cursors/store_cursor.h"
#include "storage/files/update_bracket.h"
#include "storage/files/open_files.h"
#include "desktop/core/help_reply.h"
#include "transfer/saved_imports.h"
#include "transfer/text_layout.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_titles.h"
#include "layouts/model/layout_object.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

constexpr int32_t kMerge = 2, kCancel = 3, kMatchKey = 4, kAddIfNotFound = 5, kImportsMenu = 6, kName = 7,
                  kStrip = 8, kNew = 9, kSave = 10, kDelete = 11, kSourceColumn = 14, kDestinationColumn = 15,
                  kFirstRow = 16;
constexpr int32_t kSelect = 4, kAdjust = 1, kDragSelect = 0x40, kDragAdjust = 0x10;
constexpr int32_t kReturn = 13;
// Rows: 44 units high, 48 apart, from just under the columns' top edge.
constexpr int32_t kRowPitch = 48, kRowHeight = 44, kRowInset = 4;
constexpr size_t kCellBytes = 80;

// What the window holds until it ends.
struct MapWindow {
  MergeRequest request;
  FieldMap map;
  WindowHandle window = 0;
  std::vector<uint8_t> block;
  bool can_save = false;       // the destination keeps saved imports
  std::string database_path;   // the destination's file
  std::string source_path;     // the source's file
  std::vector<char> texts;     // the rows' texts, kCellBytes per entry
  uint32_t region = 0;         // their address region
  int32_t columns_top = 0, columns_x[2][2] = {};
  int drag_column = -1;
  bool null_claimed = false;
  bool asking = false;         // the save question is open: the window waits
  DynamicMenu* menu = nullptr;
  uint32_t menu_count = 0;     // wimp_menus_opened() when ours opened
  bool menu_handler = false;
  std::vector<int32_t> menu_ids;
};

std::vector<std::unique_ptr<MapWindow>>& open_maps() {
  static std::vector<std::unique_ptr<MapWindow>> maps;  // each window's own state
  return maps;
}

bool alive(const MapWindow* m) {
  for (const auto& p : open_maps())
    if (p.get() == m) return true;
  return false;
}

// The program's word that the saved imports changed.
void (*&imports_changed())() {
  static void (*changed)() = nullptr;
  return changed;
}

void tell_imports_changed() {
  if (imports_changed()) imports_changed()();
}

Err map_event(WimpEvent* event, void* handle, int* claimed);
Err menu_event(WimpEvent* event, void* handle, int* claimed);

Err definition(const char* name, const char* resource, const uint8_t** stored) {
  *stored = template_named(name);
  if (!*stored) *stored = template_find_block(name);
  if (!*stored) {
    QB_TRY(template_store_load(resource));
    *stored = template_find_block(name);
  }
  return *stored ? Err() : err_make(0x81A07, "NoTemp", name);
}

int32_t row_icon(size_t row, int column) { return kFirstRow + int32_t(row) * 2 + column; }

// Help is given per icon; a pair row's cells are helped as their column.
int32_t help_icon(int32_t icon) {
  return icon >= kFirstRow ? kSourceColumn + (icon - kFirstRow) % 2 : icon;
}

char* cell_text(MapWindow* m, size_t row, int column) { return m->texts.data() + (row * 2 + size_t(column)) * kCellBytes; }

// The rows' texts again from the map, selections as icon states.
Err show_rows(MapWindow* m) {
  for (size_t r = 0; r < m->map.rows(); ++r)
    for (int c = 0; c < 2; ++c) {
      const FieldMapSide& side = m->map.column[c][r];
      std::snprintf(cell_text(m, r, c), kCellBytes, "%s", side.text.c_str());
      QB_TRY(wimp_set_icon_selected(m->window, row_icon(r, c), side.selected));
      // A field that cannot take part: its row is shaded.
      QB_TRY(wimp_set_icon_shaded(m->window, row_icon(r, c), fieldmap_row_excluded(m->map, r)));
    }
  return Err();
}

Err set_title(MapWindow* m) {
  uint8_t* live = window_definition(m->window);
  if (!live) return Err();
  const uint32_t flags = wimp::uword(live, wimp::kTitleFlags);
  if (!(flags & wimp::kIconIndirected)) return Err();
  size_t room = 0;
  char* text = const_cast<char*>(icon_text_pointer(flags, live + wimp::kTitleData, &room));
  if (!text || room == 0) return Err();
  std::snprintf(text, room, "%s", fieldmap_title(m->map).c_str());
  return wimp_refresh_title(m->window);
}

// Title, buttons and options as the map stands.
Err update_title(MapWindow* m) {
  const FieldMap& map = m->map;
  const bool saved = map.saved_id != 0, edited = (map.options & kMapEdited) != 0;
  QB_TRY(set_title(m));
  QB_TRY(wimp_set_icon_shaded(m->window, kImportsMenu, !m->can_save));
  QB_TRY(wimp_set_icon_shaded(m->window, kNew, !m->can_save || !saved));
  QB_TRY(wimp_set_icon_shaded(m->window, kDelete, !m->can_save || !saved));
  QB_TRY(wimp_set_icon_shaded(m->window, kSave, !m->can_save || (saved && !edited)));
  const char* cancel = msgs_lookup(saved && !edited ? "RmClose" : "RmCancel");
  const char* now = wimp_get_icon_text(m->window, kCancel);
  if (!now || std::strcmp(now, cancel) != 0) QB_TRY(window_set_icon_text(m->window, kCancel, cancel));
  QB_TRY(wimp_set_icon_selected(m->window, kMatchKey, (map.options & kMapMatchKey) != 0));
  QB_TRY(wimp_set_icon_selected(m->window, kAddIfNotFound, (map.options & kMapAddIfNotFound) != 0));
  return wimp_set_icon_shaded(m->window, kAddIfNotFound, !(map.options & kMapMatchKey));
}

// The window's definition with room for every row: the columns and their
// strip reach down past the last row, the extent with them.
void fit_rows(MapWindow* m) {
  uint8_t* b = m->block.data();
  const size_t rows = m->map.rows();
  m->columns_top = wimp::word(wimp::icon(b, kSourceColumn), 12);
  const int32_t bottom = m->columns_top - kRowInset - int32_t(rows) * kRowPitch - kRowInset;
  for (int c = 0; c < 2; ++c) {
    uint8_t* column = wimp::icon(b, kSourceColumn + c);
    m->columns_x[c][0] = wimp::word(column, 0);
    m->columns_x[c][1] = wimp::word(column, 8);
    wimp::set_word(column, 4, std::min(wimp::word(column, 4), bottom));
  }
  uint8_t* strip = wimp::icon(b, kStrip);
  // The template's own margin under the strip (scaled with the box to the
  // dialogue font): a fixed one would make the work area deeper than the
  // box the template opens, and give it something to scroll with no row
  // out of sight.
  const int32_t margin = wimp::word(strip, 4) - wimp::word(b, wimp::kExtent + 4);
  const int32_t strip_bottom = std::min(wimp::word(strip, 4), bottom - 8);
  wimp::set_word(strip, 4, strip_bottom);
  wimp::set_word(b, wimp::kExtent + 4, std::min(wimp::word(b, wimp::kExtent + 4), strip_bottom - margin));
}

Err add_rows(MapWindow* m) {
  m->texts.assign(m->map.rows() * 2 * kCellBytes, 0);
  if (m->texts.empty()) return Err();
  QB_TRY(addr32_region_add(m->texts.data(), m->texts.size(), &m->region));
  for (size_t r = 0; r < m->map.rows(); ++r)
    for (int c = 0; c < 2; ++c) {
      uint8_t icon[wimp::kIconSize] = {};
      const int32_t y1 = m->columns_top - kRowInset - int32_t(r) * kRowPitch;
      wimp::set_word(icon, 0, m->columns_x[c][0] + 6);
      wimp::set_word(icon, 4, y1 - kRowHeight);
      wimp::set_word(icon, 8, m->columns_x[c][1] - 6);
      wimp::set_word(icon, 12, y1);
      const uint32_t flags = wimp::kIconText | wimp::kIconVCentred | wimp::kIconFilled | wimp::kIconIndirected |
                             (6u << wimp::kIconButtonShift) | (7u << 24) | (0u << wimp::kIconBgShift);
      put_le32(icon + wimp::kIconFlags, flags);
      put_le32(icon + wimp::kIconData, addr32_make(m->region, (r * 2 + size_t(c)) * kCellBytes));
      put_le32(icon + wimp::kIconData + 4, 0);
      put_le32(icon + wimp::kIconData + 8, uint32_t(kCellBytes));
      int32_t got = -1;
      QB_TRY(wimp_add_icon_def(m->window, icon, &got));
      if (got != row_icon(r, c)) return err_make(1, "BadIcon (%d but should be %d)", got, row_icon(r, c));
    }
  return show_rows(m);
}

void refresh_destination_windows(DatabaseCatalogue* destination) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view && w->view->database == destination) {
      db_refresh_windows(w, 1, 1).ignore();
      return;
    }
}

Err close_menu(MapWindow* m) {
  Err e;
  if (m->menu_handler) {
    m->menu_handler = false;
    e = wind_deregister_event_handler(0, menu_event, m);
  }
  if (m->menu && wimp_current_menu() == menu_block_word(m->menu)) {
    Err closed = wimp_create_menu(static_cast<uint32_t>(0), 0, 0);
    if (!e) e = closed;
  }
  if (m->menu) {
    Err deleted = menu_delete(m->menu, Err());
    m->menu = nullptr;
    if (!e) e = deleted;
  }
  return e;
}

// Ends the window: its merge's clean-up runs with `pending`.
Err map_free(MapWindow* m, Err pending) {
  auto& maps = open_maps();
  const auto at = std::find_if(maps.begin(), maps.end(), [&](const auto& p) { return p.get() == m; });
  if (at == maps.end()) return pending;
  std::unique_ptr<MapWindow> owned = std::move(*at);
  maps.erase(at);
  close_menu(m).ignore();
  if (m->null_claimed) wind_release_null_events();
  if (m->window) {
    wind_deregister_event_handler(m->window, map_event, m).ignore();
    wind_delete_window(m->window).ignore();
  }
  if (m->region) addr32_region_remove(m->region);
  const MergeRequest& r = m->request;
  return r.cleanup ? r.cleanup(r.argument, std::move(pending)) : std::move(pending);
}

Err save_map(MapWindow* m) {
  if (!m->can_save) return Err();
  if (m->map.name.find_first_not_of(' ') == std::string::npos) return err_make(1, "RmBlank");
  const SavedImport saved = fieldmap_to_saved(m->map, m->source_path);
  int32_t id = m->map.saved_id;
  QB_TRY(import_store(m->request.destination_catalogue, m->database_path.c_str(), &id, &saved));
  m->map.saved_id = id;
  m->map.saved_name = m->map.name;
  m->map.options &= ~kMapEdited;
  tell_imports_changed();
  return update_title(m);
}

// Offers to save an edited or never saved map with a name; *cancelled
// when the user chose Cancel.
Err offer_save(MapWindow* m, bool* cancelled) {
  *cancelled = false;
  if (!m->can_save || !fieldmap_needs_save(m->map)) return Err();
  if (m->map.name.find_first_not_of(' ') == std::string::npos) return Err();
  int answer = 0;
  const char* token = m->map.saved_id ? "RmDCS1" : "RmDCS2";
  const char* shown = m->map.saved_id ? m->map.saved_name.c_str() : m->map.name.c_str();
  const uint8_t* ask = nullptr;
  QB_TRY(definition("query_dcs", "Template3D", &ask));
  m->asking = true;
  Err e = dbox_ask(kDboxCentred, 0, const_cast<uint8_t*>(ask), token, &answer, shown);
  // The window may have been closed while the question was open.
  if (!alive(m)) {
    *cancelled = true;
    return e;
  }
  m->asking = false;
  QB_TRY(std::move(e));
  if (answer == 1) return save_map(m);
  if (answer == 3) *cancelled = true;
  return Err();
}

// Merge: the types checked, the save offered, the records copied; the
// window ends with the merge.
// A window on the destination table whose layout shows nothing (a blank
// database's first, empty form) takes a layout of a frame and caption per
// field once fields were added: the records merged are then seen.
void show_added_fields(DatabaseCatalogue* destination, TableDesc* table) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (!w->view || w->view->database != destination || !w->view->first_chain) continue;
    // Records are read afresh, with room for the new fields' values.
    dbwin_view_cursor_close(w->view, Err()).ignore();
    const LayoutEntry* shown = view_current_layout(w->view);
    if (!shown || shown->table != table->table_number || objlist_first(w->view->first_chain)) continue;
    LayoutEntry* made = nullptr;
    if (text_default_layout(destination, table->table_number, &made)) continue;
    cat_layout_mark_dirty(made);
    dbwin_set_layout(w, made).ignore();
    if (dbwin_is_window(w)) dbwin_refresh(w, kMoveFirst).ignore();
  }
}

// The fields "Add if not found" made for a merge that did not take place
// go again, so that a later save of the database does not keep them; the
// window, while it stays, shows their rows without a destination.
Err take_back_fields(MapWindow* m, const std::vector<FieldDesc*>& added, Err pending, bool shown = true) {
  if (added.empty() || !alive(m)) return pending;
  Err e = fieldmap_take_back_fields(&m->map, added);
  if (!e && shown && m->window) e = show_rows(m);
  if (!e && shown && m->window) e = wimp_force_redraw_all(m->window);
  return pending ? std::move(pending) : std::move(e);
}

// The same when a step before the merge failed; its success passes.
Err take_back_on_error(MapWindow* m, const std::vector<FieldDesc*>& added, Err step) {
  return step ? take_back_fields(m, added, std::move(step)) : std::move(step);
}

Err run_map(MapWindow* m) {
  // Columns the destination has no field for become fields of its own
  // under "Add if not found".
  std::vector<FieldDesc*> added;
  QB_TRY(fieldmap_add_missing_fields(&m->map, &added));
  if (!added.empty()) {
    cat_mark_changed(m->request.destination_catalogue);
    QB_TRY(take_back_on_error(m, added, show_rows(m)));
  }
  // A map that pairs no field would merge nothing: the window says so and
  // stays, to be paired by hand or cancelled.
  if (fieldmap_pairs(m->map).empty()) return take_back_fields(m, added, err_make(0, "ErMrgNone"));
  QB_TRY(take_back_on_error(m, added, merge_check_types(fieldmap_field_pairs(m->map))));
  bool cancelled = false;
  QB_TRY(take_back_on_error(m, added, offer_save(m, &cancelled)));
  if (cancelled) return take_back_fields(m, added, Err());
  const MergeRequest request = m->request;
  MergeSettings settings = merge_settings_for(request.flags);
  settings.options = m->map.options & (kMapMatchKey | kMapAddIfNotFound);
  const std::vector<std::pair<int32_t, int32_t>> pairs = fieldmap_pairs(m->map);
  settings.saved_pairs = &pairs;
  // The window goes before the records are copied: the value question
  // may ask meanwhile.
  if (m->window) QB_TRY(wimp_close_window(m->window));
  // One update bracket: the merge changes the destination whole or not at
  // all.
  blockfile_begin_update();
  MergeOutcome outcome;
  Err e = blockfile_end_update(merge_tables_with(request.source, request.destination, request.flags, settings, &outcome));
  // Stopped (Escape) or failed, the merge stored nothing: neither do the
  // fields made for it stay.
  const bool merged = !e;
  if (!merged) e = take_back_fields(m, added, std::move(e), false);
  if (!e && request.completion) e = request.completion(request.argument);
  if (merged && !added.empty()) show_added_fields(request.destination_catalogue, request.destination);
  refresh_destination_windows(request.destination_catalogue);
  e = map_free(m, std::move(e));
  // A merge that stored nothing says so, rather than closing as one that
  // worked: a file with no records, or records none of which was taken.
  if (!e && merged && outcome.counted && outcome.added == 0 && outcome.updated == 0)
    return outcome.read == 0 ? err_make(0, "ErMrgEmpty") : err_make(0, "ErMrgNoAdd", int(outcome.read));
  return e;
}

int32_t row_at(const MapWindow* m, int32_t work_y) {
  const int32_t from_top = m->columns_top - kRowInset - work_y;
  if (from_top < 0) return 0;
  return std::min(int32_t(m->map.rows()) - 1, from_top / kRowPitch);
}

Err screen_to_work(WindowHandle w, int32_t x, int32_t y, int32_t* wx, int32_t* wy) {
  WindowState s;
  QB_TRY(wimp_get_window_state(w, &s));
  *wx = x - (s.visible[0] - s.scroll_x);
  *wy = y - (s.visible[3] - s.scroll_y);
  return Err();
}

Err start_drag(MapWindow* m, const int32_t* mouse, int32_t icon) {
  int32_t wx = 0, wy = 0;
  QB_TRY(screen_to_work(m->window, mouse[0], mouse[1], &wx, &wy));
  const int32_t middle = (m->columns_x[0][1] + m->columns_x[1][0]) / 2;
  m->drag_column = wx < middle ? 0 : 1;
  // A drag from an entry not selected takes that entry alone.
  const size_t row = size_t((icon - kFirstRow) / 2);
  if (icon >= kFirstRow && row < m->map.rows() && !m->map.column[m->drag_column][row].selected) {
    fieldmap_select_only(&m->map, m->drag_column, row);
    QB_TRY(show_rows(m));
  }
  const int32_t block[10] = {m->window, 7, mouse[0], mouse[1], mouse[0], mouse[1], -100, -100,
                             screen_width_os() + 100, screen_height_os() + 100};
  QB_TRY(wimp_drag_box(block));
  wind_set_drag_owner(m->window);
  return Err();
}

// The drag's box (screen units, a point's as it began) where it ended.
Err end_drag(MapWindow* m, const int32_t* box) {
  const int column = m->drag_column;
  m->drag_column = -1;
  int32_t wx = 0, wy = 0;
  QB_TRY(screen_to_work(m->window, (box[0] + box[2]) / 2, (box[1] + box[3]) / 2, &wx, &wy));
  if (!fieldmap_move_selected(&m->map, column, size_t(row_at(m, wy)))) return Err();
  QB_TRY(show_rows(m));
  QB_TRY(wimp_force_redraw_all(m->window));
  return update_title(m);
}

Err row_click(MapWindow* m, const WimpEvent* event) {
  const int32_t icon = event->word[5], buttons = event->word[3];
  const size_t row = size_t((icon - kFirstRow) / 2);
  const int column = (icon - kFirstRow) % 2;
  if (row >= m->map.rows()) return Err();
  if (buttons == kDragSelect || buttons == kDragAdjust) return start_drag(m, event->word + 1, icon);
  if (buttons == kSelect) fieldmap_select_only(&m->map, column, row);
  else if (buttons == kAdjust) fieldmap_toggle(&m->map, column, row);
  else return Err();
  return show_rows(m);
}

Err open_imports_menu(MapWindow* m) {
  if (!m->can_save) return Err();
  QB_TRY(close_menu(m));
  std::vector<std::string> names;
  int32_t ticked = -1;
  QB_TRY(imports_menu_names(m->request.destination_catalogue, m->map.saved_id, &names, &m->menu_ids, &ticked));
  if (names.empty()) return Err();
  QB_TRY(menu_new(&m->menu));
  const std::string title = msgs_lookup("ImpMenu");
  for (int build = 0; build < 2; ++build) {
    QB_TRY(menu_begin(m->menu, title.c_str(), build));
    for (size_t i = 0; i < names.size(); ++i)
      QB_TRY(menu_add_item(m->menu, names[i].c_str(), int32_t(i) == ticked ? 1u : 0u, 0, build));
  }
  int32_t pointer[5] = {};
  QB_TRY(wimp_get_pointer_info(pointer));
  QB_TRY(wind_register_event_handler(0, nullptr, nullptr, menu_event, m));
  m->menu_handler = true;
  QB_TRY(wimp_create_menu(menu_block_word(m->menu), pointer[0] - 64, pointer[1] + 12));
  m->menu_count = wimp_menus_opened();
  return Err();
}

// A saved import chosen from the menu takes this map's place.
Err choose_import(MapWindow* m, int32_t item) {
  if (item < 0 || size_t(item) >= m->menu_ids.size()) return Err();
  const int32_t id = m->menu_ids[size_t(item)];
  bool cancelled = false;
  QB_TRY(offer_save(m, &cancelled));
  if (cancelled) return Err();
  const std::string path = m->database_path;
  QB_TRY(map_window_open_saved(path.c_str(), id));
  return map_free(m, Err());
}

Err menu_event(WimpEvent* event, void* handle, int* claimed) {
  if (event->reason() != wimp::kMenuSelection) return Err();
  auto* m = static_cast<MapWindow*>(handle);
  // Another menu opened since ours: the selection is that menu's.
  if (wimp_menus_opened() != m->menu_count) return close_menu(m);
  *claimed = 1;
  const int32_t item = event->word[1];
  QB_TRY(close_menu(m));
  return choose_import(m, item);
}

// The name typed differs from the saved one: the map is edited.
Err check_name(MapWindow* m) {
  const char* now = wimp_get_icon_text(m->window, kName);
  const std::string name = now ? now : "";
  if (name == m->map.name) return Err();
  m->map.name = name;
  if (name != m->map.saved_name) m->map.options |= kMapEdited;
  return update_title(m);
}

Err map_click(MapWindow* m, const WimpEvent* event) {
  const int32_t icon = event->word[5], buttons = event->word[3];
  if (icon >= kFirstRow) return row_click(m, event);
  if (buttons != kSelect && buttons != kAdjust && icon != kImportsMenu) return Err();
  switch (icon) {
    case kMerge: return run_map(m);
    case kCancel: {
      bool cancelled = false;
      QB_TRY(offer_save(m, &cancelled));
      return cancelled ? Err() : map_free(m, Err());
    }
    case kMatchKey:
      m->map.options ^= kMapMatchKey;
      if (!(m->map.options & kMapMatchKey)) m->map.options |= kMapAddIfNotFound;
      m->map.options |= kMapEdited;
      return update_title(m);
    case kAddIfNotFound:
      if (!(m->map.options & kMapMatchKey)) return Err();
      m->map.options ^= kMapAddIfNotFound;
      m->map.options |= kMapEdited;
      return update_title(m);
    case kImportsMenu: return open_imports_menu(m);
    case kNew: {
      if (!m->can_save) return Err();
      bool cancelled = false;
      QB_TRY(offer_save(m, &cancelled));
      if (cancelled) return Err();
      m->map.name.clear();
      m->map.saved_name.clear();
      m->map.saved_id = 0;
      QB_TRY(window_set_icon_text(m->window, kName, ""));
      return update_title(m);
    }
    case kSave: return save_map(m);
    case kDelete: {
      if (!m->can_save || !m->map.saved_id) return Err();
      int32_t id = m->map.saved_id;
      QB_TRY(import_store(m->request.destination_catalogue, m->database_path.c_str(), &id, nullptr));
      m->map.saved_id = 0;
      m->map.saved_name.clear();
      tell_imports_changed();
      return update_title(m);
    }
    default: return Err();
  }
}

Err map_event(WimpEvent* event, void* handle, int* claimed) {
  auto* m = static_cast<MapWindow*>(handle);
  // While the save question is open the window only closes.
  if (m->asking && event->reason() != wimp::kCloseWindow) {
    if ((event->reason() == wimp::kMouseClick && event->word[4] == m->window) ||
        (event->reason() == wimp::kKeyPressed && event->word[1] == m->window))
      *claimed = 1;
    return Err();
  }
  switch (event->reason()) {
    case wimp::kNull: return check_name(m);
    case wimp::kCloseWindow:
      if (event->word[1] != m->window) return Err();
      *claimed = 1;
      return map_free(m, Err());
    case wimp::kMouseClick:
      if (event->word[4] != m->window) return Err();
      *claimed = 1;
      QB_TRY(check_name(m));
      return map_click(m, event);
    case wimp::kUserDragBox:
      if (m->drag_column < 0) return Err();
      *claimed = 1;
      return end_drag(m, event->word + 1);
    case wimp::kKeyPressed:
      if (event->word[1] != m->window || event->word[7] != kReturn) return Err();
      *claimed = 1;
      QB_TRY(check_name(m));
      return run_map(m);
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded: {
      const int32_t* message = event->data();
      if (message[4] != wimp::kActionHelpRequest || message[8] != m->window) return Err();
      *claimed = 1;
      return help_reply(m->window, "hmap", help_icon(message[9]));
    }
    default: return Err();
  }
}

Err open_map(std::unique_ptr<MapWindow> owned) {
  MapWindow* m = owned.get();
  open_maps().push_back(std::move(owned));
  const uint8_t* stored = nullptr;
  Err e = m->can_save ? definition("MergeOMR", "TemplOMR3D", &stored) : definition("Merge", "Template3D", &stored);
  // The window is laid out around its columns: a template without them
  // cannot show the map.
  if (!e && wimp::icon_count(stored) <= kDestinationColumn)
    e = err_make(0x81A07, "NoTemp", m->can_save ? "MergeOMR" : "Merge");
  if (!e) {
    m->block.assign(wimp::window_size(wimp::icon_count(stored)), 0);
    e = template_copy(m->block.data(), m->block.size(), stored);
  }
  if (!e) {
    put_le32(m->block.data() + wimp::kSpriteArea, 1);
    fit_rows(m);
    e = wimp_create_window(m->block.data(), &m->window);
  }
  if (!e) e = wind_register_event_handler(m->window, nullptr, nullptr, map_event, m);
  if (!e) e = add_rows(m);
  if (!e) e = window_set_icon_text(m->window, kName, m->map.name.c_str());
  if (!e) e = update_title(m);
  if (!e) e = wimp_open_window_at(m->window, kPlaceScreenCentre);
  if (e) return map_free(m, std::move(e));

  wind_claim_null_events();
  m->null_claimed = true;
  return Err();
}

std::unique_ptr<MapWindow> new_map(const MergeRequest& request) {
  auto m = std::make_unique<MapWindow>();
  m->request = request;
  m->can_save = request.destination_catalogue && catalogue_rows_handle(request.destination_catalogue);
  m->database_path = tabledesc_database_name(request.destination);
  m->source_path = tabledesc_database_name(request.source);
  return m;
}

// A saved import's merge holds both files until it ends.
struct SavedRun {
  LayoutRecordRef source, destination;
};

Err saved_run_cleanup(void* argument, Err pending) {
  std::unique_ptr<SavedRun> run(static_cast<SavedRun*>(argument));
  pending = dbfile_flush(run->destination.database, std::move(pending));
  pending = record_ref_release(&run->destination, std::move(pending));
  return record_ref_release(&run->source, std::move(pending));
}

}  // namespace

Err map_window_open(const MergeRequest& request) {
  std::unique_ptr<MapWindow> m = new_map(request);
  Err e = fieldmap_build(request.source, request.destination, request.flags, &m->map);
  if (e) return request.cleanup ? request.cleanup(request.argument, std::move(e)) : std::move(e);
  return open_map(std::move(m));
}

Err map_window_open_saved(const char* database_path, int32_t id) {
  auto run = std::make_unique<SavedRun>();
  Err e = layout_record_load_any(database_path, kKindDatabase, -1, 0, &run->destination);
  if (e) return e;
  std::vector<SavedImport> imports;
  e = import_list(run->destination.database->catalogue, &imports, nullptr);
  const SavedImport* chosen = nullptr;
  for (const SavedImport& s : imports)
    if (s.id == id) chosen = &s;
  if (!e && !chosen) e = err_make(1, "ErImpMrg");
  if (!e) {
    const std::string source_path = import_source_path(database_path, *chosen);
    e = layout_record_load(source_path.c_str(), kKindAny, -1, 0, &run->source);
  }
  MergeRequest request;
  if (!e) {
    request.source_catalogue = run->source.database->catalogue;
    request.destination_catalogue = run->destination.database->catalogue;
    request.source = cat_find_table(request.source_catalogue, chosen->source_table);
    request.destination = cat_find_table(request.destination_catalogue, chosen->destination_table);
    if (!request.source) e = err_make(1, "ErNoFlds1");
    else if (!request.destination) e = err_make(1, "ErNoFlds2");
  }
  if (e) return saved_run_cleanup(run.release(), std::move(e));
  request.cleanup = saved_run_cleanup;
  request.argument = run.get();
  std::unique_ptr<MapWindow> m = new_map(request);
  m->database_path = database_path;
  e = fieldmap_build_saved(request.source, request.destination, 0, *chosen, &m->map);
  if (e) return saved_run_cleanup(run.release(), std::move(e));
  run.release();
  return open_map(std::move(m));
}

Err imports_menu_names(DatabaseCatalogue* catalogue, int32_t current, std::vector<std::string>* names,
                       std::vector<int32_t>* ids, int32_t* ticked) {
  std::vector<SavedImport> imports;
  QB_TRY(import_list(catalogue, &imports, nullptr));
  *names = saved_imports_menu(imports, current, ticked);
  ids->clear();
  for (const SavedImport& s : imports) ids->push_back(s.id);
  return Err();
}

void map_window_set_imports_changed(void (*changed)()) { imports_changed() = changed; }
bool map_window_set_imports_changed_installed() { return imports_changed() != nullptr; }

WindowHandle map_window_handle() { return open_maps().empty() ? 0 : open_maps().back()->window; }

FieldMap* map_window_map() { return open_maps().empty() ? nullptr : &open_maps().back()->map; }

void map_window_close_all() {
  while (!open_maps().empty()) map_free(open_maps().back().get(), Err()).ignore();
}

}  // namespace qb::transfer
