/*
 * Shows one message box at a time and runs one of three callbacks for the choice made in it. All
 * state is in g_box: dbox_vshow fills it, box_handler turns clicks, keys and the handler's removal
 * into choices, and choose runs the callback and closes the box unless it is to be kept. Callbacks
 * may open another box or menu, so the order in which window, token and busy change matters.
 * dbox_ask wraps this in a poll loop and returns the answer as a number.
 */
#include "desktop/widgets/message_box.h"

#include <algorithm>
#include <cstdio>

#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace {

struct Box {
  WindowHandle window = 0;
  int32_t token = 0;  // the menu token of the box's opening
  DboxProc procs[3] = {};
  void* handle = nullptr;
  bool busy = false;  // a choice is running
  // Icon of choices 0 to 2, then the message icon; -1 for none.
  int32_t choice_icon[4] = {};
  int32_t icon_choice[5] = {};  // for icons 1 to 4
};
Box g_box;

// A definition with fewer than five icons has no button for choice 2, so its message is icon 3
// instead of icon 4.
void choose_maps(int32_t icons) {
  if (icons < 5) {
    const int32_t ci[4] = {2, 1, -1, 3}, ic[5] = {-1, 1, 0, -1, -1};
    std::copy(ci, ci + 4, g_box.choice_icon);
    std::copy(ic, ic + 5, g_box.icon_choice);
  } else {
    const int32_t ci[4] = {1, 3, 2, 4}, ic[5] = {-1, 0, 2, 1, -1};
    std::copy(ci, ci + 4, g_box.choice_icon);
    std::copy(ic, ic + 5, g_box.icon_choice);
  }
}

int32_t choice_of_icon(int32_t icon) { return icon >= 1 && icon <= 4 ? g_box.icon_choice[icon] : -1; }

Err box_handler(WimpEvent* e, void* handle, int* claimed);

// A box whose window was closed by other means (a click elsewhere closes
// a menu dialogue) goes at the next turn of the poll: the close names it,
// and a due idle procedure deletes it, so that nothing polls meanwhile (a
// claim of null events would keep the processor busy while the question
// waits for its answer).
bool g_delete_due = false;
Err delete_closed_box(void*, uint32_t*);

void note_closed_window(WindowHandle handle) {
  // The g_delete_due test keeps a second close from claiming the idle procedure twice.
  if (!g_box.window || handle != g_box.window || g_delete_due) return;
  if (!wind_idle_claim(delete_closed_box, &g_box, clock_tick_ms())) g_delete_due = true;
}

Err delete_box() {
  const WindowHandle w = g_box.window;
  if (g_delete_due) {
    g_delete_due = false;
    wind_idle_release(delete_closed_box, &g_box).ignore();
  }
  if (!w) return Err();
  // Cleared before the handler goes: the farewell call can run a callback and come back here
  // through dbox_close, which must then find nothing to delete. `w` keeps the old window even if
  // that callback opens a new box.
  g_box.window = 0;
  // The farewell call makes the cancel choice, unless a choice is running.
  Err removed = wind_deregister_event_handler(0, box_handler, &g_box);
  Err deleted = wind_delete_window(w);
  return deleted ? deleted : removed;
}

Err choose(int index, int32_t keep) {
  // Stops a second choice while a callback runs, including the cancel choice made when that
  // callback closes the box.
  if (g_box.busy) return Err();
  const int32_t token = g_box.token;
  const uint32_t opened = wimp_menus_opened();
  if (g_box.window) wimp_get_icon_text(g_box.window, -1);  // what was typed, into the icons
  Err result;
  // A missing callback still closes the box. The callback may change `keep`; a value of 1 or an
  // error leaves the box open.
  if (DboxProc proc = g_box.procs[index]) {
    g_box.busy = true;
    result = proc(g_box.handle, &keep);
  }
  // The callback opened another box or menu: that one stands; this box is
  // left to it.
  if (g_box.token != token || wimp_menus_opened() != opened) return result;
  if (!result && keep != 1) {
    Err closed = dbox_close();
    if (closed) result = closed;
  }
  // Cleared only after the close, whose farewell call would otherwise run the cancel callback as
  // well.
  g_box.busy = false;
  return result;
}

// Looks at the window again, because it may have been reopened since the close was noted; the
// claim is then simply dropped.
Err delete_closed_box(void*, uint32_t*) {
  WindowState s;
  if (g_box.window && !wimp_get_window_state(g_box.window, &s) && !(s.flags & wimp::kWindowOpen)) return delete_box();
  g_delete_due = false;
  return wind_idle_release(delete_closed_box, &g_box);
}

Err box_handler(WimpEvent* e, void*, int* claimed) {
  switch (e->word[0]) {
    case wimp::kRemoved:
      // Choice 2 even when the box has no button for it, so in the small layout its callback runs
      // only on removal.
      return choose(2, 0);
    case wimp::kMouseClick: {
      if (!g_box.window || e->word[4] != g_box.window) return Err();
      const int32_t choice = choice_of_icon(e->word[5]);
      if (choice < 0) return Err();
      *claimed = 1;
      // Adjust is button 1 and so asks to keep the box; Select, 4, gives 0.
      return choose(choice, e->word[3] & 1);
    }
    case wimp::kKeyPressed: {
      const int32_t key = e->word[7];
      int choice = key == 13 ? 0 : key == 27 ? 2 : -1;
      if (choice < 0 || !g_box.window) return Err();
      // Escape in a box without a button for choice 2 counts as choice 1.
      if (choice == 2 && g_box.choice_icon[2] < 0) choice = 1;
      const int32_t icon = g_box.choice_icon[choice];
      if (icon < 0) return Err();
      *claimed = 1;
      wimp_set_icon_selected(g_box.window, icon, true).ignore();
      return choose(choice, 0);
    }
    default:
      return Err();
  }
}

// The message icon's buffer in the definition, and its size.
char* message_buffer(const uint8_t* definition, int32_t icon, size_t* size) {
  *size = 0;
  if (icon < 0 || icon >= wimp::icon_count(definition)) return nullptr;
  const uint8_t* b = wimp::icon(definition, icon);
  if (!(wimp::uword(b, wimp::kIconFlags) & wimp::kIconIndirected)) return nullptr;
  size_t room = 0;
  char* buffer = addr32_resolve(get_le32(b + wimp::kIconData), &room);
  // The smaller of the real room and the size the icon declares, so that text overruns neither.
  if (buffer) *size = std::min<size_t>(room, get_le32(b + wimp::kIconData + 8));
  return buffer;
}

Err position(WindowHandle w, int32_t* x, int32_t* y) {
  const uint8_t* def = window_definition(w);
  const int32_t width = wimp::word(def, 8) - wimp::word(def, 0), height = wimp::word(def, 12) - wimp::word(def, 4);
  // `y` becomes the top edge: a 300 high box on a 1024 high screen gets (1024 + 132 + 300) / 2 =
  // 728.
  if (*x == kDboxCentred) {
    *x = (screen_width_os() - width) / 2;
    *y = (screen_height_os() + 132 + height) / 2;
  } else if (*x == kDboxAtPointer) {
    WindowState s;
    QB_TRY(wimp_get_window_state(w, &s));
    int32_t pointer[5];
    QB_TRY(wimp_get_pointer_info(pointer));
    int32_t cx = s.scroll_x + width / 2, cy = s.scroll_y - height / 2;
    // In this mode `y` comes in as an icon number, and that icon's middle goes under the pointer;
    // out of range, the middle of the visible area does. Other values of `x` leave both
    // coordinates as given.
    if (*y >= 0 && *y < wimp::icon_count(def)) {
      const uint8_t* b = wimp::icon(def, *y);
      cx = (wimp::word(b, 0) + wimp::word(b, 8)) / 2;
      cy = (wimp::word(b, 4) + wimp::word(b, 12)) / 2;
    }
    *x = pointer[0] - cx + s.scroll_x;
    *y = pointer[1] - cy + s.scroll_y;
  }
  return Err();
}

// The answers are numbered from 1, because dbox_ask polls for as long as the word is 0.
Err answer_0(void* handle, int32_t* keep) {
  *static_cast<int*>(handle) = 1;
  *keep = 0;
  return Err();
}
Err answer_1(void* handle, int32_t* keep) {
  *static_cast<int*>(handle) = 2;
  *keep = 0;
  return Err();
}
Err answer_2(void* handle, int32_t* keep) {
  *static_cast<int*>(handle) = 3;
  *keep = 0;
  return Err();
}

}  // namespace

Err dbox_vshow(int32_t x, int32_t y, uint8_t* definition, const char* token, DboxProc proc0, DboxProc proc1,
               DboxProc proc2, void* handle, va_list args) {
  // An error from closing the old box is reported, not returned, so the new box still appears.
  if (g_box.window) {
    Err e = dbox_close();
    if (e.is_error()) report_error_box(e).ignore();
  }
  // A callback that opens this box has left busy set, and the new box would then take no choices.
  g_box.busy = false;
  const int32_t icons = wimp::icon_count(definition);
  choose_maps(icons);
  size_t size = 0;
  char* message = message_buffer(definition, g_box.choice_icon[3], &size);
  WindowHandle w = 0;
  QB_TRY(wimp_create_window(definition, &w));
  if (Err e = wind_register_event_handler(0, nullptr, nullptr, box_handler, &g_box)) {
    wimp_delete_window(w).ignore();
    return e;
  }
  g_box.window = w;
  static const bool watching = (window_on_close(note_closed_window), true);
  (void)watching;
  g_box.procs[0] = proc0;
  g_box.procs[1] = proc1;
  g_box.procs[2] = proc2;
  g_box.handle = handle;
  // The looked-up message is the format string, so the arguments must match its conversions.
  // Without a token the definition's own text stays.
  if (token && message && size > 0) {
    // Cut to the message icon's buffer, always terminated.
    std::vsnprintf(message, size, msgs_lookup(token), args);
    wimp_set_icon_state(w, g_box.choice_icon[3], 0, 0).ignore();  // shows the new text
  }
  QB_TRY(position(w, &x, &y));
  return shell_services().app_bump_change_count(w, x, y, &g_box.token);
}

Err dbox_show(int32_t x, int32_t y, uint8_t* definition, const char* token, DboxProc proc0, DboxProc proc1,
              DboxProc proc2, void* handle, ...) {
  va_list args;
  va_start(args, handle);
  Err e = dbox_vshow(x, y, definition, token, proc0, proc1, proc2, handle, args);
  va_end(args);
  return e;
}

Err dbox_ask(int32_t x, int32_t y, uint8_t* definition, const char* token, int* result, ...) {
  int answer = 0;
  va_list args;
  va_start(args, result);
  Err e = dbox_vshow(x, y, definition, token, answer_0, answer_1, answer_2, &answer, args);
  va_end(args);
  // Closing the box by other means ends the loop too, as the cancel choice stores 3.
  while (!e && answer == 0) {
    WimpEvent event;
    e = wind_poll(1, &event);
  }
  // The box must not outlive the answer word it writes into.
  if (answer == 0 && g_box.handle == &answer) {
    g_box.procs[0] = g_box.procs[1] = g_box.procs[2] = nullptr;
    dbox_close().ignore();
  }
  *result = answer;
  return e;
}

Err dbox_close() {
  Err closed;
  // The menu is closed only if it is this box. The deletion follows, and also drops any idle claim
  // made when the window closed.
  if (g_box.window && wimp_current_menu() == static_cast<uint32_t>(g_box.window))
    closed = shell_services().app_close_menu();
  g_box.token = 0;
  Err deleted = delete_box();
  return closed ? closed : deleted;
}

WindowHandle dbox_window() { return g_box.window; }
