/*
 * Translates host messages into the emulation's own calls and events, for whichever receiver got
 * them. Each function accepts a null window and then does nothing, so receivers need not check
 * first.
 */
#include "desktop/classes/message_map.h"

#include "desktop/core/caret.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/pointer.h"
#include "desktop/core/transfer.h"
#include "desktop/core/window_object.h"
#include "host/base/error.h"
#include "host/services/upcalls.h"

void message_mouse(WindowObject* o, HostWindowReceiver::Mouse message, uint32_t keys, int32_t x, int32_t y) {
  if (!o) return;
  using M = HostWindowReceiver::Mouse;
  window_column_pointer(o, message, keys, x);
  const int32_t point[2] = {x, y};
  // Presses go with icon -1 and the point, unlike a control's click, which names its icon and has
  // no point. Any message not listed counts as a move.
  switch (message) {
    case M::kLeftDown: window_mouse_event(o, -1, 1024, keys, point); break;
    case M::kLeftDouble: window_mouse_event(o, -1, 4, keys, point); break;
    case M::kRightDown: window_mouse_event(o, -1, 256, keys, point); break;
    case M::kRightDouble: window_mouse_event(o, -1, 1, keys, point); break;
    default: window_mouse_move(o, keys, x, y); break;
  }
}

bool message_character(WindowObject* o, int32_t code) {
  if (!o) return false;
  // Stays 0 unless a handler claims the key, so an unclaimed one is reported as not handled.
  int claimed = 0;
  wimp_post_key(code, &claimed, o->handle);
  return claimed != 0;
}

bool message_refused_character(WindowObject* o, uint32_t code) {
  if (!o) return false;
  // Latin-1 is all a stored text can hold: the character is refused where
  // it was typed, and the person told why nothing appeared.
  report_error_box(err_make(1, "TypeLatin1", static_cast<unsigned>(code))).ignore();
  return true;
}

void message_focus(WindowObject* o, bool gained) {
  if (!o) return;
  if (gained)
    window_caret_enable(o);
  else
    window_caret_disable(o);
}

// Only asks: the window stays open unless the handler of the event closes it.
void message_close(WindowObject* o) {
  if (!o) return;
  WimpEvent e;
  e.word[0] = wimp::kCloseWindow;
  e.word[1] = o->handle;
  wimp_dispatch_event(&e);
}

void message_drop(WindowObject* o, const HostDrop& drop) {
  if (o) wimp_drop_files(o, drop);
}
