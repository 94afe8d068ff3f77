/*
 * Finds a window by its handle, edits the definition block its object holds, then shows the change
 * through the dialogue's control for that icon or by asking for a redraw. The definition is the
 * shared state: setters write its words first and refresh afterwards, while the text and option
 * readers first take in what the user typed or ticked, since a control can be newer than the
 * block. An unknown handle gives BadHandle or an empty answer; an icon number out of range is
 * passed over without an error. Title, focus, pointer and colour calls go on to the host window,
 * pointer state or renderer.
 */
#include "desktop/core/wimp_calls.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "desktop/classes/editor_window.h"
#include "desktop/classes/template_dialogue.h"
#include "desktop/classes/view.h"
#include "desktop/core/coords.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/icon_data.h"
#include "desktop/core/icon_plot.h"
#include "desktop/core/pointer.h"
#include "desktop/core/redraw.h"
#include "desktop/core/render_hooks.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/window_object.h"
#include "host/base/addr32.h"
#include "platform/window_system.h"

namespace {

Err bad_handle() { return err_make(1, "BadHandle"); }

// Null covers both a missing window and a number outside 0 to count - 1, so callers need one test.
// A deleted icon below the count still has its block and is returned like the others.
uint8_t* icon_block(WindowObject* o, int32_t icon) {
  if (!o || icon < 0 || icon >= o->icon_count()) return nullptr;
  return wimp::icon(o->def(), icon);
}

// Shows an icon anew: its control, or its box when the emulation draws it.
void refresh_icon(WindowObject* o, int32_t icon) {
  // Once the dialogue is initialised its controls show the icons, so the control is refreshed.
  // Before that, or in other kinds of window, the icon's box is redrawn, and only while the window
  // is open.
  if (TemplateDialogue* d = template_dialogue(o); d && d->initialised) {
    templdlg_refresh_icon(o, icon);
    return;
  }
  if (!(o->flags() & wimp::kWindowOpen)) return;
  const uint8_t* b = wimp::icon(o->def(), icon);
  const int32_t box[4] = {wimp::word(b, 0), wimp::word(b, 4), wimp::word(b, 8), wimp::word(b, 12)};
  wimp_force_redraw(o->handle, box).ignore();
}

}  // namespace

Err wimp_open_window_nested(WindowOpen* open, WindowHandle parent) {
  // The parent is passed through a global that wimp_open_window reads. It goes back to 0 whether
  // or not the open succeeds, or the next window opened would become a pane of this parent too.
  wimp_set_pending_pane_parent(parent);
  Err e = wimp_open_window(open);
  wimp_set_pending_pane_parent(0);
  return e;
}

Err wimp_set_focus_window(WindowHandle handle) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  window_focus(o);
  return Err();
}

Err wimp_add_icon_def(WindowHandle handle, const uint8_t* icon, int32_t* icon_out) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  return window_add_icon_block(o, icon, icon_out);
}

Err wimp_delete_icon(WindowHandle handle, int32_t icon) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  return window_delete_icon_block(o, icon);
}

Err wimp_plot_icon(const uint8_t* icon) {
  // Outside a redraw pass there is no window to plot in, and the call succeeds without drawing.
  WindowObject* o = redraw_pass_window();
  return o ? icon_plot(o, icon) : Err();
}

Err wimp_which_icon(WindowHandle handle, uint32_t mask, uint32_t value, int32_t* out, size_t max) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  window_which_icons(o, mask, value, out, max);
  return Err();
}

Err wimp_set_icon_state(WindowHandle handle, int32_t icon, uint32_t eor, uint32_t clear) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  uint8_t* b = icon_block(o, icon);
  if (!b) return Err();
  // Clearing comes before the XOR, so a bit given in both words ends up set whatever it was. With
  // clear and eor both 1 << 21 the icon becomes selected; with eor alone the bit toggles; with
  // clear alone it goes off.
  put_le32(b + wimp::kIconFlags, (get_le32(b + wimp::kIconFlags) & ~clear) ^ eor);
  refresh_icon(o, icon);
  return Err();
}

Err wimp_resize_icon(WindowHandle handle, int32_t icon, const int32_t box[4]) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  uint8_t* b = icon_block(o, icon);
  if (!b) return Err();
  const int32_t old[4] = {wimp::word(b, 0), wimp::word(b, 4), wimp::word(b, 8), wimp::word(b, 12)};
  // An unchanged box ends the call here, which spares the window a full redraw.
  if (std::equal(old, old + 4, box)) return Err();
  for (size_t k = 0; k < 4; ++k) wimp::set_word(b, 4 * k, box[k]);
  if (TemplateDialogue* d = template_dialogue(o); d && d->initialised) templdlg_place_control(o, icon);
  // The whole window is drawn again: a box drawn in pieces over the old
  // and new areas left a pixel of its old edge behind.
  if (!(o->flags() & wimp::kWindowOpen)) return Err();
  return wimp_force_redraw(o->handle, nullptr);
}

Err wimp_get_icon_state(WindowHandle handle, int32_t icon, uint8_t* out) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  templdlg_read_option(o, icon);  // a check box the user clicked holds the state
  // For an icon number out of range the caller's buffer is left untouched although the call
  // succeeds.
  if (const uint8_t* b = icon_block(o, icon)) std::memcpy(out, b, wimp::kIconSize);
  return Err();
}

Err wimp_set_dialog_word(WindowHandle handle, int32_t word) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  o->dialog_word = word;
  return Err();
}

Err wimp_refresh_title(WindowHandle handle) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  window_set_title(o);
  return Err();
}

const char* wimp_window_title_text(WindowHandle handle) {
  WindowObject* o = window_lookup(handle);
  if (!o) return nullptr;
  return icon_text_or_copy(wimp::uword(o->def(), wimp::kTitleFlags), o->def() + wimp::kTitleData);
}

Err window_set_title_text(WindowHandle handle, const char* text) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  const uint32_t flags = wimp::uword(o->def(), wimp::kTitleFlags);
  if (!(flags & wimp::kIconIndirected)) return Err();
  size_t room = 0;
  char* buffer = const_cast<char*>(icon_text_pointer(flags, o->def() + wimp::kTitleData, &room));
  const size_t length = static_cast<size_t>(wimp::word(o->def(), wimp::kTitleData + 8));
  // The text is held to the smaller of the resolvable memory and the length word, and one byte of
  // that is kept for the terminator. With a length of 12, a text of 20 characters is stored as 11
  // and a zero.
  const size_t size = std::min(room, length);
  if (!buffer || size == 0) return Err();
  const size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  window_set_title(o);
  return Err();
}

// The formatted text is cut to 1023 characters here, before the icon's own buffer length cuts it
// again.
Err wimp_set_icon_textf(WindowHandle handle, int32_t icon, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // Bounded and always terminated, however long the arguments are.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return window_set_icon_text(handle, icon, buffer);
}

Err window_set_icon_text(WindowHandle handle, int32_t icon, const char* text) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  uint8_t* b = icon_block(o, icon);
  if (!b) return Err();
  const uint32_t flags = get_le32(b + wimp::kIconFlags);
  if (!(flags & wimp::kIconIndirected)) return Err();
  size_t room = 0;
  // The first data word is the text's address and the third its buffer length; addr32_resolve also
  // reports how much memory can be reached from that address.
  char* buffer = addr32_resolve(get_le32(b + wimp::kIconData), &room);
  const uint32_t length = get_le32(b + wimp::kIconData + 8);
  if (!buffer || length == 0) return Err();
  const size_t size = std::min<size_t>(room, length);
  const size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  refresh_icon(o, icon);
  return Err();
}

Err wimp_set_icon_int(WindowHandle handle, int32_t icon, int32_t value) {
  return wimp_set_icon_textf(handle, icon, "%d", value);
}

const char* wimp_get_icon_text(WindowHandle handle, int32_t icon) {
  WindowObject* o = window_lookup(handle);
  if (o) templdlg_read_texts(o, icon);  // what was typed into a control first
  const uint8_t* b = icon_block(o, icon);
  if (!b) return nullptr;
  return icon_text_or_copy(get_le32(b + wimp::kIconFlags), b + wimp::kIconData);
}

// Reads leading decimal digits, so "12 pt" gives 12. A missing text and one without a number both
// give 0, and callers can't tell these from a real 0.
int32_t wimp_get_icon_int(WindowHandle handle, int32_t icon) {
  const char* t = wimp_get_icon_text(handle, icon);
  return t ? static_cast<int32_t>(std::strtol(t, nullptr, 10)) : 0;
}

Err wimp_set_icon_flags_if_changed(WindowHandle handle, int32_t icon, uint32_t eor, uint32_t clear) {
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  const uint8_t* b = icon_block(o, icon);
  if (!b) return Err();
  const uint32_t flags = get_le32(b + wimp::kIconFlags);
  // Works out the new flags as wimp_set_icon_state would and stops if nothing changes, so setting
  // a state again causes no redraw.
  if (((flags & ~clear) ^ eor) == flags) return Err();
  return wimp_set_icon_state(handle, icon, eor, clear);
}

Err wimp_set_icon_selected(WindowHandle handle, int32_t icon, bool on) {
  // The bit is in the clear word both times and in eor only for on, which makes this a plain set
  // or reset instead of a toggle.
  return wimp_set_icon_flags_if_changed(handle, icon, on ? wimp::kIconSelected : 0, wimp::kIconSelected);
}

Err wimp_set_icon_shaded(WindowHandle handle, int32_t icon, bool on) {
  return wimp_set_icon_flags_if_changed(handle, icon, on ? wimp::kIconShaded : 0, wimp::kIconShaded);
}

bool wimp_icon_is_selected(WindowHandle handle, int32_t icon) {
  WindowObject* o = window_lookup(handle);
  if (o) templdlg_read_option(o, icon);
  const uint8_t* b = icon_block(o, icon);
  return b && (get_le32(b + wimp::kIconFlags) & wimp::kIconSelected);
}

std::string wimp_get_control_text(WindowHandle handle, int32_t icon) {
  WindowObject* o = window_lookup(handle);
  // A live control is read directly, up to the 4096-byte buffer. Without one the icon's stored
  // text is used, and the string returned is the caller's own copy in both cases.
  if (TemplateDialogue* d = template_dialogue(o); d && d->controls() && d->controls()->exists(icon)) {
    char text[4096];
    templdlg_get_control_text(o, icon, text, sizeof text);
    return text;
  }
  const char* t = wimp_get_icon_text(handle, icon);
  return t ? std::string(t, icon_text_length(t, 4096)) : std::string();
}

size_t window_which_icons(const WindowObject* o, uint32_t mask, uint32_t value, int32_t* out, size_t max) {
  if (max == 0) return 0;
  size_t n = 0;
  // The deleted bit joins the mask and leaves the value, so a deleted icon can't match whatever
  // the caller asks for.
  const uint32_t m = mask | wimp::kIconDeleted, v = value & ~wimp::kIconDeleted;
  // One entry is held back for the closing -1: with max 4, at most three icon numbers are written.
  // The count returned leaves out the -1.
  for (int32_t i = 0; i < o->icon_count() && n + 1 < max; ++i)
    if ((wimp::uword(wimp::icon(o->def(), i), wimp::kIconFlags) & m) == v) out[n++] = i;
  out[n] = -1;
  return n;
}

Err window_add_icon_block(WindowObject* o, const uint8_t* icon, int32_t* icon_out) {
  int32_t slot = -1;
  for (int32_t i = 0; i < o->icon_count(); ++i)
    if (wimp::uword(wimp::icon(o->def(), i), wimp::kIconFlags) & wimp::kIconDeleted) {
      slot = i;
      break;
    }
  // With no deleted block to reuse, the definition grows by one. The resize can move the storage,
  // so pointers into the definition taken earlier must not be used afterwards. The count rises
  // only once the resize has succeeded.
  if (slot < 0) {
    slot = o->icon_count();
    try {
      o->definition.resize(wimp::window_size(slot + 1));
    } catch (const std::bad_alloc&) {
      return err_make(1, "flex2");
    }
    o->set(wimp::kIconCount, slot + 1);
  }
  // The whole 32 bytes are replaced, flags included, which is what brings a reused slot back from
  // its deleted state.
  std::memcpy(wimp::icon(o->def(), slot), icon, wimp::kIconSize);
  templdlg_refresh_icon(o, slot);
  *icon_out = slot;
  return Err();
}

Err window_delete_icon_block(WindowObject* o, int32_t icon) {
  uint8_t* b = icon_block(o, icon);
  if (!b || (get_le32(b + wimp::kIconFlags) & wimp::kIconDeleted)) return Err();
  put_le32(b + wimp::kIconFlags, get_le32(b + wimp::kIconFlags) | wimp::kIconDeleted);
  // Only deleted icons at the end leave the count, so the numbers of the remaining icons never
  // shift. With 5 icons and number 3 already deleted, deleting 4 brings the count to 3; deleting 1
  // first would leave it at 5.
  int32_t count = o->icon_count();
  while (count > 0 && (wimp::uword(wimp::icon(o->def(), count - 1), wimp::kIconFlags) & wimp::kIconDeleted)) --count;
  o->set(wimp::kIconCount, count);
  templdlg_refresh_icon(o, icon);
  return Err();
}

Err wimp_get_pointer_info(int32_t block[5]) {
  const PointerState& p = pointer_state();
  block[0] = p.x;
  block[1] = p.y;
  block[2] = p.buttons;
  block[3] = p.under ? p.under->handle : 0;
  block[4] = p.icon;
  return Err();
}

Err wimp_set_pointer_position(int32_t x, int32_t y) {
  const DevicePoint p = os_point_to_screen(x, y);
  window_system_set_pointer(p.x, p.y);
  return Err();
}

Err wimp_drag_box(const int32_t* block) {
  if (!block) {
    window_drag_cancel();
    return Err();
  }
  // Handle 0 takes the window already being dragged, then the one under the pointer; finding
  // neither is no error. A handle that was named but is unknown gives BadHandle.
  WindowObject* o = nullptr;
  if (block[0] != 0)
    o = window_lookup(block[0]);
  else
    o = pointer_drag_window() ? pointer_drag_window() : pointer_state().under;
  if (!o) return block[0] != 0 ? bad_handle() : Err();
  window_drag_start(o, block[1], block + 2, block + 6);
  return Err();
}

void wimp_set_colour(int colour) {
  const uint32_t* palette = render().desktop_palette();
  // For example 0x97 picks palette entry 7, sets the background bit and passes plot action 1.
  render().colour_set_gcol(palette[colour & 15], colour & 0x80, (colour >> 4) & 7);
}

void wimp_set_font_colours(int foreground, int background) {
  const uint32_t* palette = render().desktop_palette();
  render().colour_set_font_colours(palette[background & 15], palette[foreground & 15]);
}

Err wimp_transfer_block(void* destination, const void* source, size_t length) {
  // The two areas may overlap, which memmove allows and memcpy would not.
  std::memmove(destination, source, length);
  return Err();
}

void window_set_title(WindowObject* o) {
  const char* title = icon_text_or_copy(wimp::uword(o->def(), wimp::kTitleFlags), o->def() + wimp::kTitleData);
  const std::string text(title ? title : "", icon_text_length(title, 4096));
  // A dialogue takes the title only once its host window exists; until then the text stays in the
  // definition.
  if (o->view) {
    o->view->set_title(text.c_str());
  } else if (o->editor) {
    o->editor->outer()->set_title(text.c_str());
  } else if (o->dialogue && o->dialogue->exists()) {
    o->dialogue->set_title(text.c_str());
  }
}

void window_focus(WindowObject* o) {
  // A window without a host is passed over, so wimp_set_focus_window still reports success for it.
  if (HostWindow* host = o->host()) host->set_focus();
}

Err window_focus_layout_in_dispatch(WindowObject* o) {
  wimp_dispatch_enter();
  Err e = shell().layout_set_input_focus(o->handle);
  wimp_dispatch_leave();
  return e;
}
