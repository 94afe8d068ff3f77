// Small services around the emulated desktop: the screen's mode variables
// in one record, redrawing a whole window, shading icons, numbers in
// icons, the nesting busy state, the resource directory's name and the
// start-up load of the sprites and templates.
//
// (Dialling is desktop/core/phone.h, the pointer table
// desktop/core/pointer_shapes.h, font identifiers desktop/core/font_names.h
// and leaf names desktop/core/file_utils.h.)
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

// The screen's mode variables, every field an int32 in this order.
struct ScreenInfo {
  int32_t mode = 0;           // always 27
  int32_t x_eig = 0, y_eig = 0;
  int32_t x_os_per_pixel = 0, y_os_per_pixel = 0;  // 1 << eig
  int32_t log2_bpp = 0, log2_bpc = 0;
  int32_t width_pixels = 0, height_pixels = 0;     // mode variables 11 and 12, each + 1
  int32_t width_os = 0, height_os = 0;             // pixels << eig
  int32_t reserved = 0;
};
static_assert(sizeof(ScreenInfo) == 12 * 4);

// Fills the record from mode variables 4, 5, 9, 10, 11 and 12 of `mode`
// (-1: the current screen).
void screen_info_read(ScreenInfo* info, int32_t mode);

// Forces a redraw of the whole work area (window 0: nothing).
Err wimp_force_redraw_all(WindowHandle window);

// Sets or clears the shaded bit (22) when it differs from the wish.
Err icon_set_shaded(WindowHandle window, int32_t icon, bool shaded);
// A writable icon shaded (button type 0, the caret taken out of it first)
// or unshaded (button type 15); nothing when the shading is as wished.
Err icon_set_writable_shaded(WindowHandle window, int32_t icon, bool shaded);
// value += step (up) or -= step, written into the icon with "%g".
Err icon_step_number(WindowHandle window, int32_t icon, double* value, double step, bool up);
// The icon's text read as a number (C locale; 0 when it is none).
Err icon_read_number(WindowHandle window, int32_t icon, double* value);

// The busy state nests: the first level shows the progress display at
// 100 %, leaving the last switches it off.  Ends below the first level do
// nothing.
void busy_begin();
void busy_end();
int busy_level();
// The end of a busy operation run from an idle event: gives back the
// record coder's scratch block when it has grown past 4096 bytes, reports
// `pending` in an error box when it is an error, then busy_end().
void buffer_trim_idle(const Err& pending);

// The name of the resource directory's path variable: the text of
// "MainDir", or "OxelTemp$Dir" when the message table has no such token.
const char* resource_dir();

// The start-up resources: for a window manager version below 300 the
// sprites "Sprites2", else "Sprites3D" (and the three-dimensional look is
// chosen), each named by the path "<dir>.name"; the first that loads is
// the area (*area_out; free it with resource_release).  Then "Template3D"
// becomes the current Template file.
Err resources_load(int32_t wimp_version, uint8_t** area_out);
// Whether the last resources_load chose the three-dimensional sprites.
bool resources_three_d();
