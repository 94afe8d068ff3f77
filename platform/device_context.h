// Where drawing goes: a window's backing store, a printer page or a
// metafile.  The drawing code sees only this interface; the window system
// and printer sides implement it.
#pragma once

#include <cstdint>

class DeviceContext {
 public:
  virtual ~DeviceContext() = default;
  // Pixels per inch across and down.
  virtual int32_t resolution_x() const = 0;
  virtual int32_t resolution_y() const = 0;
  // Printers: the offset of the printable area from the paper's corner, in
  // device pixels (0, 0 elsewhere).
  virtual void printing_offset(int32_t* x, int32_t* y) const {
    *x = 0;
    *y = 0;
  }
  // Device pixel (0, 0) is drawn at this pixel of the surface.
  virtual void set_viewport_origin(int32_t x, int32_t y) {}
  // Forgets cached drawing tools (pens and brushes).
  virtual void release_tools() {}
};
