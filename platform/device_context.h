// Where drawing goes: a window's backing store, a printer page or a
// metafile.  The drawing code sees only this interface; the window system
// and printer sides implement it.
//
// Coordinates are device pixels (x right, y down from the top left of the
// surface).  Colours are words 0x00BBGGRR (blue in bits 16-23, red in bits
// 0-7; the top byte is ignored).  Rectangles include their left and top
// edges and exclude their right and bottom ones.  Text is Latin-1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pixel_rect.h"

class HostFont;

// A dash pattern for lines: lengths in pixels, drawn and left out in turn.
// `phase` is how far into the pattern the next line starts; drawing a line
// moves it on, so that the segments of a path continue the pattern.
struct LineDash {
  const int32_t* lengths = nullptr;
  int count = 0;
  int64_t phase = 0;
};

class DeviceContext {
 public:
  enum class RasterOp {
    kCopy,    // draw the colour
    kInvert,  // invert what is there, whatever the colour (drawing it twice restores it)
    kNone,    // leave the pixels as they are
  };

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
  // Whether drawing goes to a printer (backgrounds are not erased there).
  virtual bool is_printer() const { return false; }

  // The part of the surface that drawing may reach now: the area being
  // painted, cut by the clip set (if any).  Empty when nothing can be drawn.
  virtual PixelRect clip_box() const { return {}; }
  // Limits drawing to `r` within the area being painted; null lifts the limit.
  virtual void set_clip(const PixelRect* r) {}
  virtual void set_raster_op(RasterOp op) {}

  virtual void fill_rect(const PixelRect& r, uint32_t colour) {}
  // A line one pixel wide from (x0, y0) towards (x1, y1), its last pixel
  // left out, so that the segments of an outline meet without a pixel drawn
  // twice (which inverting would undo).  Solid without a dash pattern.
  virtual void draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour,
                         LineDash* dash = nullptr) {}
  virtual void set_pixel(int32_t x, int32_t y, uint32_t colour) {}
  // An image of `width` x `height` pixels 0xAARRGGBB (alpha 0 transparent,
  // 255 opaque), `stride` pixels a row, its top left at (x, y).
  virtual void draw_image(int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t* pixels,
                          int32_t stride) {}

  // The desktop's own font: its height above and below the baseline.
  virtual void font_metrics(int32_t* ascent, int32_t* descent) const {
    *ascent = 0;
    *descent = 0;
  }
  // The width of `n` bytes of Latin-1 text in the desktop font.
  virtual int32_t text_width(const char* text, size_t n) const { return 0; }
  // Text on a baseline, its left end at x; drawn in the text colour, the
  // background left as it is.
  virtual void draw_text(int32_t x, int32_t baseline, const char* text, size_t n) {}
  virtual void set_text_colour(uint32_t colour) {}

  // Glyphs of a host font (platform/host_font.h) for `n` bytes of text:
  // glyph i has its origin `offsets[i]` pixels along the baseline from the
  // point (x, y), and the baseline runs `angle` tenths of a degree
  // anticlockwise from the x axis.  Drawn in `colour` whatever the raster
  // operation (nothing for kNone); the background is left as it is.
  virtual void draw_glyphs(const HostFont& font, int32_t x, int32_t y, const char* text, const int32_t* offsets,
                           size_t n, uint32_t colour, int32_t angle) {}
};
