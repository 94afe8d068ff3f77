// Coordinate conversion and output devices.
//
// The program draws in OS units (2 per screen pixel, y upwards) and Draw
// units (1/256 OS unit).  These convert to the pixels of the current output:
// a window's redraw pass, a printer page or a metafile being recorded; and
// between screen OS units and screen pixels (y downwards from the top).
//
// On screen, shifts round towards minus infinity:
//     x' = (x - ox) >> 1      y' = (oy - (y AND NOT 1)) >> 1
// On a printer at rx, ry pixels per inch and scale s (16.16), with the
// printing code's offset dx0, dy0 and a rounded 64-bit product:
//     x' = dx0 + x * rx * s / (180 * 65536)     y' = dy0 + -(y AND NOT 1) * ry * s / (180 * 65536)
// A metafile records with origin 0, 0 and no printer scaling: half OS units
// with y negated.
#pragma once

#include <cstdint>

#include "platform/device_context.h"
#include "platform/host_window.h"

struct DevicePoint {
  int32_t x, y;
  bool operator==(const DevicePoint&) const = default;
};

// The output state: one for the program.
struct OutputState {
  DeviceContext* device = nullptr;  // where drawing goes now
  int32_t origin_x = 0, origin_y = 0;  // OS position of device pixel (0, 0)
  bool printer = false;
  int32_t resolution_x = 0, resolution_y = 0;  // printer pixels per inch
  int32_t scale = 65536;                       // printed size, 16.16
  int32_t offset_x = 0, offset_y = 0;          // printer device offset
  bool metafile = false;
};

OutputState& output_state();

DevicePoint os_point_to_device(int32_t x, int32_t y);
PixelRect os_box_to_device(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
DevicePoint draw_point_to_device(int32_t x, int32_t y);

// Screen OS units and screen pixels.
DevicePoint os_point_to_screen(int32_t x, int32_t y);
PixelRect os_box_to_screen(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void screen_point_to_os(int32_t px, int32_t py, int32_t* x, int32_t* y);
// box: x0, y0, x1, y1 in OS units.
void screen_box_to_os(const PixelRect& r, int32_t box[4]);

// Sets the graphics origin (a redraw pass: the visible area's x0 and y1 - 2).
void output_set_origin(int32_t ox, int32_t oy);
// Makes `device` the screen output (a redraw pass), or none.
void output_set_screen(DeviceContext* device);

// Starts recording a metafile: 1 when recording started, 0 when not.
int metafile_begin();
// Ends the recording and gives the metafile's handle (platform/metafile.h);
// 0 when none was being recorded.
uint32_t metafile_end();
// The recorder while a metafile is being recorded, else null.
class MetafileRecorder* metafile_recorder();

// Begins printer output on `printer` (its resolution and printing offset are
// read from it); the scale and offsets of the printing code apply.
void output_device_origin(DeviceContext* printer);
// Ends printer or metafile output.
void output_device_end();
// The printing code's scale (16.16) and device offset.
void output_set_print_scale(int32_t scale, int32_t offset_x, int32_t offset_y);
