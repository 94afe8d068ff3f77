/*
 * Turns key presses in a database window into scale changes, view switches, commands and numbered
 * menus. dbwin_menu_keys tries the scale keys first, then F3, F4 and F6, and last the key table,
 * where a row may be limited to some view kinds. The lookups answer from their arguments alone and
 * touch no window; dbwin_menu_keys acts on what they answer. A key that finds no use leaves the
 * claim flag as the caller set it.
 */
#include "shell/menu_keys.h"

#include <cstring>

#include "catalogue/layout_entry.h"
#include "dbwindows/document_window.h"
#include "dbwindows/open_window.h"
#include "dbwindows/query_windows.h"
#include "dbwindows/record_status.h"
#include "dbwindows/view_state.h"
#include "dbwindows/window_titles.h"
#include "desktop/core/wimp_calls.h"
#include "shell/appmenu.h"
#include "shell/menu_numbers.h"
#include "shell/save_box.h"

namespace {

constexpr int32_t kSearchKind = 5, kSortKind = 4;

// Without a view or a default layout entry there is no mask to read, and all rights are granted.
uint32_t mask_of(const DocumentWindow* w) {
  const DocumentViewData* d = w->view;
  return d && d->default_entry ? cat_layout_mask(d->default_entry) : kLayoutAllRights;
}

// The window shows the new scale: its work area fitted to the page again.
Err set_scale(DocumentWindow* w, int32_t scale) {
  if (scale == w->zoom) return Err();
  w->zoom = w->zoom_active = scale;
  // At 100 per cent the factor is 1/400 = 0.0025, at 200 per cent 0.005.
  w->scale = double(scale) / 100.0 / 400.0;
  // A window without a handle still takes the new scale and title; only the fitting is left out.
  if (w->handle) QB_TRY(dbwin_fit(w, w->page_box));
  return dbwin_title(w);
}

// Opens a numbered menu at the pointer.
Err open_at_pointer(DocumentWindow* w, int32_t number) {
  int32_t pointer[5] = {};
  QB_TRY(wimp_get_pointer_info(pointer));
  return menu_open_numbered(w, number, pointer[0] + 64, pointer[1] - 12);
}

}  // namespace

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
  // A row for another view is passed over and the search goes on, so one key may have rows for
  // different views. Ctrl-G (7) finds its row in view kinds 1 to 3 and 10, but gives null in kind
  // 5.
  for (const MenuKeyRow& r : kRows) {
    if (r.key != key) continue;
    if (r.views == kKeysDesign && view_kind != 0) continue;
    if (r.views == kKeysRecord && !record_view) continue;
    return &r;
  }
  return nullptr;
}

int32_t menu_key_scale(int32_t key, int32_t current) {
  // A key code of 401 gives (2005 - 2000) * 2 = 10 per cent, and each code after it 10 more.
  if (key >= kKeyShiftF1 && key <= kKeyShiftF9) return (key * 5 - 2000) * 2;
  switch (key) {
    case kKeyShiftF10: return 100;
    case kKeyShiftF11: return current / 2 < kScaleMin ? kScaleMin : current / 2;
    // Compared with half the maximum before doubling, so the result cannot pass the maximum.
    case kKeyShiftCtrlF11: return current > kScaleMax / 2 ? kScaleMax : current * 2;
    default: return -1;
  }
}

// Gives 1 to press the search view's button, 2 to switch to the search view, 0 to leave the key
// alone. The search view itself needs neither the right nor a table.
int menu_key_f4_action(int32_t view_kind, uint32_t mask, bool has_table) {
  if (view_kind == kSearchKind) return 1;
  return (mask & kMaskSearch) && has_table ? 2 : 0;
}

// The caller clears *claimed beforehand, as it is only ever set here. It is set before the action
// runs, so a key whose action fails still counts as used.
Err dbwin_menu_keys(DocumentWindow* w, int32_t key, int* claimed) {
  if (!w) return Err();
  const int32_t scale = menu_key_scale(key, w->zoom);
  if (scale > 0) {
    *claimed = 1;
    return set_scale(w, scale);
  }
  const bool has_table = w->view != nullptr;
  switch (key) {
    case kKeyF3:
      *claimed = 1;
      return appmenu_save_entry(w, false);
    case kKeyF4:
      switch (menu_key_f4_action(w->view_kind, mask_of(w), has_table)) {
        case 1: *claimed = 1; return dbwin_press_button(w, 1, 0);
        case 2: *claimed = 1; return dbwin_switch_show(w, kSearchKind);
        default: return Err();
      }
    case kKeyF6:
      if (!(mask_of(w) & kMaskSort) || !has_table) return Err();
      *claimed = 1;
      return dbwin_switch_show(w, kSortKind);
    default:
      break;
  }
  const MenuKeyRow* row = menu_key_row(key, w->view_kind);
  if (!row) return Err();
  *claimed = 1;
  // A row with a command name runs that command, and its menu number is not read.
  if (row->command) return appmenu_run_by_name(w, row->command);
  const Err e = open_at_pointer(w, row->menu);
  return e.is_error() ? e : Err();  // a menu that opens nothing is no failure
}

// The "Fields" menu is tested first and wins over the parent entry. Otherwise the token is "hm"
// and the entry's name: "Goto" gives "hmGoto", and a null entry just "hm".
std::string menu_help_token(const char* current_menu, const char* parent_entry, const char* entry) {
  if (current_menu && std::strcmp(current_menu, "Fields") == 0) return "hmfmenu";
  if (parent_entry && (std::strcmp(parent_entry, "SaveCSV") == 0 || std::strcmp(parent_entry, "SaveTSV") == 0))
    return "hsaveM";
  return std::string("hm") + (entry ? entry : "");
}
