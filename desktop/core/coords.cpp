/*
 * Converts OS and Draw units to pixels for the current output, and switches that output between
 * screen, printer and metafile. The device conversions read one shared OutputState, so the origin,
 * or the printer's resolution, scale and offset, must be set before drawing is converted. The
 * screen conversions depend on the screen height alone. Starting a metafile replaces the current
 * device, and ending one leaves none, so a caller that goes on drawing must set its device again.
 */
#include "desktop/core/coords.h"

#include <memory>

#include "platform/metafile.h"
#include "platform/screen.h"

namespace {

OutputState g_output;
std::unique_ptr<MetafileRecorder> g_recorder;

// a * b / c with a 64-bit product, rounded to nearest (halves away from 0).
int32_t mul_div(int64_t a, int64_t b, int64_t c) {
  // For the positive divisors used here, half of c is added with the sign of p before the
  // truncating division: 7 / 4 becomes 9 / 4 = 2, and -7 / 4 becomes -9 / 4 = -2.
  const int64_t p = a * b;
  const int64_t q = (p >= 0) == (c >= 0) ? (p + (c >= 0 ? c : -c) / 2) / c : (p - (c >= 0 ? c : -c) / 2) / c;
  return static_cast<int32_t>(q);
}

constexpr int64_t kOsPerInchScaled = 180 * 65536;         // 11796480
// An inch is 180 * 256 Draw units; 128 stands here because the caller halves the resolution
// product as well. At 300 pixels per inch and scale 65536, 46080 units give 300.
constexpr int64_t kDrawPerInchScaled = 180 * 65536 * 128;  // 1509949440

// Clears the lowest bit, which rounds down for negative values too: 5 gives 4 and -3 gives -4.
int32_t even(int32_t y) { return y & ~1; }

}  // namespace

OutputState& output_state() { return g_output; }

DevicePoint os_point_to_device(int32_t x, int32_t y) {
  const OutputState& o = g_output;
  if (o.printer) {
    return {o.offset_x + mul_div(x, int64_t{o.resolution_x} * o.scale, kOsPerInchScaled),
            o.offset_y + mul_div(-int64_t{even(y)}, int64_t{o.resolution_y} * o.scale, kOsPerInchScaled)};
  }
  return {(x - o.origin_x) >> 1, (o.origin_y - even(y)) >> 1};
}

PixelRect os_box_to_device(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const OutputState& o = g_output;
  if (o.printer) {
    const int64_t fx = int64_t{o.resolution_x} * o.scale, fy = int64_t{o.resolution_y} * o.scale;
    return {o.offset_x + mul_div(x0, fx, kOsPerInchScaled), o.offset_y + mul_div(-int64_t{y1}, fy, kOsPerInchScaled),
            o.offset_x + mul_div(x1, fx, kOsPerInchScaled), o.offset_y + mul_div(-int64_t{y0}, fy, kOsPerInchScaled)};
  }
  // y1 is the upper edge and so comes first. Unlike a point's y, box edges are not made even.
  return {(x0 - o.origin_x) >> 1, (o.origin_y - y1) >> 1, (x1 - o.origin_x) >> 1, (o.origin_y - y0) >> 1};
}

DevicePoint draw_point_to_device(int32_t x, int32_t y) {
  const OutputState& o = g_output;
  if (o.printer) {
    return {o.offset_x + mul_div(x, (int64_t{o.resolution_x} * o.scale) / 2, kDrawPerInchScaled),
            o.offset_y + mul_div(-int64_t{y}, (int64_t{o.resolution_y} * o.scale) / 2, kDrawPerInchScaled)};
  }
  // The division drops the fraction towards zero, then the shift rounds down: x -300 at origin 0
  // gives -1, then -1.
  return {(x / 256 - o.origin_x) >> 1, (o.origin_y - y / 256) >> 1};
}

// OS row 0 is the lowest pixel row: on a screen 1024 units high, y 0 gives 511 and y 1022 gives 0.
DevicePoint os_point_to_screen(int32_t x, int32_t y) { return {x >> 1, (screen_height_os() - 2 - y) >> 1}; }

PixelRect os_box_to_screen(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t h = screen_height_os() - 2;
  return {x0 >> 1, (h - y1) >> 1, x1 >> 1, (h - y0) >> 1};
}

void screen_point_to_os(int32_t px, int32_t py, int32_t* x, int32_t* y) {
  *x = 2 * px;
  *y = screen_height_os() - 2 - 2 * py;
}

void screen_box_to_os(const PixelRect& r, int32_t box[4]) {
  const int32_t h = screen_height_os() - 2;
  box[0] = 2 * r.left;
  box[1] = h - 2 * r.bottom;
  box[2] = 2 * r.right;
  box[3] = h - 2 * r.top;
}

void output_set_origin(int32_t ox, int32_t oy) {
  g_output.origin_x = ox;
  g_output.origin_y = oy;
}

void output_set_screen(DeviceContext* device) { g_output.device = device; }

int metafile_begin() {
  if (g_output.metafile) return 0;
  g_recorder = std::make_unique<MetafileRecorder>("Quillbase");
  g_output.origin_x = g_output.origin_y = 0;
  g_output.device = g_recorder.get();
  g_output.printer = false;
  g_output.metafile = true;
  return 1;
}

uint32_t metafile_end() {
  if (!g_output.metafile || !g_recorder) return 0;
  // The tools are released and the recording finished while the recorder still exists; the reset
  // destroys it.
  g_recorder->release_tools();
  const uint32_t handle = metafile_store(g_recorder->finish());
  g_recorder.reset();
  g_output.device = nullptr;
  g_output.metafile = false;
  return handle;
}

MetafileRecorder* metafile_recorder() { return g_output.metafile ? g_recorder.get() : nullptr; }

void output_device_origin(DeviceContext* printer) {
  int32_t ox, oy;
  printer->printing_offset(&ox, &oy);
  // Drawing at (ox, oy) now lands on the device's own (0, 0).
  printer->set_viewport_origin(-ox, -oy);
  g_output.device = printer;
  g_output.printer = true;
  g_output.resolution_x = printer->resolution_x();
  g_output.resolution_y = printer->resolution_y();
}

void output_device_end() {
  if (g_output.metafile) {
    metafile_end();
    return;
  }
  if (g_output.device) g_output.device->release_tools();
  g_output.device = nullptr;
  g_output.printer = false;
}

void output_set_print_scale(int32_t scale, int32_t offset_x, int32_t offset_y) {
  g_output.scale = scale;
  g_output.offset_x = offset_x;
  g_output.offset_y = offset_y;
}
