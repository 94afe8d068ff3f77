#include "platform/qt/painter_device.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>

#include <cstdlib>

#include "platform/qt/host_font_qt.h"
#include "platform/qt/latin1.h"

QFont qt_desktop_font() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

PainterDevice::PainterDevice(QPainter* painter, const QRegion& area, int32_t resolution, bool printer)
    : painter_(painter), area_(area), clip_(area), font_(qt_desktop_font()), resolution_(resolution), printer_(printer) {
  painter_->setClipRegion(area_);
  painter_->setFont(font_);
}

QColor PainterDevice::colour(uint32_t c) const {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

PixelRect PainterDevice::clip_box() const {
  const QRect r = (clipped_ ? clip_ : area_).boundingRect();
  if (r.isEmpty()) return {};
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void PainterDevice::set_clip(const PixelRect* r) {
  clipped_ = r != nullptr;
  clip_ = r ? area_.intersected(QRect(r->left, r->top, r->width(), r->height())) : area_;
  if (r && r->empty()) clip_ = QRegion();
  apply_clip();
}

void PainterDevice::apply_clip() {
  // An empty clip region would mean "no clip" to QPainter: keep nothing.
  if (clip_.isEmpty())
    painter_->setClipRect(QRect(-10, -10, 1, 1));
  else
    painter_->setClipRegion(clip_);
}

void PainterDevice::set_raster_op(RasterOp op) {
  op_ = op;
  painter_->setCompositionMode(op == RasterOp::kInvert ? QPainter::RasterOp_NotDestination
                                                       : QPainter::CompositionMode_SourceOver);
}

void PainterDevice::fill_rect(const PixelRect& r, uint32_t c) {
  if (op_ == RasterOp::kNone || r.empty()) return;
  painter_->fillRect(QRect(r.left, r.top, r.width(), r.height()), colour(c));
}

void PainterDevice::draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c, LineDash* dash) {
  if (op_ == RasterOp::kNone) return;
  const QColor col = colour(c);
  const bool dashed = dash != nullptr && dash->count > 0 && dash->lengths != nullptr;
  int64_t period = 0;
  if (dashed)
    for (int i = 0; i < dash->count; ++i) period += std::max<int32_t>(dash->lengths[i], 0);
  if (!dashed || period <= 0) {
    if (x0 == x1 || y0 == y1) {  // the common case: one rectangle
      if (x0 == x1 && y0 == y1) return;
      const int32_t l = std::min(x0, x1 + (x1 < x0)), r = std::max(x0, x1 - (x1 > x0));
      const int32_t t = std::min(y0, y1 + (y1 < y0)), b = std::max(y0, y1 - (y1 > y0));
      painter_->fillRect(QRect(QPoint(l, t), QPoint(r, b)), col);
      return;
    }
  }
  // Is the pixel at this distance along the pattern one that is drawn?
  auto drawn = [&](int64_t at) {
    if (!dashed || period <= 0) return true;
    int64_t p = at % period;
    for (int i = 0; i < dash->count; ++i) {
      const int64_t len = std::max<int32_t>(dash->lengths[i], 0);
      if (p < len) return i % 2 == 0;
      p -= len;
    }
    return true;
  };
  // Every pixel once, the last one left out.
  const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int64_t err = int64_t{dx} + dy;
  const int64_t start = dashed ? dash->phase : 0;
  int64_t i = 0;
  int32_t x = x0, y = y0;
  while (x != x1 || y != y1) {
    if (drawn(start + i)) painter_->fillRect(x, y, 1, 1, col);
    ++i;
    const int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  if (dashed) dash->phase = start + i;
}

void PainterDevice::set_pixel(int32_t x, int32_t y, uint32_t c) {
  if (op_ != RasterOp::kNone) painter_->fillRect(x, y, 1, 1, colour(c));
}

void PainterDevice::draw_image(int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t* pixels,
                               int32_t stride) {
  if (op_ == RasterOp::kNone || width <= 0 || height <= 0) return;
  const QImage image(reinterpret_cast<const uchar*>(pixels), width, height, stride * 4, QImage::Format_ARGB32);
  painter_->drawImage(x, y, image);
}

void PainterDevice::font_metrics(int32_t* ascent, int32_t* descent) const {
  const QFontMetrics m(font_);
  *ascent = m.ascent();
  *descent = m.descent();
}

int32_t PainterDevice::text_width(const char* text, size_t n) const {
  return QFontMetrics(font_).horizontalAdvance(qt_from_latin1(text, n));
}

void PainterDevice::draw_text(int32_t x, int32_t baseline, const char* text, size_t n) {
  if (op_ == RasterOp::kNone || n == 0) return;
  const QPainter::CompositionMode mode = painter_->compositionMode();
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_->setPen(colour(text_colour_));
  pen_set_ = false;
  painter_->drawText(QPoint(x, baseline), qt_from_latin1(text, n));
  painter_->setCompositionMode(mode);
}

void PainterDevice::draw_glyphs(const HostFont& font, int32_t x, int32_t y, const char* text, const int32_t* offsets,
                                size_t n, uint32_t c, int32_t angle) {
  const auto* qt_font = dynamic_cast<const QtHostFont*>(&font);
  if (op_ == RasterOp::kNone || qt_font == nullptr || n == 0) return;
  // The lists are kept between calls: the run shares them only while it draws.
  glyphs_.clear();
  positions_.clear();
  for (size_t i = 0; i < n; ++i) {
    const quint32 g = qt_font->glyph(static_cast<unsigned char>(text[i]));
    if (g == 0) continue;
    glyphs_.push_back(g);
    positions_.push_back(QPointF(offsets[i], 0));
  }
  if (glyphs_.isEmpty()) return;
  QGlyphRun run;
  run.setRawFont(qt_font->raw());
  run.setGlyphIndexes(glyphs_);
  run.setPositions(positions_);
  // Text is drawn over what is there, whatever the raster operation.
  if (op_ != RasterOp::kCopy) painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (pen_colour_ != c || !pen_set_) {
    painter_->setPen(colour(c));
    pen_colour_ = c;
    pen_set_ = true;
  }
  if (angle == 0) {
    painter_->drawGlyphRun(QPointF(x, y), run);
  } else {
    painter_->save();
    painter_->translate(x, y);
    painter_->rotate(-angle / 10.0);  // y runs down here
    painter_->drawGlyphRun(QPointF(0, 0), run);
    painter_->restore();
  }
  if (op_ != RasterOp::kCopy) set_raster_op(op_);
}
