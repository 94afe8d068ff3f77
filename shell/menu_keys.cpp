#include "shell/menu_keys.h"

#include "catalogue/layout_entry.h"
#include "dbwindows/document_window.h"
#include "dbwindows/open_window.h"
#include "dbwindows/query_windows.h"
#include "dbwindows/record_status.h"
#include "dbwindows/view_state.h"
#include "dbwindows/window_titles.h"
#include "shell/save_box.h"

namespace {

constexpr int32_t kSearchKind = 5, kSortKind = 4;

uint32_t mask_of(const DocumentWindow* w) {
  const DocumentViewData* d = w->view;
  return d && d->default_entry ? cat_layout_mask(d->default_entry) : kLayoutAllRights;
}

// The window shows the new scale: its work area fitted to the page again.
Err set_scale(DocumentWindow* w, int32_t scale) {
  if (scale == w->zoom) return Err();
  w->zoom = w->zoom_active = scale;
  w->scale = double(scale) / 100.0 / 400.0;
  if (w->handle) QB_TRY(dbwin_fit(w, w->page_box));
  return dbwin_title(w);
}

}  // namespace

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
      return Err();
  }
}
