/*
 * Keeps one box at a time on a document window's scale, with all of its state in g_zoom. Opening
 * it closes the box before, copies the template, creates the window and registers zoom_box_event,
 * which then works on that same state. Arrow clicks change just the text in the box; Scale and
 * Return go through apply, which hands zoombox_apply the box with apply_scale as its callback.
 */
#include "shell/dialogues/zoom_box.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/updown.h"
#include "shell/app/change_counter.h"
#include "shell/menus/command_names.h"
#include "shell/app/child_frames.h"
#include "shell/menus/menu_keys.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int32_t kZoomSelect = 4, kZoomAdjust = 1, kZoomReturn = 13, kZoomStep = 10, kZoomMost = 999;

// The one box of the run and the window whose scale it sets (with the
// handle it had, since a later window may take a closed one's address).
struct ZoomState {
  std::vector<uint8_t> block;
  WindowHandle window = 0;
  DocumentWindow* owner = nullptr;
  WindowHandle owner_handle = 0;
  int32_t scale = 100;
  ZoomBox box;
};
ZoomState g_zoom;

DocumentWindow* zoom_owner() {
  // dbwin_is_window comes first, so the handle is not read through a pointer to a window that has
  // closed.
  DocumentWindow* w = g_zoom.owner;
  return w && dbwin_is_window(w) && w->handle == g_zoom.owner_handle ? w : nullptr;
}

Err apply_scale(void*) {
  DocumentWindow* w = zoom_owner();
  return w ? menu_keys_set_scale(w, g_zoom.scale) : Err();
}

// The scale typed, held to 1..999 (text that is no number: the window's).
int32_t typed_scale() {
  const char* text = wimp_get_icon_text(g_zoom.window, kZoomBoxScale);
  char* end = nullptr;
  const long v = text ? std::strtol(text, &end, 10) : 0;
  // strtol leaves end at the start when it finds no digits, which tells such text from a typed 0;
  // a 0 goes on to be held to 1.
  if (!text || end == text) return g_zoom.scale;
  return static_cast<int32_t>(std::clamp<long>(v, 1, kZoomMost));
}

Err apply(bool close) {
  g_zoom.box.window = g_zoom.window;
  QB_TRY(zoombox_apply(&g_zoom.box, 0));
  return close ? app_close_box_window(&g_zoom.window, true) : Err();
}

}  // namespace

WindowHandle zoom_box_window() { return g_zoom.window; }

Err zoom_box_open(DocumentWindow* owner, SubmenuRecord* record) {
  QB_TRY(app_close_box_window(&g_zoom.window, false));
  g_zoom.owner = owner;
  g_zoom.owner_handle = owner ? owner->handle : 0;
  // A window without a usable zoom, or no window, starts at 100.
  g_zoom.scale = owner && owner->zoom > 0 ? std::clamp(owner->zoom, 1, kZoomMost) : 100;
  // The box keeps the address of g_zoom.scale, so the scale must outlive it; its window stays 0
  // until apply fills it in.
  g_zoom.box = ZoomBox{0, &g_zoom.scale, kZoomMost, apply_scale, nullptr};
  const uint8_t* stored = template_find_block("magnifier");
  if (!stored) return err_make(0x81A07, "NoTemp", "magnifier");
  g_zoom.block.assign(wimp::window_size(wimp::icon_count(stored)), 0);
  QB_TRY(template_copy(g_zoom.block.data(), g_zoom.block.size(), stored));
  WindowHandle window = 0;
  QB_TRY(wimp_create_window(g_zoom.block.data(), &window));
  // Stored before the steps that can fail, so that the error path below can close the window.
  g_zoom.window = window;
  Err e = wind_register_event_handler(window, nullptr, nullptr, zoom_box_event, nullptr);
  if (!e) e = window_set_icon_text(window, kZoomBoxScale, std::to_string(g_zoom.scale).c_str());
  if (e) {
    app_close_box_window(&g_zoom.window, false).ignore();
    return e;
  }
  if (record) record->window = window;
  return Err();
}

Err zoom_box_open_entry(void*, const int32_t*, void* handle, SubmenuRecord* record) {
  return zoom_box_open(box_owner_window(handle), record);
}

Err zoom_box_event(WimpEvent* event, void*, int* claimed) {
  const WindowHandle window = g_zoom.window;
  if (!window) return Err();
  switch (event->reason()) {
    case wimp::kMouseClick: {
      const int32_t buttons = event->word[3], icon = event->word[5];
      if (buttons != kZoomSelect && buttons != kZoomAdjust) return Err();
      if (icon == kZoomBoxApply) {
        *claimed = 1;
        // Select applies and closes the box; Adjust applies and leaves it open.
        return apply(buttons == kZoomSelect);
      }
      if (icon != kZoomBoxUp && icon != kZoomBoxDown) return Err();
      *claimed = 1;
      // Adjust steps the other way.
      const int32_t step = (icon == kZoomBoxUp) == (buttons == kZoomSelect) ? kZoomStep : -kZoomStep;
      // Steps from the text as it stands, not from the window's scale: 995 and Up give 999, then
      // Down gives 989.
      const int32_t scale = std::clamp(typed_scale() + step, 1, kZoomMost);
      return window_set_icon_text(window, kZoomBoxScale, std::to_string(scale).c_str());
    }
    case wimp::kKeyPressed:
      if (event->word[7] != kZoomReturn) return Err();
      *claimed = 1;
      return apply(true);
    default:
      return Err();
  }
}

Err zoom_box_attach_entry() {
  // Again after the menus were loaded anew: a fresh record.
  const int32_t entry = command_name_find("Zoom");
  // An entry that already has its dialogue is left alone, so a repeated call makes no second
  // record.
  if (entry < 0 || menu_kind(entry) == kMenuDialogue) return Err();
  uint32_t record = 0;
  QB_TRY(submenu_new_record(nullptr, zoom_box_open_entry, &record));
  menu_set_kind4(entry, record);
  return Err();
}

}  // namespace qb::shell
