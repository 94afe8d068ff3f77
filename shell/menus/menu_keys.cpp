#include "shell/menus/menu_keys.h"

#include <cstring>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/design/design_tools.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/window_modes.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/queries/query_windows.h"
#include "dbwindows/records/record_status.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_titles.h"
#include "desktop/core/menus.h"
#include "desktop/core/wimp_calls.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/model/layout_object.h"
#include "recordviews/queries/search_run.h"
#include "shell/menus/appmenu.h"
#include "shell/menus/command_names.h"
#include "shell/menus/menu_driver.h"
#include "shell/menus/menu_numbers.h"
#include "shell/dialogues/save_box.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int32_t kSearchKind = 5, kSortKind = 4;

uint32_t mask_of(const DocumentWindow* w) {
  const DocumentViewData* d = w->view;
  return d && d->default_entry ? cat_layout_mask(d->default_entry) : kLayoutAllRights;
}

// The head record of the layout a design window designs.
WindowRecord* design_head(const DocumentWindow* w) {
  const DocumentViewData* v = w->view;
  if (w->view_kind != 0 || !v) return nullptr;
  const LayoutEntry* e = view_current_layout(v);
  WindowRecord* chain = e && e->chain ? static_cast<WindowRecord*>(e->chain) : v->first_chain;
  return chain ? layout_object_record(chain) : nullptr;
}

// The design view's own keys: Ctrl-R snaps points to other frames' edges
// or stops it; Ctrl-F places background frames or stops; F10 shows or hides
// the layout's grid.
Err design_key(DocumentWindow* w, int32_t key, int* claimed) {
  WindowRecord* head = design_head(w);
  if (!head) return Err();
  if (key == kKeyCtrlF) {
    *claimed = 1;
    return dbwin_design_tool(w, menu_key_placing_frames(dbwin_flags(head)) ? kToolPointer : kToolFrame);
  }
  if (key == kKeyCtrlR) {
    *claimed = 1;
    head->flags ^= kWinSnapFrames;
    return Err();
  }
  *claimed = 1;
  int32_t* grid = layout_grid_of(head);
  if (!grid) return Err();
  int32_t after[kGridWords];
  std::memcpy(after, grid, sizeof after);
  after[kGridShow] = after[kGridShow] ? 0 : 1;
  QB_TRY(grid_set(grid, after, head, w->scale, 0));
  return w->handle ? dbwin_force_redraw(w) : Err();
}

// Opens a numbered menu at the pointer.
Err open_at_pointer(DocumentWindow* w, int32_t number) {
  int32_t pointer[5] = {};
  QB_TRY(wimp_get_pointer_info(pointer));
  return menu_open_numbered(w, number, pointer[0] + 64, pointer[1] - 12);
}

}  // namespace

// The window shows the new scale: its work area fitted to the page again.
Err menu_keys_set_scale(DocumentWindow* w, int32_t scale) {
  if (scale == w->zoom) return Err();
  w->zoom = w->zoom_active = scale;
  w->scale = double(scale) / 100.0 / 400.0;
  if (w->handle) {
    QB_TRY(dbwin_fit(w, w->page_box));
    QB_TRY(dbwin_strips_rescale(w));
    // Shown at the new scale at once, not at the next change.
    QB_TRY(dbwin_force_redraw(w));
  }
  return dbwin_title(w);
}

const MenuKeyRow* menu_key_row(int32_t key, int32_t view_kind) {
  static constexpr MenuKeyRow kRows[] = {
      // The design view's keys.
      {20, kKeysDesign, 18, nullptr},     // Ctrl-T: the script menu
      {533, kKeysDesign, 18, nullptr},
      {513, kKeysDesign, 9, nullptr},     // the page set-up box
      {515, kKeysDesign, 11, nullptr},    // the check formula
      {519, kKeysDesign, 10, nullptr},    // the default formula
      {524, kKeysDesign, 6, nullptr},     // line spacing
      {531, kKeysDesign, 5, nullptr},     // other text size
      {534, kKeysDesign, 12, nullptr},    // the value list
      {517, kKeysDesign, -1, "Border"},   // the frame style box
      {529, kKeysDesign, -1, "Picture"},  // the picture format box
      // Every view's.
      {0x180, kKeysAll, -1, "FDprint"},   // Print
      {0x1A0, kKeysAll, 3 | int32_t(kMenuDirectCommand), nullptr},  // Ctrl-Print: the print box
      {0x1A1, kKeysAll, 4, nullptr},      // Ctrl-F1: file information
      {0x1A9, kKeysAll, -1, "EdData1"},   // Ctrl-F9
      {0x1EA, kKeysAll, -1, "EdData"},    // Ctrl-F10
      {0x1EB, kKeysAll, -1, "EdReport"},  // Ctrl-F11
      {0x1CB, kKeysAll, 13, nullptr},     // F11: the magnifier
      {7, kKeysRecord, 2, nullptr},       // Ctrl-G: go to record
  };
  const bool record_view = (view_kind >= 1 && view_kind <= 3) || view_kind == 10;
  for (const MenuKeyRow& r : kRows) {
    if (r.key != key) continue;
    if (r.views == kKeysDesign && view_kind != 0) continue;
    if (r.views == kKeysRecord && !record_view) continue;
    return &r;
  }
  return nullptr;
}

bool menu_key_placing_frames(uint32_t flags) { return (flags & (kModeFieldType | kModePlace)) == kModePlace; }

int32_t menu_key_scale(int32_t key, int32_t current) {
  if (key >= kKeyShiftF1 && key <= kKeyShiftF9) return (key * 5 - 2000) * 2;
  switch (key) {
    case kKeyShiftF10: return 100;
    case kKeyShiftF11: return current / 2 < kScaleMin ? kScaleMin : current / 2;
    case kKeyShiftCtrlF11: return current > kScaleMax / 2 ? kScaleMax : current * 2;
    default: return -1;
  }
}

int menu_key_f4_action(int32_t view_kind, uint32_t mask, bool has_table) {
  if (view_kind == kSearchKind) return 1;
  return (mask & kMaskSearch) && has_table ? 2 : 0;
}

Err dbwin_menu_keys(DocumentWindow* w, int32_t key, int* claimed) {
  if (!w) return Err();
  const int32_t scale = menu_key_scale(key, w->zoom);
  if (scale > 0) {
    *claimed = 1;
    return menu_keys_set_scale(w, scale);
  }
  const bool has_table = w->view != nullptr;
  switch (key) {
    case kKeyF3:
      *claimed = 1;
      return appmenu_save_entry(w, false);
    case kKeyF4:
      switch (menu_key_f4_action(w->view_kind, mask_of(w), has_table)) {
        case 1: *claimed = 1; return dbwin_press_button(w, 1, 0);
        // The search view opens empty, for patterns, as the menu's does.
        case 2: *claimed = 1; return dbview_search_begin(w);
        default: return Err();
      }
    case kKeyF6:
      if (!(mask_of(w) & kMaskSort) || !has_table) return Err();
      *claimed = 1;
      // The sort view opens with no keys, as the menu's does: its frames
      // take keys, not the record's values.
      return dbview_sort_begin(w);
    case kKeyF5: {
      // Layout design and back, on a file that may be written, as the
      // menu's entry that shows the key: a foreign file opened untitled (a
      // CSV file) is designed before it is saved as a database.
      const bool read_only = w->view && w->view->file_name[0] && w->view->read_only;
      if (!(mask_of(w) & kMaskViewSwitch) || !has_table || read_only) return Err();
      *claimed = 1;
      return w->view_kind == 0 ? dbwin_leave_design(w) : dbwin_switch_show(w, 0);
    }
    case kKeyF7: {
      const bool record_view = (w->view_kind >= 1 && w->view_kind <= 3) || w->view_kind == 10;
      if (!record_view || !(mask_of(w) & kMaskSave)) return Err();
      *claimed = 1;
      return appmenu_run_by_name(w, "Graphs");
    }
    case kKeyCtrlF4: {
      if (!has_table) return Err();
      *claimed = 1;
      DocumentWindow* other = nullptr;
      return dbwin_open_in_place(w, w->view_kind, -1, true, true, &other);
    }
    case kKeyCtrlR:
    case kKeyCtrlF:
    case kKeyF10:
      return design_key(w, key, claimed);
    default:
      break;
  }
  const MenuKeyRow* row = menu_key_row(key, w->view_kind);
  if (!row) return Err();
  *claimed = 1;
  if (row->command) return appmenu_run_by_name(w, row->command);
  const Err e = open_at_pointer(w, row->menu);
  return e.is_error() ? e : Err();  // a menu that opens nothing is no failure
}

std::string menu_help_token(const char* current_menu, const char* parent_entry, const char* entry) {
  if (current_menu && std::strcmp(current_menu, "Fields") == 0) return "hmfmenu";
  if (parent_entry && (std::strcmp(parent_entry, "SaveCSV") == 0 || std::strcmp(parent_entry, "SaveTSV") == 0))
    return "hsaveM";
  return std::string("hm") + (entry ? entry : "");
}

std::string menu_help_request(const int32_t* path) {
  const MenuDriverState& state = menu_driver_state();
  if (wimp_current_menu() == 0 || state.entry < 0 || !path) return {};
  // The entries along the path: the item's own and its parent's.
  int32_t walk[64];
  size_t n = 0;
  while (n + 1 < 64 && path[n] >= 0) walk[n] = path[n], ++n;
  if (n == 0) return {};
  walk[n] = -1;
  int32_t* at = walk;
  const int32_t item = menu_select_path(state.entry, &at);
  int32_t parent = state.entry;
  if (n > 1) {
    walk[n - 1] = -1;
    at = walk;
    parent = menu_select_path(state.entry, &at);
  }
  auto name = [](int32_t e) { return e >= 0 && e < kCommandNameCount ? command_names[e] : nullptr; };
  return menu_help_token(name(state.entry), name(parent), name(item));
}

}  // namespace qb::shell
