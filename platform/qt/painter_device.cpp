/*
 * Carries out the device context's drawing calls on a QPainter that the caller owns. Clipping
 * state is held in three regions, and each change to it reaches the painter through apply_clip.
 * The raster operation becomes a composition mode, while kNone has no mode of its own and is
 * honoured by an early return in each drawing method. Lines are filled pixel by pixel or as one
 * rectangle. Images, paths and glyphs go to Qt, and the paths and the stretched or transformed
 * images are drawn inside a saved painter state. The glyph code remembers the pen colour it last
 * set, so code that sets another pen must clear pen_set_.
 */
#include "platform/qt/painter_device.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cstdlib>

#include "platform/qt/host_font_qt.h"
#include "platform/qt/latin1.h"

QFont qt_desktop_font() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// The painter must already be active and must outlive this object, since its clip and font are set
// here and the pointer is kept.
PainterDevice::PainterDevice(QPainter* painter, const QRegion& area, int32_t resolution, bool printer)
    : painter_(painter), area_(area), whole_area_(area), clip_(area), font_(qt_desktop_font()), resolution_(resolution), printer_(printer) {
  painter_->setClipRegion(area_);
  painter_->setFont(font_);
}

// Red sits in the lowest byte, so 0x0000FF is pure red and 0xFF0000 pure blue. The top byte is
// ignored and the result is opaque.
QColor PainterDevice::colour(uint32_t c) const {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// Right and bottom are exclusive, so they are computed from width and height: a region starting at
// 10 and 5 wide gives 10 to 15, where QRect::right() would say 14. A region of several parts is
// reported by its bounding box.
PixelRect PainterDevice::clip_box() const {
  const QRect r = (clipped_ ? clip_ : area_).boundingRect();
  if (r.isEmpty()) return {};
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// The clip is cut to area_, so it can narrow the drawable part but not widen it. Null takes the
// clip away.
void PainterDevice::set_clip(const PixelRect* r) {
  clipped_ = r != nullptr;
  clip_ = r ? area_.intersected(QRect(r->left, r->top, r->width(), r->height())) : area_;
  // An empty rectangle is still a clip: clipped_ stays true and nothing shows, unlike null, which
  // opens the whole area again.
  if (r && r->empty()) clip_ = QRegion();
  apply_clip();
}

// Starts from whole_area_ every time, so a second limit replaces the first instead of nesting in
// it. It also drops the current clip, so set_clip has to be called after this, not before.
void PainterDevice::limit_area(const PixelRect* r) {
  area_ = r ? whole_area_.intersected(QRect(r->left, r->top, r->width(), r->height())) : whole_area_;
  clipped_ = false;
  clip_ = area_;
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
                               : op == RasterOp::kXor  ? QPainter::RasterOp_SourceXorDestination
                                                       : QPainter::CompositionMode_SourceOver);
}

void PainterDevice::fill_rect(const PixelRect& r, uint32_t c) {
  if (op_ == RasterOp::kNone || r.empty()) return;
  painter_->fillRect(QRect(r.left, r.top, r.width(), r.height()), colour(c));
}

// Draws from the first point up to but not including the second. A dash pattern carries its phase
// from one call to the next, so a polyline drawn segment by segment keeps an unbroken pattern.
void PainterDevice::draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c, LineDash* dash) {
  if (op_ == RasterOp::kNone) return;
  const QColor col = colour(c);
  const bool dashed = dash != nullptr && dash->count > 0 && dash->lengths != nullptr;
  // Negative lengths count as zero. A pattern that adds up to nothing is drawn solid, which also
  // keeps the modulo below from dividing by zero.
  int64_t period = 0;
  if (dashed)
    for (int i = 0; i < dash->count; ++i) period += std::max<int32_t>(dash->lengths[i], 0);
  if (!dashed || period <= 0) {
    if (x0 == x1 || y0 == y1) {  // the common case: one rectangle
      if (x0 == x1 && y0 == y1) return;
      // The corners are inclusive and the end pixel is trimmed on whichever side it lies. From 2
      // to 5 this gives 2 to 4; from 5 to 2 it gives 3 to 5.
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
      // Even elements are dashes and odd ones gaps. With lengths 4 and 2, distance 5 leaves 1
      // after the first element, falls in the gap and is skipped; distance 9 wraps to 3 and is
      // drawn.
      if (p < len) return i % 2 == 0;
      p -= len;
    }
    return true;
  };
  // Every pixel once, the last one left out.
  const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // Bresenham's error term, with dy kept negative. From (0,0) to (5,2) it starts at 3 and the loop
  // fills (0,0), (1,0), (2,1), (3,1) and (4,2).
  int64_t err = int64_t{dx} + dy;
  const int64_t start = dashed ? dash->phase : 0;
  int64_t i = 0;
  int32_t x = x0, y = y0;
  // Leaving out the end pixel lets joined segments share a corner without touching it twice, which
  // under invert or XOR would undo it.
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
  // The stride counts pixels, hence the factor of 4 for bytes. QImage only wraps the caller's
  // buffer here, so the pixels must stay valid until the draw returns.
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
  // The pen now has the text colour, so the colour remembered by glyphs() no longer holds.
  pen_set_ = false;
  painter_->drawText(QPoint(x, baseline), qt_from_latin1(text, n));
  painter_->setCompositionMode(mode);
}

void PainterDevice::draw_glyphs(const HostFont& font, int32_t x, int32_t y, const char* text, const int32_t* offsets,
                                size_t n, uint32_t c, int32_t angle) {
  glyphs(font, x, y, text, offsets, n, c, angle, false);
}

void PainterDevice::draw_glyphs_mirrored(const HostFont& font, int32_t x, int32_t y, const char* text,
                                         const int32_t* offsets, size_t n, uint32_t c, int32_t angle) {
  glyphs(font, x, y, text, offsets, n, c, angle, true);
}

namespace {
// Pixels of stretched glyph size past which glyphs are drawn as outlines.
// Text at common sizes and stretches stays well below it; the rasteriser
// was seen to fail from about 1,200.
constexpr double kWidestCachedGlyph = 512;
}  // namespace

// Places each glyph at its own offset along the baseline from (x, y). The angle is in tenths of a
// degree, counter-clockwise: 900 makes the text run upwards. A font that is not a QtHostFont draws
// nothing.
void PainterDevice::glyphs(const HostFont& font, int32_t x, int32_t y, const char* text, const int32_t* offsets,
                           size_t n, uint32_t c, int32_t angle, bool mirrored) {
  const auto* qt_font = dynamic_cast<const QtHostFont*>(&font);
  if (op_ == RasterOp::kNone || qt_font == nullptr || n == 0) return;
  // The lists are kept between calls: the run shares them only while it draws.
  glyphs_.clear();
  positions_.clear();
  for (size_t i = 0; i < n; ++i) {
    const quint32 g = qt_font->glyph(static_cast<unsigned char>(text[i]));
    // A skipped character does not shift the ones after it, because positions come from the
    // offsets and not from advances.
    if (g == 0) continue;
    glyphs_.push_back(g);
    positions_.push_back(QPointF(offsets[i], 0));
  }
  if (glyphs_.isEmpty()) return;
  // The host's rasteriser cannot cache a glyph stretched very wide under a
  // turned or mirrored matrix: it reports an overflow and the glyph cache
  // then copies from a bitmap that was never made. Such glyphs, and any
  // this wide, are filled as outlines; ordinary text keeps the cache.
  const double extent = qt_font->raw().pixelSize() * std::max<int32_t>(100, font.request().stretch) / 100.0;
  const bool outlined = extent > kWidestCachedGlyph;
  QGlyphRun run;
  run.setRawFont(qt_font->raw());
  run.setGlyphIndexes(glyphs_);
  run.setPositions(positions_);
  // Text is drawn over what is there, whatever the raster operation.
  if (op_ != RasterOp::kCopy) painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  // pen_set_ is needed beside the colour because 0, the initial pen_colour_, is also a real
  // colour: black.
  if (pen_colour_ != c || !pen_set_) {
    painter_->setPen(colour(c));
    pen_colour_ = c;
    pen_set_ = true;
  }
  if (outlined) {
    // Filled as outlines in the same frame the glyph run would use.
    QPainterPath outline;
    for (qsizetype i = 0; i < glyphs_.size(); ++i)
      outline.addPath(qt_font->raw().pathForGlyph(glyphs_[i]).translated(positions_[i]));
    painter_->save();
    painter_->setRenderHint(QPainter::Antialiasing);
    painter_->translate(x, y);
    painter_->rotate(-angle / 10.0);
    if (mirrored) painter_->scale(1, -1);
    painter_->fillPath(outline, colour(c));
    painter_->restore();
  } else if (angle == 0 && !mirrored) {
    painter_->drawGlyphRun(QPointF(x, y), run);
  } else {
    painter_->save();
    painter_->translate(x, y);
    painter_->rotate(-angle / 10.0);  // y runs down here
    if (mirrored) painter_->scale(1, -1);
    painter_->drawGlyphRun(QPointF(0, 0), run);
    painter_->restore();
  }
  // Puts back the composition mode of the current operation, which was changed before any save()
  // and so is not undone by restore().
  if (op_ != RasterOp::kCopy) set_raster_op(op_);
}

namespace {

// Walks the operations while `at` moves through the flat coordinate list: two numbers for a move
// or line, six for a curve, none for a close. If the coordinates run out, the path built so far is
// returned.
QPainterPath qt_path(const DevicePath& path, bool even_odd) {
  QPainterPath out;
  out.setFillRule(even_odd ? Qt::OddEvenFill : Qt::WindingFill);
  size_t at = 0;
  const std::vector<double>& p = path.points;
  for (uint8_t op : path.ops) {
    switch (op) {
      case DevicePath::kMove:
        if (at + 2 > p.size()) return out;
        out.moveTo(p[at], p[at + 1]);
        at += 2;
        break;
      case DevicePath::kLine:
        if (at + 2 > p.size()) return out;
        out.lineTo(p[at], p[at + 1]);
        at += 2;
        break;
      case DevicePath::kCurve:
        if (at + 6 > p.size()) return out;
        out.cubicTo(p[at], p[at + 1], p[at + 2], p[at + 3], p[at + 4], p[at + 5]);
        at += 6;
        break;
      default:
        out.closeSubpath();
        break;
    }
  }
  return out;
}

// Pixel centres: a device pixel (x, y) covers x .. x + 1, so drawing at
// whole coordinates without antialiasing fills the pixels the way the
// integer primitives do.
class PainterState {
 public:
  // Pairs save() with the restore() in the destructor, so hints and transforms set during a
  // drawing method end with its scope.
  explicit PainterState(QPainter* painter) : painter_(painter) {
    painter_->save();
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
  }
  ~PainterState() { painter_->restore(); }

 private:
  QPainter* painter_;
};

}  // namespace

void PainterDevice::draw_image_scaled(const PixelRect& dst, int32_t width, int32_t height, const uint32_t* pixels,
                                      int32_t stride) {
  if (op_ == RasterOp::kNone || width <= 0 || height <= 0 || dst.empty()) return;
  const QImage image(reinterpret_cast<const uchar*>(pixels), width, height, stride * 4, QImage::Format_ARGB32);
  PainterState state(painter_);
  painter_->drawImage(QRect(dst.left, dst.top, dst.width(), dst.height()), image);
  pen_set_ = false;
}

void PainterDevice::draw_image_transformed(const double m[6], int32_t width, int32_t height, const uint32_t* pixels,
                                           int32_t stride) {
  if (op_ == RasterOp::kNone || width <= 0 || height <= 0) return;
  // The order is m11, m12, m21, m22, dx, dy. With {2, 0, 0, 3, 10, 20} the image point (1, 1)
  // lands at (12, 23).
  const QTransform t(m[0], m[1], m[2], m[3], m[4], m[5]);
  // A matrix that cannot be inverted flattens the image to a line or a point, so there is nothing
  // to draw.
  if (!t.isInvertible()) return;
  const QImage image(reinterpret_cast<const uchar*>(pixels), width, height, stride * 4, QImage::Format_ARGB32);
  PainterState state(painter_);
  // Passing true combines the matrix with the painter's present transform instead of replacing it.
  painter_->setTransform(t, true);
  painter_->drawImage(QPointF(0, 0), image);
  pen_set_ = false;
}

void PainterDevice::fill_path(const DevicePath& path, bool even_odd, uint32_t c) {
  if (op_ == RasterOp::kNone || path.empty()) return;
  PainterState state(painter_);
  painter_->fillPath(qt_path(path, even_odd), colour(c));
  pen_set_ = false;
}

void PainterDevice::stroke_path(const DevicePath& path, const PathPen& pen, uint32_t c) {
  if (op_ == RasterOp::kNone || path.empty()) return;
  QPen qpen(colour(c));
  qpen.setWidthF(pen.width > 0 ? pen.width : 0.0);
  // A width of zero or less becomes a cosmetic pen, a hairline that transforms do not thicken.
  qpen.setCosmetic(pen.width <= 0);
  static constexpr Qt::PenJoinStyle kJoins[] = {Qt::MiterJoin, Qt::RoundJoin, Qt::BevelJoin};
  static constexpr Qt::PenCapStyle kCaps[] = {Qt::FlatCap, Qt::RoundCap, Qt::SquareCap};
  // A join above the last known value falls back to the first table entry, and the cap below does
  // the same.
  qpen.setJoinStyle(kJoins[pen.join <= PathPen::kJoinBevel ? pen.join : 0]);
  qpen.setCapStyle(kCaps[pen.cap <= PathPen::kCapSquare ? pen.cap : 0]);
  qpen.setMiterLimit(pen.mitre_limit);
  if (pen.dashes && pen.dash_count > 0) {
    // Qt measures dashes in pen widths (a cosmetic pen counts as 1), and
    // wants an even number of elements.
    const double unit = pen.width > 1 ? pen.width : 1.0;
    QList<qreal> pattern;
    double total = 0;
    for (int i = 0; i < pen.dash_count; ++i) {
      const double v = std::max(pen.dashes[i], 0.0) / unit;
      // A zero element keeps a tiny length so that dashes and gaps still alternate. The total adds
      // the true values, so an all-zero pattern leaves the pen solid.
      pattern.push_back(v > 0 ? v : 1e-3);
      total += v;
    }
    // Three elements a, b, c become a, b, c, a, b, c, so in the second half dashes and gaps change
    // places.
    if (pattern.size() % 2) pattern.append(pattern);
    if (total > 0) {
      qpen.setDashPattern(pattern);
      qpen.setDashOffset(pen.dash_offset / unit);
    }
  }
  PainterState state(painter_);
  painter_->strokePath(qt_path(path, false), qpen);
  pen_set_ = false;
}
