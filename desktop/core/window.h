// Window objects and handles: the emulated window manager's windows.
//
// The program holds windows by handle and calls the wimp_ operations with
// the window manager's blocks, as it would on the desktop it was written
// for.  Behind each handle is a window object: its own copy of the window
// definition block and the window-system window that shows it
// (platform/host_window.h): a dialogue box, an editor window, or a document
// view made by the database windows.
//
// A handle is a 32-bit odd number that indexes the window table:
//     bit 0 set, bits 1..15 the slot (1 to 32766), bits 16..31 the slot's
//     generation, which changes whenever the slot is freed.
// So 0, 1 (the task), -1 and -2 (the icon bar) are never window handles, and
// a handle stays wrong after its window is deleted even when the slot is
// used again.  Every operation looks the handle up first: "BadHandle".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "platform/host_window.h"

// The open block: handle, visible area x0, y0, x1, y1, scroll x, scroll y,
// the window to open behind (-1 top).  Also the data of Open_Window_Request.
struct WindowOpen {
  WindowHandle handle = 0;
  int32_t visible[4] = {};
  int32_t scroll_x = 0, scroll_y = 0;
  WindowHandle behind = -1;
};
// The state block: the open block and the window flags.
struct WindowState {
  WindowHandle handle = 0;
  int32_t visible[4] = {};
  int32_t scroll_x = 0, scroll_y = 0;
  WindowHandle behind = -1;
  uint32_t flags = 0;
};
static_assert(sizeof(WindowOpen) == 32 && sizeof(WindowState) == 36);

// Creates a window from a definition block.  The block's visible area,
// scroll offsets and extent are cut to whole pixels and its pop-up menu
// buttons merged, in place.  Returns 1 (a status, no handle) when the
// database windows refuse to host it; "flex2" when it cannot be made.
Err wimp_create_window(uint8_t* definition, WindowHandle* handle_out);
// Closes and destroys the window and drops its queued events.
Err wimp_delete_window(WindowHandle handle);
// Opens or moves the window; the block is rewritten with the resulting
// state (its size cut to the work area and margins, its scroll clamped).
Err wimp_open_window(WindowOpen* open);
Err wimp_close_window(WindowHandle handle);
Err wimp_get_window_state(WindowHandle handle, WindowState* state);
// The screen OS box of the whole window.
Err wimp_get_window_outline(WindowHandle handle, int32_t box[4]);
// The state refreshed, then the handle and the whole definition (88 + 32 x
// icons bytes) into `out`; "flex2" when `out_size` is too small.
Err wimp_get_window_info(WindowHandle handle, uint8_t* out, size_t out_size);
Err wimp_set_extent(WindowHandle handle, const int32_t box[4]);
// The client area less docked panes, in screen OS units.
Err wimp_get_visible_area(WindowHandle handle, int32_t box[4]);
Err wimp_block_copy(WindowHandle handle, const int32_t source[4], int32_t x0, int32_t y0);
// Asks for a repaint of a work-area box (desktop/core/redraw.cpp).
Err wimp_force_redraw(WindowHandle handle, const int32_t box[4]);
Err wimp_set_window_margins(WindowHandle handle, const int32_t margins[4]);

// The window whose next opening of another window makes that window its
// pane (set while a window is opened nested; 0 for none).
void wimp_set_pending_pane_parent(WindowHandle parent);
// Makes `pane` part of `parent` (0: of no window) from its next opening on:
// a pane is shown inside its parent's window-system window, so that it
// moves, stacks, hides and closes with it and is never a window of its own.
Err wimp_set_pane_parent(WindowHandle pane, WindowHandle parent);

struct WindowObject;

// Hosting classes: a scroll request from the window system (low byte the
// horizontal code, high byte the vertical, the host's scroll-bar codes);
// true when a handler took it.  An open request when the user moved or
// sized the window (dispatched unless open requests are suppressed).
bool window_scroll_request(WindowHandle handle, uint32_t codes);
void window_post_open_request(WindowHandle handle);

// A fixed column: the left `width` OS units of a view window's work area
// (from the extent's left edge, from the extent's top down) show at the
// window's left however the window is scrolled, as the tools beside a
// document's page do; the rest scrolls under it.  0 removes it.
Err window_set_fixed_column(WindowHandle handle, int32_t width);
// The column's width in client pixels (0: none), and whether a work-area x
// lies in it.
int32_t window_fixed_column_pixels(const WindowObject* o);
bool window_in_fixed_column(const WindowObject* o, int32_t work_x);
// A mouse message at client x: sets how the pointer finds the work area
// (a point in the column is where the unscrolled window shows it).  A
// press keeps the rule of the part it began in until the buttons are up,
// so that a drag does not jump as it crosses the column's edge.
void window_column_pointer(WindowObject* o, HostWindowReceiver::Mouse message, uint32_t keys, int32_t x);
// The scroll offsets (pixels) that apply at a work-area x: none in the
// column, else how far the window has scrolled.
void window_scroll_at(const WindowObject* o, int32_t work_x, int32_t out[2]);
// The client pixel where a work-area point shows (the column's points keep
// their place); false when the window is not listed.
bool window_work_to_client(WindowHandle handle, int32_t x, int32_t y, int32_t* cx, int32_t* cy);

// What the database windows answer when asked to host a window: none (a
// dialogue or editor window), a refusal, or the view to show it in (which
// they keep).
class VedadView;
struct ViewChoice {
  enum { kNone, kRefuse, kView } kind = kNone;
  VedadView* view = nullptr;
};
using ViewChooser = ViewChoice (*)(const uint8_t* definition);
void set_view_chooser(ViewChooser chooser);  // null: none
bool set_view_chooser_installed();  // something is installed (the start-up check)
// How window-system windows are made (tests give their own).
void set_host_window_factory(HostWindowFactory factory);  // null: Qt's
bool set_host_window_factory_installed();  // something is installed (the start-up check)

// Other parts forget a window that closes or goes (pointer, drag, menu and
// caret state) through these hooks, called in the order registered.
using WindowHook = void (*)(WindowHandle handle);
void window_on_close(WindowHook hook);
void window_on_delete(WindowHook hook);

// Inside the emulation.
struct WindowObject;
WindowObject* window_lookup(WindowHandle handle);            // null when not listed
uint8_t* window_definition(WindowHandle handle);              // null when not listed
HostWindow* window_host(WindowHandle handle);                 // null when not listed
// Makes a dialogue window's window-system window (and its controls) now
// rather than at its first opening; nothing for other windows.
Err window_realise(WindowHandle handle);
WindowHandle window_find_by_host(const HostWindow* host);     // 0 when none
void window_delete_all();
// Handles of every listed window, newest first; the count (at most `max`).
size_t window_list(WindowHandle* handles, size_t max);
