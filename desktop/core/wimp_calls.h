// The desktop call layer: the window manager's calls as the program makes
// them, by window handle with the window manager's blocks, returning an
// error or 0.  (Creating, opening, closing and the window state are in
// desktop/core/window.h, the passes in desktop/core/redraw.h, the caret in
// desktop/core/caret.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "desktop/core/window.h"
#include "host/base/error.h"

struct WindowObject;

// Opens the window as a pane of `parent`.
Err wimp_open_window_nested(WindowOpen* open, WindowHandle parent);
Err wimp_set_focus_window(WindowHandle handle);
// block: window handle, then the 32-byte icon block.
Err wimp_add_icon_def(WindowHandle handle, const uint8_t* icon, int32_t* icon_out);
Err wimp_delete_icon(WindowHandle handle, int32_t icon);
// Plots an icon block in the window of the pass under way.
Err wimp_plot_icon(const uint8_t* icon);
// The icons whose flags AND (mask plus the deleted bit) equal value (less
// the deleted bit), ended by -1; `max` entries at most, the -1 included.
Err wimp_which_icon(WindowHandle handle, uint32_t mask, uint32_t value, int32_t* out, size_t max);
// New flags = (flags AND NOT clear) XOR eor; the icon is shown anew.
Err wimp_set_icon_state(WindowHandle handle, int32_t icon, uint32_t eor, uint32_t clear);
// Gives the icon a new box (work-area OS units: x0, y0, x1, y1): its control
// moves there, and the window is drawn anew.
Err wimp_resize_icon(WindowHandle handle, int32_t icon, const int32_t box[4]);
Err wimp_get_icon_state(WindowHandle handle, int32_t icon, uint8_t* icon_out);
Err wimp_set_dialog_word(WindowHandle handle, int32_t word);
Err wimp_refresh_title(WindowHandle handle);

// Icon texts and flags.
const char* wimp_window_title_text(WindowHandle handle);
// Copies the text into the window's indirected title buffer (cut to it and
// terminated) and shows the new title; a title that is not indirected is
// left as it is.  The buffer may be the template's own.
Err window_set_title_text(WindowHandle handle, const char* text);
Err wimp_set_icon_textf(WindowHandle handle, int32_t icon, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Copies the text into the icon's buffer, cut to the buffer and terminated.
Err window_set_icon_text(WindowHandle handle, int32_t icon, const char* text);
Err wimp_set_icon_int(WindowHandle handle, int32_t icon, int32_t value);
// The icon's text (null for icons below 0 or without text).
const char* wimp_get_icon_text(WindowHandle handle, int32_t icon);
int32_t wimp_get_icon_int(WindowHandle handle, int32_t icon);
Err wimp_set_icon_selected(WindowHandle handle, int32_t icon, bool on);
Err wimp_set_icon_shaded(WindowHandle handle, int32_t icon, bool on);
bool wimp_icon_is_selected(WindowHandle handle, int32_t icon);
Err wimp_set_icon_flags_if_changed(WindowHandle handle, int32_t icon, uint32_t eor, uint32_t clear);
std::string wimp_get_control_text(WindowHandle handle, int32_t icon);
size_t window_which_icons(const WindowObject* o, uint32_t mask, uint32_t value, int32_t* out, size_t max);
// Reuses the first deleted icon block or appends one; the new icon's number.
Err window_add_icon_block(WindowObject* o, const uint8_t* icon, int32_t* icon_out);
Err window_delete_icon_block(WindowObject* o, int32_t icon);

// The pointer block: x, y (screen OS units), buttons, window (0 for none), icon.
Err wimp_get_pointer_info(int32_t block[5]);
Err wimp_set_pointer_position(int32_t x, int32_t y);
// The drag block: window (0: the drag's, else the one under the pointer),
// type, box x0, y0, x1, y1, parent box x0, y0, x1, y1; null cancels.
Err wimp_drag_box(const int32_t* block);

// A desktop colour byte: bits 0-3 the colour, bit 7 the background, bits
// 4-6 the plot action.
void wimp_set_colour(int colour);
void wimp_set_font_colours(int foreground, int background);

// Calls with nothing to do here.
inline Err stub_return_zero() { return Err(); }
Err wimp_transfer_block(void* destination, const void* source, size_t length);

// The window's title goes to its view, frame or dialogue.
void window_set_title(WindowObject* o);
// The host focus to the window's dialogue, editor window or view.
void window_focus(WindowObject* o);
// The layout code gives the window the input focus, inside one dispatch level.
Err window_focus_layout_in_dispatch(WindowObject* o);
