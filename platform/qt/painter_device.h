// A device context that draws with a QPainter: a window's backing store or
// an offscreen image.  The painter belongs to the caller.
#pragma once

#include <QFont>
#include <QPainter>
#include <QRegion>

#include "platform/device_context.h"

// The desktop's own font: DejaVu Sans (Debian's fonts-dejavu-core) at a
// fixed pixel size, so that text measures alike on every machine.
QFont qt_desktop_font();

class PainterDevice : public DeviceContext {
 public:
  // `area` is the part that may be drawn (the region being painted); a
  // screen has 90 pixels per inch, a printer page what it says.
  PainterDevice(QPainter* painter, const QRegion& area, int32_t resolution = 90, bool printer = false);

  int32_t resolution_x() const override { return resolution_; }
  int32_t resolution_y() const override { return resolution_; }
  bool is_printer() const override { return printer_; }

  PixelRect clip_box() const override;
  void limit_area(const PixelRect* r) override;
  void set_clip(const PixelRect* r) override;
  void set_raster_op(RasterOp op) override;
  void fill_rect(const PixelRect& r, uint32_t colour) override;
  void draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, LineDash* dash) override;
  void set_pixel(int32_t x, int32_t y, uint32_t colour) override;
  void draw_image(int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t* pixels,
                  int32_t stride) override;
  void draw_image_scaled(const PixelRect& dst, int32_t width, int32_t height, const uint32_t* pixels,
                         int32_t stride) override;
  void draw_image_transformed(const double matrix[6], int32_t width, int32_t height, const uint32_t* pixels,
                              int32_t stride) override;
  void fill_path(const DevicePath& path, bool even_odd, uint32_t colour) override;
  void stroke_path(const DevicePath& path, const PathPen& pen, uint32_t colour) override;
  void font_metrics(int32_t* ascent, int32_t* descent) const override;
  int32_t text_width(const char* text, size_t n) const override;
  void draw_text(int32_t x, int32_t baseline, const char* text, size_t n) override;
  void set_text_colour(uint32_t colour) override { text_colour_ = colour; }
  void draw_glyphs(const HostFont& font, int32_t x, int32_t y, const char* text, const int32_t* offsets, size_t n,
                   uint32_t colour, int32_t angle) override;
  void draw_glyphs_mirrored(const HostFont& font, int32_t x, int32_t y, const char* text, const int32_t* offsets,
                            size_t n, uint32_t colour, int32_t angle) override;

 private:
  void apply_clip();
  void glyphs(const HostFont& font, int32_t x, int32_t y, const char* text, const int32_t* offsets, size_t n,
              uint32_t colour, int32_t angle, bool mirrored);
  QColor colour(uint32_t c) const;

  QPainter* painter_;
  QRegion area_;
  QRegion whole_area_;  // the area before limit_area narrowed it
  QRegion clip_;
  bool clipped_ = false;
  RasterOp op_ = RasterOp::kCopy;
  uint32_t text_colour_ = 0;
  QFont font_;
  QList<quint32> glyphs_;
  QList<QPointF> positions_;
  uint32_t pen_colour_ = 0;
  bool pen_set_ = false;
  int32_t resolution_;
  bool printer_;
};
