#include "platform/qt/painter_device.h"

#include <QFontMetrics>
#include <QImage>

#include <cstdlib>

#include "platform/qt/latin1.h"

QFont qt_desktop_font() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

PainterDevice::PainterDevice(QPainter* painter, const QRegion& area)
    : painter_(painter), area_(area), clip_(area), font_(qt_desktop_font()) {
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

void PainterDevice::draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c, int32_t on,
                              int32_t off) {
  if (op_ == RasterOp::kNone) return;
  const QColor col = colour(c);
  const bool dashed = on > 0 && off > 0;
  if (!dashed && (x0 == x1 || y0 == y1)) {
    painter_->fillRect(QRect(QPoint(std::min(x0, x1), std::min(y0, y1)), QPoint(std::max(x0, x1), std::max(y0, y1))),
                       col);
    return;
  }
  // Every pixel once, so that an inverted line drawn twice leaves nothing.
  const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int64_t err = int64_t{dx} + dy;
  int64_t i = 0;
  int32_t x = x0, y = y0;
  for (;;) {
    if (!dashed || i % (on + off) < on) painter_->fillRect(x, y, 1, 1, col);
    ++i;
    if (x == x1 && y == y1) break;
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
  painter_->drawText(QPoint(x, baseline), qt_from_latin1(text, n));
  painter_->setCompositionMode(mode);
}
