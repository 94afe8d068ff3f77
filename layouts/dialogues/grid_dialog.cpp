/*
 * Runs a dialogue for editing a layout's grid. griddlg_open() allocates a record, fills its window
 * from the given grid and registers griddlg_event() with the record as handle; from then on events
 * drive the dialogue, and the record lives until the removal event deletes it. Stepping changes
 * just the text in the icons. apply() reads that text back, offers the result to the caller's
 * callback and stores it in the record once the callback has accepted it.
 */
#include "layouts/dialogues/grid_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "desktop/core/handlers.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "layouts/designer/length_text.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

constexpr int32_t kMinSpacing = 10, kMaxSpacing = 1999999999, kMaxDivisions = 999;
constexpr int32_t kMenuButton = 2, kKeyReturn = 13, kHelpRequest = 0x502;

struct GridDialogue {
  // The last accepted grid: what show() displays and what grid_from_dialogue() is given as the old
  // values.
  int32_t grid[kGridWords] = {};
  WindowHandle window = 0;
  // Set when griddlg_open() created the window itself; close() deletes the window in that case and
  // otherwise leaves it to the caller.
  bool own_window = false;
  GridDialogueCallback callback = nullptr;
  void* handle = nullptr;
};

bool adjust(int32_t buttons) { return buttons == 1 || buttons == 256; }

Err show_mm(WindowHandle w, int icon, int32_t millipoints) {
  return wimp_set_icon_textf(w, icon, "%gmm", std::round(millipoints / kMillipointsPerMm * 100) / 100);
}

// Null text, or text without a leading number, gives 0; otherwise the number is clamped to 0-999
// while still a long, so the cast cannot overflow: "1500" gives 999 and "-4" gives 0.
int32_t read_int(WindowHandle w, int icon) {
  const char* text = wimp_get_icon_text(w, icon);
  if (!text) return 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return end == text ? 0 : int32_t(std::clamp<long>(v, 0, kMaxDivisions));
}

Err show(GridDialogue* d) {
  QB_TRY(show_mm(d->window, kGdXSpacing, d->grid[kGridSpacingX]));
  QB_TRY(show_mm(d->window, kGdYSpacing, d->grid[kGridSpacingY]));
  QB_TRY(wimp_set_icon_int(d->window, kGdXDivisions, d->grid[kGridDivisionsX]));
  QB_TRY(wimp_set_icon_int(d->window, kGdYDivisions, d->grid[kGridDivisionsY]));
  QB_TRY(wimp_set_icon_selected(d->window, kGdShow, d->grid[kGridShow] != 0));
  return wimp_set_icon_selected(d->window, kGdLock, d->grid[kGridLock] != 0);
}

// "Show" and "Lock" are option icons: a click toggles them by itself.
bool selected(WindowHandle w, int icon) { return wimp_icon_is_selected(w, icon); }

Err close(GridDialogue* d) {
  Err e = shell_services().app_close_menu();
  if (!d->own_window) return e;
  Err del = wind_delete_window(d->window);  // the record goes with the handler's removal
  return e ? e : del;
}

Err apply(GridDialogue* d, bool close_after) {
  int32_t out[kGridWords];
  const WindowHandle w = d->window;
  grid_from_dialogue(d->grid, selected(w, kGdShow), selected(w, kGdLock),
                     griddlg_parse_mm(wimp_get_icon_text(w, kGdXSpacing)), read_int(w, kGdXDivisions),
                     griddlg_parse_mm(wimp_get_icon_text(w, kGdYSpacing)), read_int(w, kGdYDivisions), out);
  // An error from the callback returns here, with the window still open and d->grid holding the
  // old values.
  if (d->callback) QB_TRY(d->callback(d->handle, out));
  std::copy(out, out + kGridWords, d->grid);
  if (close_after) return close(d);
  return show(d);
}

// The arrows after a value icon step it by one (a millimetre, a division).
Err step(GridDialogue* d, int value_icon, int delta) {
  const WindowHandle w = d->window;
  if (value_icon == kGdXSpacing || value_icon == kGdYSpacing) {
    int32_t mp = griddlg_parse_mm(wimp_get_icon_text(w, value_icon));
    // Rounds to a whole millimetre before stepping, so "12.4mm" with "+" gives 13mm; text that
    // does not parse counts as 0 and steps up to 1mm. The result is held between the spacing
    // limits.
    const int64_t mm = std::llround(mp / kMillipointsPerMm) + delta;
    mp = int32_t(std::clamp<int64_t>(std::llround(double(std::max<int64_t>(mm, 0)) * kMillipointsPerMm),
                                     kMinSpacing, kMaxSpacing));
    return show_mm(w, value_icon, mp);
  }
  return wimp_set_icon_int(w, value_icon, std::clamp(read_int(w, value_icon) + delta, 1, kMaxDivisions));
}

Err click(GridDialogue* d, int icon, int32_t buttons) {
  switch (icon) {
    case kGdCancel: return close(d);
    case kGdOk: return apply(d, !adjust(buttons));
    // The arrows sit one icon below and above their value, so icon 8 steps icon 9 down and icon 10
    // steps it up; Adjust reverses the direction.
    case kGdXSpacing - 1: case kGdXDivisions - 1: case kGdYSpacing - 1: case kGdYDivisions - 1:
      return step(d, icon + 1, adjust(buttons) ? 1 : -1);
    case kGdXSpacing + 1: case kGdXDivisions + 1: case kGdYSpacing + 1: case kGdYDivisions + 1:
      return step(d, icon - 1, adjust(buttons) ? -1 : 1);
    default: return Err();
  }
}

}  // namespace

int32_t griddlg_parse_mm(const char* text) {
  double length = 0;
  if (!length_text_parse(text, &length) || length <= 0) return 0;
  const double mp = std::floor(length + 0.5);
  // Compared as a double before the cast, so a huge length becomes kMaxSpacing without overflowing
  // int32; a positive length under 10 millipoints becomes 10.
  return mp >= kMaxSpacing ? kMaxSpacing : std::max(int32_t(mp), kMinSpacing);
}

Err griddlg_event(WimpEvent* event, void* handle, int* claimed) {
  auto* d = static_cast<GridDialogue*>(handle);
  if (!d) return Err();
  switch (event->reason()) {
    case wimp::kRemoved:
      delete d;
      return Err();
    case wimp::kMouseClick:
      if (event->word[4] != int32_t(d->window) || event->word[3] == kMenuButton) return Err();
      *claimed = 1;
      return click(d, event->word[5], event->word[3]);
    case wimp::kKeyPressed:
      if (event->word[1] != int32_t(d->window) || event->word[7] != kKeyReturn) return Err();
      *claimed = 1;
      return apply(d, true);
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded:
      // Help has no text here ("hgrid" prefix): claimed, nothing shown.
      if (event->data()[wimp::kMsgAction] == kHelpRequest) *claimed = 1;
      return Err();
    default: return Err();
  }
}

Err griddlg_open(const int32_t* grid, WindowHandle window, GridDialogueCallback callback, void* handle,
                 WindowHandle* out) {
  if (out) *out = 0;
  auto* d = new (std::nothrow) GridDialogue;
  if (!d) return err_make(0, "flex2");
  grid_init(d->grid, grid);
  d->callback = callback;
  d->handle = handle;
  Err e;
  if (!window) {
    uint8_t* definition = template_find_block("GridBox");
    if (!definition) e = err_make(1, "ErrListTempl", "GridBox");
    if (!e) e = wimp_create_window(definition, &window);
    d->own_window = !e;
  }
  d->window = window;
  if (!e) e = show(d);
  // Registered last, so that up to here a failure leaves the record to this function, which
  // deletes it below without a removal event doing so as well.
  if (!e) e = wind_register_event_handler(window, nullptr, nullptr, griddlg_event, d);
  if (e) {
    if (d->own_window) wind_delete_window(window).ignore();
    delete d;
    return e;
  }
  if (d->own_window) {
    WindowState st;
    if (wimp_get_window_state(window, &st).ok()) {
      // Opens the window at the position it already has; -1 puts it in front of the other windows.
      WindowOpen open{window, {st.visible[0], st.visible[1], st.visible[2], st.visible[3]}, 0, 0, -1};
      wimp_open_window(&open).ignore();
    }
  }
  if (out) *out = window;
  return Err();
}

}  // namespace qb::layouts
