/*
 * Plays a checked Windows metafile by turning its records into calls on a device context. wmf_play
 * validates the bytes, picks the mapping from the header and feeds the records in order to one
 * Player, whose State holds the selected tools, colours, clip and window. Creating records fill a
 * slot table, selecting ones copy a slot into the State, and drawing ones map logical points to
 * device pixels with whatever is current, so order matters throughout. finish must follow the last
 * record to put the device's clip and raster operation back. wmf_to_emf runs the same path into a
 * recorder.
 */
#include "render/metafiles/wmf_play.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "host/base/hook_missing.h"
#include "platform/device_context.h"
#include "platform/host_font.h"
#include "platform/window_system_calls.h"
#include "platform/metafile.h"
#include "render/metafiles/metafile_header.h"

namespace {

constexpr double kFar = double(1 << 24);
constexpr int kMaxSaved = 64;

// NaN fails v == v and becomes 0, because clamp would hand it on to lround, whose result is then
// unspecified. Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
int32_t px(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(v, -kFar, kFar)));
}

constexpr double kPi = 3.14159265358979323846;

// An object table entry. made is false for a free slot; a made entry with neither is_pen nor
// is_font is a brush, and null marks a pen or brush that draws nothing.
struct Tool {
  bool made = false, is_pen = false, null = false;
  uint32_t colour = 0;
  int32_t width = 1;
  bool is_font = false;  // a font: what it asks of the host, its angle
  HostFontRequest font;
  int32_t angle = 0;
};

Tool tool(bool is_pen, bool null, uint32_t colour, int32_t width) {
  Tool t;
  t.made = true;
  t.is_pen = is_pen;
  t.null = null;
  t.colour = colour;
  t.width = width;
  return t;
}

// All that a save record copies and a restore brings back. Tools are held by value, so deleting or
// reusing a slot leaves the selected one as it was. The current position is kept outside, in cx_
// and cy_, and is not restored.
struct State {
  Tool pen = tool(true, false, 0, 1);
  Tool brush = tool(false, false, 0xFFFFFF, 0);
  Tool font;  // none: the device font
  uint32_t text_colour = 0;
  bool even_odd = true;
  DeviceContext::RasterOp rop = DeviceContext::RasterOp::kCopy;
  bool clipped = false;
  PixelRect clip{};
  double org_x = 0, org_y = 0, ext_x = 1, ext_y = 1;
};

class Player {
 public:
  // placeable must be false when per_inch is 0, as the scale divides by it. At 1440 units per inch
  // the scale is 90 / 1440 = 0.0625 pixels a unit. The bytes at p are not copied and must outlive
  // the player.
  Player(const uint8_t* p, DeviceContext* dc, const double m[6], uint32_t objects, bool placeable,
         const int16_t box[4], uint32_t per_inch)
      : p_(p), dc_(dc), slots_(std::clamp<uint32_t>(objects, 1, 0xFFFF)), placeable_(placeable) {
    std::copy(m, m + 6, m_);
    if (placeable) {
      s_.org_x = box[0], s_.org_y = box[1];
      scale_ = 90.0 / per_inch;
    }
  }
  void record(uint16_t function, uint32_t at, uint32_t words);
  // Whether text met needed the window system's fonts, and there was none.
  bool needs_fonts() const { return needs_fonts_; }
  void finish() {
    if (s_.clipped) dc_->set_clip(nullptr);
    if (s_.rop != DeviceContext::RasterOp::kCopy) dc_->set_raster_op(DeviceContext::RasterOp::kCopy);
  }

 private:
  // Parameter word i, counted from after the record's 4-byte size and 2-byte function. It does no
  // bounds check: callers compare i with args first.
  int16_t w16(uint32_t at, uint32_t i) const { return static_cast<int16_t>(get_le16(p_ + at + 6 + 2 * i)); }
  uint32_t colour(uint32_t at, uint32_t i) const {
    return (uint32_t(uint16_t(w16(at, i))) | uint32_t(uint16_t(w16(at, i + 1))) << 16) & 0xFFFFFF;
  }
  // Logical point to device pixels.
  void map(double x, double y, double* ox, double* oy) const {
    double dx, dy;
    if (placeable_) {
      dx = (x - s_.org_x) * scale_, dy = (y - s_.org_y) * scale_;
    } else {
      // Comes to about 106.3 pixels, so with an extent of 1000 a point 500 units from the origin
      // lands 53.15 pixels in. A zero extent counts as 1 to avoid dividing by it.
      const double full = 3000.0 * 90 / 2540;  // the default extents in pixels
      dx = (x - s_.org_x) * full / (s_.ext_x ? s_.ext_x : 1), dy = (y - s_.org_y) * full / (s_.ext_y ? s_.ext_y : 1);
    }
    *ox = m_[0] * dx + m_[2] * dy + m_[4];
    *oy = m_[1] * dx + m_[3] * dy + m_[5];
  }
  bool axis() const { return m_[1] == 0 && m_[2] == 0 && m_[0] > 0 && m_[3] > 0; }
  void fill_box(double l, double t, double r, double b, uint32_t c) {
    double x0, y0, x1, y1;
    map(l, t, &x0, &y0);
    map(r, b, &x1, &y1);
    if (axis()) {
      dc_->fill_rect({px(std::min(x0, x1)), px(std::min(y0, y1)), px(std::max(x0, x1)), px(std::max(y0, y1))}, c);
      return;
    }
    DevicePath path;
    double x, y;
    map(l, t, &x, &y), path.move_to(x, y);
    map(r, t, &x, &y), path.line_to(x, y);
    map(r, b, &x, &y), path.line_to(x, y);
    map(l, b, &x, &y), path.line_to(x, y);
    path.close();
    dc_->fill_path(path, false, c);
  }
  PathPen pen() const {
    PathPen pen;
    const double w = s_.pen.width * (placeable_ ? scale_ : 1);
    // Anything up to one pixel becomes 0, the value the line record tests for before it uses
    // draw_line. A pen 32 units wide at 1440 per inch becomes 32 * 0.0625 = 2 pixels.
    pen.width = w <= 1 ? 0 : w;
    return pen;
  }
  void add_point(DevicePath* path, uint32_t at, uint32_t i, bool first) {
    double x, y;
    map(w16(at, i), w16(at, i + 1), &x, &y);
    if (first)
      path->move_to(x, y);
    else
      path->line_to(x, y);
  }
  void select(uint32_t slot) {
    if (slot >= slots_.size() || !slots_[slot].made) return;
    const Tool& t = slots_[slot];
    (t.is_font ? s_.font : t.is_pen ? s_.pen : s_.brush) = t;
  }
  void make(const Tool& t) {
    for (Tool& s : slots_)
      if (!s.made) {
        s = t;
        return;
      }
  }
  void apply_clip() {
    if (s_.clipped)
      dc_->set_clip(&s_.clip);
    else
      dc_->set_clip(nullptr);
  }
  void image(uint32_t at, uint32_t words);
  void font(uint32_t at, uint32_t args);
  void comment(uint32_t at, uint32_t args);
  void text(const uint8_t* s, uint32_t n, int16_t x, int16_t y, const uint8_t* advances);

  const uint8_t* p_;
  DeviceContext* dc_;
  double m_[6];
  std::vector<Tool> slots_;
  bool placeable_;
  double scale_ = 1;
  State s_;
  std::vector<State> saved_;
  double cx_ = 0, cy_ = 0;
  int32_t stretch_next_ = 100;  // the next font's stretch in per cent (a comment)
  bool mirror_next_ = false;    // the next text is mirrored (a comment)
  std::string font_key_;
  std::unique_ptr<HostFont> host_font_;
  bool needs_fonts_ = false;
};

// CREATEFONTINDIRECT: height, width, escapement, orientation, weight,
// italic, underline, strike-out, character set, four bytes of precision,
// quality and pitch, then the face up to a zero byte or the record's end.
void Player::font(uint32_t at, uint32_t args) {
  if (args < 9) return;
  Tool t;
  t.made = t.is_font = true;
  const uint8_t* q = p_ + at + 6;
  t.font.pixel_height = std::min(std::abs(int32_t(w16(at, 0))), 1 << 14);
  t.font.weight = std::clamp<int32_t>(w16(at, 4), 0, 1000);
  if (t.font.weight == 0) t.font.weight = 400;
  t.font.italic = q[10] != 0;
  t.font.symbol = q[13] == 2;
  t.font.stretch = stretch_next_;
  stretch_next_ = 100;
  // Tenths of a degree, with the sign kept (-900 stays -900); text brings the final angle into 0
  // to 3599.
  t.angle = w16(at, 2) % 3600;
  for (uint32_t i = 18; i < args * 2 && i < 18 + 32 && q[i]; ++i) t.font.face.push_back(static_cast<char>(q[i]));
  for (Tool& slot : slots_)
    if (!slot.made) {
      slot = t;
      return;
    }
}

// ESCAPE with the comment function: the program's own tag and value.
void Player::comment(uint32_t at, uint32_t args) {
  // Six words cover the escape number, the byte count, and the 4-byte tag and value read below; a
  // count under 8 could not hold both.
  if (args < 6 || uint16_t(w16(at, 0)) != 15 || uint16_t(w16(at, 1)) < 8) return;
  const uint32_t tag = get_le32(p_ + at + 10);
  const int32_t value = get_le32s(p_ + at + 14);
  if (tag == kMetafileTagFontStretch) stretch_next_ = std::clamp(value, 1, 4000);
  if (tag == kMetafileTagMirror) mirror_next_ = value != 0;
}

// Text in the selected font: a host font from its face at the mapped size,
// each glyph at the sum of the advances before it, along the escapement's
// direction through the mapping; without a face (or one the host lacks)
// the device's font.
void Player::text(const uint8_t* s, uint32_t n, int16_t x, int16_t y, const uint8_t* advances) {
  // Cleared before anything else, so the mirror applies to one text record even when that text
  // ends up in the device's font.
  const bool mirrored = mirror_next_;
  mirror_next_ = false;
  double dx, dy;
  map(x, y, &dx, &dy);
  dc_->set_text_colour(s_.text_colour);
  const HostFontRequest& f = s_.font.font;
  if (s_.font.is_font && !f.face.empty() && f.pixel_height > 0) {
    // The mapping's linear part: the picture's units to pixels, then m.
    double ox, oy, ax, ay, bx, by;
    map(0, 0, &ox, &oy);
    map(1, 0, &ax, &ay);
    map(0, 1, &bx, &by);
    ax -= ox, ay -= oy, bx -= ox, by -= oy;
    const double det = ax * by - ay * bx;
    // One factor for both directions, the root of the area scale: 2 across and 8 down give 4. A
    // zero or non-finite result falls back to 1.
    double stretch = std::sqrt(std::fabs(det));
    if (!(stretch > 0) || !std::isfinite(stretch)) stretch = 1;
    HostFontRequest want = f;
    want.pixel_height = std::max(1, px(f.pixel_height * stretch));
    const std::string key = want.face + "/" + std::to_string(want.pixel_height) + "/" + std::to_string(want.weight) +
                            (want.italic ? "i" : "") + (want.symbol ? "s" : "") + "/" + std::to_string(want.stretch);
    // The font is made again only when its key changes. A failed creation is remembered too, so
    // the same request is not repeated for each text.
    if (key != font_key_) {
      host_font_ = host_font_create(want);
      // Without a window system there are no fonts: the text would come
      // out in another face, so the picture is not played at all.
      if (!host_font_ && !window_system_present()) needs_fonts_ = true;
      font_key_ = key;
    }
    if (host_font_) {
      std::vector<int32_t> offsets(n, 0);
      double along = 0;
      for (uint32_t i = 0; i < n && advances; ++i) {
        // The running sum is rounded, not each advance, so errors do not build up: advances of 4
        // at stretch 0.4 give 0, 2, 3, 5.
        offsets[i] = px(along);
        along += static_cast<int16_t>(get_le16(advances + 2 * i)) * stretch;
      }
      if (!advances) {
        int64_t at = 0;
        for (uint32_t i = 0; i < n; ++i) {
          offsets[i] = int32_t(std::clamp<int64_t>(at, -(1 << 24), 1 << 24));
          at += host_font_->advances()[s[i]];
        }
      }
      const double a = s_.font.angle * kPi / 1800.0;
      // The baseline direction in device space. Device y grows downwards and the angle turns
      // anticlockwise, hence the minus signs here and on uy: with an unrotated mapping and angle
      // 900, ux is practically 0, uy is negative and the result is 900 again.
      const double ux = ax * std::cos(a) - bx * std::sin(a), uy = ay * std::cos(a) - by * std::sin(a);
      int32_t angle = int32_t(std::lround(std::atan2(-uy, ux) * 1800.0 / kPi)) % 3600;
      if (angle < 0) angle += 3600;
      const char* chars = reinterpret_cast<const char*>(s);
      if ((det < 0) != mirrored)
        dc_->draw_glyphs_mirrored(*host_font_, px(dx), px(dy), chars, offsets.data(), n, s_.text_colour, angle);
      else
        dc_->draw_glyphs(*host_font_, px(dx), px(dy), chars, offsets.data(), n, s_.text_colour, angle);
      return;
    }
  }
  dc_->draw_text(px(dx), px(dy), reinterpret_cast<const char*>(s), n);
}

// STRETCHDIB: raster operation, usage, source height, width, y, x,
// destination height, width, y, x, then a 32-bit bitmap.
void Player::image(uint32_t at, uint32_t words) {
  // 3 words of record header, 11 parameters and 20 words for a 40-byte bitmap header, so the fixed
  // fields below lie inside the record.
  if (words < 3 + 11 + 20) return;
  const uint32_t body = at + 6 + 22, size = (words - 3) * 2 - 22;
  const uint8_t* info = p_ + body;
  const uint32_t info_size = get_le32(info);
  const int32_t width = get_le32s(info + 4), height_raw = get_le32s(info + 8);
  if (info_size < 40 || info_size > size || get_le16(info + 12) != 1 || get_le16(info + 14) != 32 ||
      get_le32(info + 16) != 0 || width <= 0 || height_raw == 0 || height_raw == INT32_MIN)
    return;
  const int32_t height = std::abs(height_raw);
  const uint64_t need = uint64_t(width) * uint64_t(height) * 4;
  if (need > (1u << 28) || need > size - info_size) return;
  const uint8_t* bits = info + info_size;
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  bool any_alpha = false;
  for (int32_t row = 0; row < height; ++row)
    for (int32_t col = 0; col < width; ++col) {
      // A positive height means the bottom row is stored first: for height 3, row 0 is read from
      // stored row 2.
      const int32_t stored = height_raw > 0 ? height - 1 - row : row;
      const uint32_t v = get_le32(bits + (size_t(stored) * size_t(width) + size_t(col)) * 4);
      pixels[size_t(row) * size_t(width) + size_t(col)] = v;
      any_alpha |= (v >> 24) != 0;
    }
  if (!any_alpha)
    for (uint32_t& v : pixels) v |= 0xFF000000u;
  const int16_t dh = w16(at, 7), dw = w16(at, 8), dy = w16(at, 9), dx = w16(at, 10);
  double x0, y0, x1, y1;
  map(dx, dy, &x0, &y0);
  map(double(dx) + dw, double(dy) + dh, &x1, &y1);
  const PixelRect dst{px(std::min(x0, x1)), px(std::min(y0, y1)), px(std::max(x0, x1)), px(std::max(y0, y1))};
  if (dst.empty()) return;
  dc_->draw_image_scaled(dst, width, height, pixels.data(), width);
}

void Player::record(uint16_t function, uint32_t at, uint32_t words) {
  // words must be at least 3, as wmf_play makes sure, or this would wrap to a huge count and the
  // args tests would pass.
  const uint32_t args = words - 3;
  switch (function) {
    case 0x020B:  // window origin: y, x
      if (args >= 2 && !placeable_) s_.org_y = w16(at, 0), s_.org_x = w16(at, 1);
      break;
    case 0x020C:  // window extent: y, x
      if (args >= 2 && !placeable_) s_.ext_y = w16(at, 0), s_.ext_x = w16(at, 1);
      break;
    case 0x0106:
      if (args >= 1) s_.even_odd = w16(at, 0) != 2;
      break;
    case 0x0104:
      if (args >= 1) {
        s_.rop = metafile_raster_op(w16(at, 0));
        dc_->set_raster_op(s_.rop);
      }
      break;
    case 0x0209:
      if (args >= 2) s_.text_colour = colour(at, 0);
      break;
    case 0x001E:
      if (saved_.size() < kMaxSaved) saved_.push_back(s_);
      break;
    case 0x0127:
      if (!saved_.empty()) {
        s_ = saved_.back();
        saved_.pop_back();
        // The device keeps its own raster operation and clip, so these two are sent again; the
        // rest is read from s_ when something is drawn.
        dc_->set_raster_op(s_.rop);
        apply_clip();
      }
      break;
    case 0x02FC:  // brush: style, colour, hatch
      if (args >= 3) make(tool(false, w16(at, 0) == 1, colour(at, 1), 0));
      break;
    case 0x02FA:  // pen: style, width x, width y, colour
      if (args >= 5) make(tool(true, (w16(at, 0) & 0xF) == 5, colour(at, 3), std::max<int32_t>(1, w16(at, 1))));
      break;
    case 0x02FB:
      font(at, args);
      break;
    case 0x0626:
      comment(at, args);
      break;
    case 0x012D:
      if (args >= 1) select(uint16_t(w16(at, 0)));
      break;
    case 0x01F0:
      if (args >= 1 && uint16_t(w16(at, 0)) < slots_.size()) slots_[uint16_t(w16(at, 0))] = Tool{};
      break;
    case 0x041B:  // rectangle: bottom, right, top, left
      if (args < 4) break;
      if (!s_.brush.null) fill_box(w16(at, 3), w16(at, 2), w16(at, 1), w16(at, 0), s_.brush.colour);
      if (!s_.pen.null) {
        DevicePath path;
        double x, y;
        // Right and bottom are exclusive, so the outline runs one unit inside them: a box from 0
        // to 10 is stroked from 0 to 9.
        const double l = w16(at, 3), t = w16(at, 2), r = w16(at, 1) - 1.0, b = w16(at, 0) - 1.0;
        map(l, t, &x, &y), path.move_to(x, y);
        map(r, t, &x, &y), path.line_to(x, y);
        map(r, b, &x, &y), path.line_to(x, y);
        map(l, b, &x, &y), path.line_to(x, y);
        path.close();
        dc_->stroke_path(path, pen(), s_.pen.colour);
      }
      break;
    case 0x041F:  // pixel: colour, y, x
      if (args >= 4) fill_box(w16(at, 3), w16(at, 2), w16(at, 3) + 1.0, w16(at, 2) + 1.0, colour(at, 0));
      break;
    case 0x0214:  // move: y, x
      if (args >= 2) cy_ = w16(at, 0), cx_ = w16(at, 1);
      break;
    case 0x0213: {  // line: y, x
      if (args < 2) break;
      double a, b, c, d;
      map(cx_, cy_, &a, &b);
      // The position moves after the start point is mapped and before the null pen test, so an
      // invisible line still sets where the next begins.
      cy_ = w16(at, 0), cx_ = w16(at, 1);
      map(cx_, cy_, &c, &d);
      if (s_.pen.null) break;
      if (axis() && pen().width == 0) {
        dc_->draw_line(px(a), px(b), px(c), px(d), s_.pen.colour);
      } else {
        DevicePath seg;
        seg.move_to(a, b);
        seg.line_to(c, d);
        dc_->stroke_path(seg, pen(), s_.pen.colour);
      }
      break;
    }
    case 0x0324:    // polygon: count, points
    case 0x0325: {  // polyline
      if (args < 1) break;
      const uint32_t n = uint16_t(w16(at, 0));
      if (n == 0 || n > (args - 1) / 2) break;
      DevicePath path;
      for (uint32_t i = 0; i < n; ++i) add_point(&path, at, 1 + 2 * i, i == 0);
      if (function == 0x0324) {
        path.close();
        if (!s_.brush.null) dc_->fill_path(path, s_.even_odd, s_.brush.colour);
      }
      if (!s_.pen.null) dc_->stroke_path(path, pen(), s_.pen.colour);
      break;
    }
    case 0x0538: {  // polypolygon: polygons, counts, points
      if (args < 1) break;
      const uint32_t polys = uint16_t(w16(at, 0));
      if (polys > args - 1) break;
      uint64_t total = 0;
      for (uint32_t i = 0; i < polys; ++i) total += uint16_t(w16(at, 1 + i));
      // Checked in 64 bits before a point is read: 65535 polygons of 65535 points each would
      // overflow 32 bits once doubled.
      if (total * 2 > args - 1 - polys) break;
      DevicePath path;
      uint32_t next = 1 + polys;
      for (uint32_t i = 0; i < polys; ++i) {
        const uint32_t n = uint16_t(w16(at, 1 + i));
        for (uint32_t k = 0; k < n; ++k, next += 2) add_point(&path, at, next, k == 0);
        if (n) path.close();
      }
      if (path.empty()) break;
      // All the polygons share one path, so under the even-odd rule an inner one cuts a hole in an
      // outer one.
      if (!s_.brush.null) dc_->fill_path(path, s_.even_odd, s_.brush.colour);
      if (!s_.pen.null) dc_->stroke_path(path, pen(), s_.pen.colour);
      break;
    }
    case 0x0416: {  // clip: bottom, right, top, left
      if (args < 4) break;
      double x0, y0, x1, y1;
      map(w16(at, 3), w16(at, 2), &x0, &y0);
      map(w16(at, 1), w16(at, 0), &x1, &y1);
      const PixelRect r{px(std::min(x0, x1)), px(std::min(y0, y1)), px(std::max(x0, x1)), px(std::max(y0, y1))};
      // Kept in device pixels, so later window records do not move it. Each clip record can only
      // shrink the area; a restore is what widens it.
      s_.clip = s_.clipped ? pixel_rect_intersect(s_.clip, r) : r;
      s_.clipped = true;
      apply_clip();
      break;
    }
    case 0x0521: {  // text: count, string, y, x
      if (args < 1) break;
      // The string is padded to whole words: 5 characters take 3, which puts y at word 4 and x at
      // word 5.
      const uint32_t n = uint16_t(w16(at, 0)), string_words = (n + 1) / 2;
      if (args < 1 + string_words + 2) break;
      text(p_ + at + 8, n, w16(at, 2 + string_words), w16(at, 1 + string_words), nullptr);
      break;
    }
    case 0x0A32: {  // extended text: y, x, count, options, [rectangle], string, [advances]
      if (args < 4) break;
      const uint32_t n = uint16_t(w16(at, 2));
      const uint32_t skip = (w16(at, 3) & 0x6) ? 8 : 0;
      if (8 + skip > args * 2 || n > args * 2 - 8 - skip) break;
      const uint32_t string_end = 8 + skip + n + (n % 2);
      // Advances are used only if all n fit: 5 characters without a rectangle end at byte 14 and
      // need 24 bytes of parameters. Otherwise the host font's own widths serve.
      const uint8_t* advances = uint64_t(string_end) + 2 * uint64_t(n) <= args * 2 ? p_ + at + 6 + string_end : nullptr;
      text(p_ + at + 6 + 8 + skip, n, w16(at, 1), w16(at, 0), n ? advances : nullptr);
      break;
    }
    case 0x0F43:
      image(at, words);
      break;
    default:
      break;
  }
}

}  // namespace

Err wmf_play(const uint8_t* bytes, uint32_t length, DeviceContext* dc, const double m[6]) {
  QB_TRY(wmf_check(bytes, length));
  const WmfExtents extents = wmf_extents(bytes, length);
  int16_t box[4] = {0, 0, 0, 0};
  uint32_t per_inch = 0;
  if (extents.skip) {
    for (int i = 0; i < 4; ++i) box[i] = static_cast<int16_t>(get_le16(bytes + 6 + 2 * i));
    per_inch = get_le16(bytes + 14);
  }
  const uint8_t* p = bytes + extents.skip;
  const uint32_t n = length - extents.skip;
  // A header with 0 units per inch has been skipped by now but counts as not placeable, which
  // selects the default extents and keeps the constructor from dividing by 0.
  Player player(p, dc, m, get_le16(p + 10), per_inch != 0, box, per_inch);
  for (uint32_t at = 18; n - at >= 6;) {
    const uint64_t words = get_le32(p + at);
    const uint16_t function = get_le16(p + at + 4);
    if (function == 0 || words < 3 || words * 2 > n - at) break;
    player.record(function, at, uint32_t(words));
    at += uint32_t(words * 2);
  }
  player.finish();
  if (player.needs_fonts()) return window_system_missing("Text in a picture");
  return {};
}

// The identity matrix records the picture at 90 pixels an inch. On failure QB_TRY leaves before
// the recording is taken, so out stays empty.
Err wmf_to_emf(const uint8_t* bytes, uint32_t length, std::vector<uint8_t>* out) {
  out->clear();
  MetafileRecorder recorder("Quillbase");
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  QB_TRY(wmf_play(bytes, length, &recorder, identity));
  *out = recorder.finish();
  return {};
}
