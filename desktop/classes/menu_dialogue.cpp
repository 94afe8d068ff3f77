#include "desktop/classes/menu_dialogue.h"

#include <cstring>

#include "desktop/classes/colour_dialogue.h"
#include "desktop/classes/template_dialogue.h"
#include "desktop/core/caret.h"
#include "desktop/core/pointer.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "desktop/core/window_place.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "platform/host_window.h"

namespace {

WindowHandle g_current = 0;   // the menu dialogue's window
bool g_frame_disabled = false;

void forget_deleted(WindowHandle h) {
  if (h == g_current) menu_dialogue_close(false);
}

// The box takes the keyboard, as the only part of the program that can
// take input while it is open: it becomes the active window, and the caret
// goes to the end of its first writable icon that is not shaded, so that
// what is typed and Return go to the box at once (the Zoom box's scale:
// F11, a number and Return).
void take_keyboard(WindowObject* o) {
  if (HostWindow* host = o->host()) host->activate();
  constexpr uint32_t kWritableButtons = 0xEu << wimp::kIconButtonShift;  // types 14 and 15
  int32_t icons[2] = {-1, -1};
  if (window_which_icons(o, kWritableButtons | wimp::kIconShaded, kWritableButtons, icons, 2) == 0 || icons[0] < 0)
    return;
  const char* text = wimp_get_icon_text(o->handle, icons[0]);
  const int32_t length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
  wimp_set_caret_position(o->handle, icons[0], 0, 0, -1, length).ignore();
}

}  // namespace

Err menu_dialogue_open(WindowObject* o, int32_t x, int32_t y) {
  static const bool hooked = (window_on_delete(forget_deleted), true);
  (void)hooked;
  if (!o) return err_make(1, "BadHandle");
  if (o->handle == colour_picker_window()) return colour_picker_run();
  pointer_end_auto_repeat();
  menu_dialogue_close(true);
  if (x == 0 && y == 0)
    QB_TRY(wimp_open_window_at(o->handle, kPlaceScreenCentre));
  else
    QB_TRY(shell_services().window_open_at_point(o->handle, x, y));
  if (!g_frame_disabled) {
    shell_services().mainframe_enable(false);
    g_frame_disabled = true;
  }
  g_current = o->handle;
  take_keyboard(o);
  return Err();
}

void menu_dialogue_close(bool close) {
  if (!g_current) return;
  const WindowHandle h = g_current;
  g_current = 0;
  if (g_frame_disabled) {
    shell_services().mainframe_enable(true);
    g_frame_disabled = false;
  }
  if (close && window_lookup(h)) wimp_close_window(h).ignore();
}

void menu_dialogue_end() {
  if (WindowObject* o = menu_dialogue_current()) templdlg_end_modal(o);
}

WindowObject* menu_dialogue_current() { return g_current ? window_lookup(g_current) : nullptr; }
