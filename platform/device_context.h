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
#include <vector>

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

// An outline in device pixels (fractions allowed): subpaths begun by a move,
// made of lines and cubic curves, each perhaps closed.
struct DevicePath {
  enum Op : uint8_t { kMove, kLine, kCurve, kClose };
  std::vector<uint8_t> ops;
  std::vector<double> points;  // x, y pairs: one for a move or line, three for a curve

  void move_to(double x, double y) { add(kMove, x, y); }
  void line_to(double x, double y) { add(kLine, x, y); }
  void curve_to(double x1, double y1, double x2, double y2, double x3, double y3) {
    ops.push_back(kCurve);
    points.insert(points.end(), {x1, y1, x2, y2, x3, y3});
  }
  void close() { ops.push_back(kClose); }
  bool empty() const { return ops.empty(); }
  void clear() {
    ops.clear();
    points.clear();
  }

 private:
  void add(Op op, double x, double y) {
    ops.push_back(op);
    points.push_back(x);
    points.push_back(y);
  }
};

// How a path is stroked.  Both ends of every open subpath get the same cap;
// joins past the mitre limit (a multiple of the width) are bevelled.  Dash
// elements are in pixels, drawn and left out in turn, starting `dash_offset`
// pixels into the pattern.  No antialiasing, as on the desktop this system
// was written for.
struct PathPen {
  enum Join : uint8_t { kJoinMitre, kJoinRound, kJoinBevel };
  enum Cap : uint8_t { kCapButt, kCapRound, kCapSquare };
  double width = 0;  // pixels; 0 the thinnest line the device draws
  Join join = kJoinMitre;
  Cap cap = kCapButt;
  double mitre_limit = 11.0;
  const double* dashes = nullptr;
  int dash_count = 0;
  double dash_offset = 0;
};

class DeviceContext {
 public:
  enum class RasterOp {
    kCopy,    // draw the colour
    kInvert,  // invert what is there, whatever the colour (drawing it twice restores it)
    kNone,    // leave the pixels as they are
    kXor,     // exclusive-or the colour into what is there (twice restores it)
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
  // Narrows the area being painted to `r` (null: the whole area again), so
  // that one paint can draw two parts of a window by different rules; a
  // clip set before is lifted.
  virtual void limit_area(const PixelRect* r) {}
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
  // The same image stretched over `dst`, each surface pixel taking the
  // nearest image pixel; alpha 0 leaves the surface as it is (a mask).
  virtual void draw_image_scaled(const PixelRect& dst, int32_t width, int32_t height, const uint32_t* pixels,
                                 int32_t stride) {}
  // The image through a matrix: image pixel (u, v), v down from its top
  // row, lands at (m[0] u + m[2] v + m[4], m[1] u + m[3] v + m[5]); nearest
  // pixels, alpha 0 transparent.
  virtual void draw_image_transformed(const double matrix[6], int32_t width, int32_t height, const uint32_t* pixels,
                                      int32_t stride) {}

  // Fills a path in `colour`: even-odd or non-zero winding.
  virtual void fill_path(const DevicePath& path, bool even_odd, uint32_t colour) {}
  // Strokes a path in `colour` with `pen`.
  virtual void stroke_path(const DevicePath& path, const PathPen& pen, uint32_t colour) {}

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
  // The same with every glyph mirrored across the baseline before the turn:
  // text under a transformation that mirrors.
  virtual void draw_glyphs_mirrored(const HostFont& font, int32_t x, int32_t y, const char* text,
                                    const int32_t* offsets, size_t n, uint32_t colour, int32_t angle) {
    draw_glyphs(font, x, y, text, offsets, n, colour, angle);
  }
};
