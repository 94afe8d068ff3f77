/*
 * Draws an enhanced metafile on a DeviceContext. emf_play checks the bytes, then walks the records
 * after the header and hands them one by one to Player::record, which either changes the player's
 * state or draws. Coordinates go through the picture's world transform and then the caller's
 * matrix, combined in m_. Pen, brush, font, clip and the like sit in a State that records can save
 * and restore, while object slots, the current position and the path being built belong to the
 * Player and are not restored. finish must follow the last record, to lift the clip and raster op
 * from the device.
 */
#include "render/metafiles/emf_play.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

constexpr uint32_t kPolyBezierTo = 5, kPolylineTo = 6, kSetPixel = 15, kSetFillMode = 19, kSetRop2 = 20,
                   kSetTextColour = 24, kMoveTo = 27, kIntersectClip = 30, kSaveDc = 33, kRestoreDc = 34,
                   kSelectObject = 37, kCreatePen = 38, kCreateBrush = 39, kDeleteObject = 40, kRectangle = 43,
                   kLineTo = 54, kBeginPath = 59, kEndPath = 60, kCloseFigure = 61, kFillPath = 62,
                   kStrokeAndFill = 63, kStrokePath = 64, kSelectClipRegion = 75, kStretchDib = 81,
                   kTextOutA = 83, kTextOutW = 84, kPolyBezierTo16 = 88, kPolylineTo16 = 89, kSetMiterLimit = 58,
                   kExtCreateFont = 82, kExtCreatePen = 95, kSetWorldTransform = 35, kModifyWorldTransform = 36;
// MODIFYWORLDTRANSFORM's modes.
constexpr uint32_t kWorldIdentity = 1, kWorldLeft = 2, kWorldRight = 3, kWorldSet = 4;
constexpr double kPi = 3.14159265358979323846;
// Pen style bits.
constexpr uint32_t kPenNull = 5, kPenUserStyle = 7, kPenGeometric = 0x10000, kCapMask = 0xF00, kCapSquare = 0x100,
                   kCapFlat = 0x200, kJoinMask = 0xF000, kJoinBevel = 0x1000, kJoinMitre = 0x2000;
constexpr int kMaxDashes = 16;
constexpr uint32_t kStock = 0x80000000;
constexpr int kMaxSaved = 64;
// Device coordinates are held within 16777216 either way, so that px can convert them to 32 bits
// without overflow.
constexpr double kFar = double(1 << 24);

// One type serves pens, brushes and fonts, so a slot can hold any of them. A default Tool is an
// empty slot; null marks a pen or brush that draws nothing.
struct Tool {
  bool made = false;  // a slot holding a pen or brush
  bool is_pen = false;
  bool null = true;
  uint32_t colour = 0;
  int32_t width = 1;
  uint32_t style = 0;           // a pen's style bits (EXTCREATEPEN)
  std::vector<double> dashes;   // a pen's user dash lengths
  bool is_font = false;         // a slot holding a font
  HostFontRequest font;
  int32_t angle = 0;            // tenths of a degree
};

// A made pen or brush with no dashes, style bits or font.
Tool made_tool(bool is_pen, bool null, uint32_t colour, int32_t width) {
  Tool t;
  t.made = true;
  t.is_pen = is_pen;
  t.null = null;
  t.colour = colour;
  t.width = width;
  return t;
}

// The part of the drawing state that a save record copies and a restore record brings back. Tools
// are held by value, so deleting or remaking a slot does not change what is already selected.
struct State {
  Tool pen = made_tool(true, false, 0, 1);  // the black pen
  Tool font;                          // none: the device font
  int32_t mitre_limit = 10;
  Tool brush = made_tool(false, false, 0xFFFFFF, 0);  // the white brush
  uint32_t text_colour = 0;
  bool even_odd = true;
  DeviceContext::RasterOp rop = DeviceContext::RasterOp::kCopy;
  bool clipped = false;
  // In device pixels, and meaningful only while clipped is true.
  PixelRect clip{};
  double world[6] = {1, 0, 0, 1, 0, 0};  // the picture's world transform
};

// The matrix that applies `second` after `first`.
void compose(const double second[6], const double first[6], double out[6]) {
  const double r[6] = {second[0] * first[0] + second[2] * first[1], second[1] * first[0] + second[3] * first[1],
                       second[0] * first[2] + second[2] * first[3], second[1] * first[2] + second[3] * first[3],
                       second[0] * first[4] + second[2] * first[5] + second[4],
                       second[1] * first[4] + second[3] * first[5] + second[5]};
  std::copy(r, r + 6, out);
}

// Takes the number with its high bit already removed. For a number not listed, ok becomes false
// and select keeps the current tool.
Tool stock(uint32_t index, bool* ok) {
  *ok = true;
  switch (index) {
    case 0: return made_tool(false, false, 0xFFFFFF, 0);
    case 1: return made_tool(false, false, 0xC0C0C0, 0);
    case 2: return made_tool(false, false, 0x808080, 0);
    case 3: return made_tool(false, false, 0x404040, 0);
    case 4: return made_tool(false, false, 0x000000, 0);
    case 5: return made_tool(false, true, 0, 0);
    case 6: return made_tool(true, false, 0xFFFFFF, 1);
    case 7: return made_tool(true, false, 0x000000, 1);
    case 8: return made_tool(true, true, 0, 1);
    default: *ok = false; return {};
  }
}

int32_t px(double v) {
  // Only a NaN differs from itself; it has to be caught here because clamp would let it through to
  // lround.
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(v, -kFar, kFar)));
}

class Player {
 public:
  Player(const uint8_t* p, DeviceContext* dc, const double m[6], uint32_t handles)
      : p_(p), dc_(dc), slots_(std::clamp<uint32_t>(handles, 1, 0xFFFF)) {
    std::copy(m, m + 6, base_);
    update_matrix();
  }
  void record(uint32_t type, uint32_t at, uint32_t size);
  // Whether text met needed the window system's fonts, and there was none.
  bool needs_fonts() const { return needs_fonts_; }
  void finish() {
    if (s_.clipped) dc_->set_clip(nullptr);
    if (s_.rop != DeviceContext::RasterOp::kCopy) dc_->set_raster_op(DeviceContext::RasterOp::kCopy);
  }

 private:
  // Word i after the 8 bytes of type and size. Nothing is checked here: callers first make sure
  // that the record is long enough.
  int32_t arg(uint32_t at, int i) const { return get_le32s(p_ + at + 8 + 4 * i); }
  void map(double x, double y, double* ox, double* oy) const {
    *ox = m_[0] * x + m_[2] * y + m_[4];
    *oy = m_[1] * x + m_[3] * y + m_[5];
  }
  // Maps just two opposite corners, which is enough only while axis_ holds; under a turned matrix
  // rect_path is needed, which maps all four.
  PixelRect map_rect(double l, double t, double r, double b) const {
    double x0, y0, x1, y1;
    map(l, t, &x0, &y0);
    map(r, b, &x1, &y1);
    return {px(x0), px(y0), px(x1), px(y1)};
  }
  void rect_path(double l, double t, double r, double b, DevicePath* path) const {
    double x, y;
    map(l, t, &x, &y), path->move_to(x, y);
    map(r, t, &x, &y), path->line_to(x, y);
    map(r, b, &x, &y), path->line_to(x, y);
    map(l, b, &x, &y), path->line_to(x, y);
    path->close();
  }
  // Turns the selected pen into stroke settings in device pixels. The dashes point into dashes_,
  // so the result is good only until the next call, and the call uses up phase_: call it once per
  // stroke.
  PathPen pen() {
    PathPen pen;
    const Tool& t = s_.pen;
    // A thin pen that is not geometric passes width 0 as long as the matrix does not enlarge.
    // Otherwise the width scales: 3 at a stretch of 2 gives 6.
    pen.width = t.width <= 1 && stretch_ <= 1 && !(t.style & kPenGeometric) ? 0 : std::max(1, t.width) * stretch_;
    if (t.style & kPenGeometric) {
      const uint32_t cap = t.style & kCapMask, join = t.style & kJoinMask;
      pen.cap = cap == kCapFlat ? PathPen::kCapButt : cap == kCapSquare ? PathPen::kCapSquare : PathPen::kCapRound;
      pen.join = join == kJoinMitre ? PathPen::kJoinMitre : join == kJoinBevel ? PathPen::kJoinBevel : PathPen::kJoinRound;
      pen.mitre_limit = s_.mitre_limit;
    }
    if ((t.style & 0xF) == kPenUserStyle && !t.dashes.empty()) {
      dashes_.clear();
      for (double d : t.dashes) dashes_.push_back(d * stretch_);
      pen.dashes = dashes_.data();
      pen.dash_count = int(dashes_.size());
      pen.dash_offset = phase_ * stretch_;
    }
    phase_ = 0;  // the phase was the next stroke's
    return pen;
  }
  // A cosmetic pen's dashes for a line one pixel wide (null: solid).
  LineDash* line_dash() {
    const Tool& t = s_.pen;
    if ((t.style & kPenGeometric) || (t.style & 0xF) != kPenUserStyle || t.dashes.empty()) return nullptr;
    line_lengths_.clear();
    for (double d : t.dashes) line_lengths_.push_back(int32_t(d));
    line_dash_ = LineDash{line_lengths_.data(), int(line_lengths_.size()), int64_t(std::llround(phase_))};
    phase_ = 0;
    return &line_dash_;
  }
  // The matrix every point goes through: the world transform, then the
  // caller's.
  void update_matrix() {
    compose(base_, s_.world, m_);
    // True when the matrix neither turns, skews nor flips, so that rectangles stay upright with
    // their corners in order.
    axis_ = m_[1] == 0 && m_[2] == 0 && m_[0] > 0 && m_[3] > 0;
    // The square root of the area scale gives one factor for widths, dashes and font sizes: scales
    // of 2 and 8 give 4. A matrix that flattens everything would give 0, and the next line puts 1
    // in its place.
    stretch_ = std::sqrt(std::fabs(m_[0] * m_[3] - m_[1] * m_[2]));
    if (!(stretch_ > 0) || !std::isfinite(stretch_)) stretch_ = 1;
  }
  void world(uint32_t at, uint32_t mode);
  void select(uint32_t slot);
  void points(uint32_t at, uint32_t size, bool curve, bool small);
  void image(uint32_t at, uint32_t size);
  void text(uint32_t at, uint32_t size, bool wide);
  void apply_clip() {
    if (s_.clipped)
      dc_->set_clip(&s_.clip);
    else
      dc_->set_clip(nullptr);
  }

  // Borrowed, like dc_; both must outlive the player.
  const uint8_t* p_;
  DeviceContext* dc_;
  double base_[6];
  double m_[6];
  bool axis_ = true;
  double stretch_ = 1;
  std::vector<Tool> slots_;
  State s_;
  std::vector<State> saved_;
  // True between the begin and end path records. path_ outlives the end record, waiting for a fill
  // or stroke record.
  bool in_path_ = false;
  DevicePath path_;
  double cx_ = 0, cy_ = 0;  // the current position, in the picture's own units
  std::vector<double> dashes_;
  double phase_ = 0;      // the next stroke's dash phase, pixels (a private comment)
  int32_t stretch_next_ = 100;  // the next font's stretch in per cent (a private comment)
  std::vector<int32_t> line_lengths_;
  LineDash line_dash_;
  // Describes the font in host_font_, so that text records in the same font and size share one
  // host font.
  std::string font_key_;
  std::unique_ptr<HostFont> host_font_;
  bool needs_fonts_ = false;
};

void Player::select(uint32_t slot) {
  Tool t;
  // The stock fonts (10 to 17) are the device's own.
  if ((slot & kStock) && (slot & ~kStock) >= 10 && (slot & ~kStock) <= 17) {
    s_.font = Tool();
    return;
  }
  // Fonts are looked for first because a font slot also has made set and would otherwise be taken
  // for a brush below.
  if (!(slot & kStock) && slot < slots_.size() && slots_[slot].is_font) {
    s_.font = slots_[slot];
    return;
  }
  if (slot & kStock) {
    bool ok;
    t = stock(slot & ~kStock, &ok);
    if (!ok) return;
  } else {
    // An empty or out-of-range slot leaves the current selection alone.
    if (slot >= slots_.size() || !slots_[slot].made) return;
    t = slots_[slot];
  }
  (t.is_pen ? s_.pen : s_.brush) = t;
}

// SETWORLDTRANSFORM (mode 4) and MODIFYWORLDTRANSFORM: six floats, then
// the mode.  A matrix with a value that is not a finite number, or beyond a
// million, is skipped.
void Player::world(uint32_t at, uint32_t mode) {
  double x[6];
  for (int i = 0; i < 6; ++i) {
    float f;
    // The bits are copied rather than converted, as the word already holds a 32-bit float.
    const uint32_t bits = get_le32(p_ + at + 8 + 4 * size_t(i));
    std::memcpy(&f, &bits, sizeof f);
    x[i] = f;
    if (!std::isfinite(x[i]) || std::fabs(x[i]) > 1e6) return;
  }
  switch (mode) {
    case kWorldIdentity: {
      const double identity[6] = {1, 0, 0, 1, 0, 0};
      std::copy(identity, identity + 6, s_.world);
      break;
    }
    case kWorldLeft:  // the new matrix applies first
      // Here the old world is the second step; in the next case the new matrix is.
      compose(s_.world, x, s_.world);
      break;
    case kWorldRight:
      compose(x, s_.world, s_.world);
      break;
    case kWorldSet:
      std::copy(x, x + 6, s_.world);
      break;
    default:
      return;
  }
  update_matrix();
}

// Point lists after a bounds rectangle and a count: 32-bit pairs, or 16-bit
// pairs for the short forms.
void Player::points(uint32_t at, uint32_t size, bool curve, bool small) {
  // The fixed part is 28 bytes: 8 of type and size, 16 of bounds and 4 of count.
  if (size < 28) return;
  const uint32_t count = get_le32(p_ + at + 24);
  const uint32_t each = small ? 4 : 8;
  // Dividing the room left avoids an overflow in count * each. A short-form record of 44 bytes has
  // room for 16 / 4 = 4 points.
  if (count > (size - 28) / each) return;
  auto point = [&](uint32_t i, double* x, double* y) {
    const uint8_t* q = p_ + at + 28 + i * each;
    if (small) {
      *x = static_cast<int16_t>(get_le16(q)), *y = static_cast<int16_t>(get_le16(q + 2));
    } else {
      *x = get_le32s(q), *y = get_le32s(q + 4);
    }
  };
  DevicePath own;
  // Inside a path the points add to path_; outside one they form a path of their own, stroked at
  // once.
  DevicePath* path = in_path_ ? &path_ : &own;
  double x, y;
  // A path already begun goes on from its last point, so the current position is added only to an
  // empty one.
  if (!in_path_ || path_.empty()) {
    map(cx_, cy_, &x, &y);
    path->move_to(x, y);
  }
  // Curves take three points at a time and leave out an incomplete group: 7 points make two
  // curves.
  for (uint32_t i = 0; curve ? i + 3 <= count : i < count; i += curve ? 3 : 1) {
    double q[6];
    for (uint32_t k = 0; k < (curve ? 3u : 1u); ++k) {
      // Reading straight into cx_ and cy_ leaves the current position at the last point used.
      point(i + k, &cx_, &cy_);
      map(cx_, cy_, &q[2 * k], &q[2 * k + 1]);
    }
    if (curve)
      path->curve_to(q[0], q[1], q[2], q[3], q[4], q[5]);
    else
      path->line_to(q[0], q[1]);
  }
  if (!in_path_ && !s_.pen.null) dc_->stroke_path(own, pen(), s_.pen.colour);
}

// STRETCHDIBITS with a 32-bit uncompressed bitmap; anything else is skipped.
void Player::image(uint32_t at, uint32_t size) {
  // The fixed fields end at byte 80: 8 of type and size, then 18 words, the last being arg 17.
  if (size < 80) return;
  const int32_t x_dest = arg(at, 4), y_dest = arg(at, 5), x_src = arg(at, 6), y_src = arg(at, 7);
  const int32_t cx_src = arg(at, 8), cy_src = arg(at, 9);
  const uint32_t off_info = uint32_t(arg(at, 10)), info_size = uint32_t(arg(at, 11));
  const uint32_t off_bits = uint32_t(arg(at, 12)), bits_size = uint32_t(arg(at, 13));
  const int32_t cx_dest = arg(at, 16), cy_dest = arg(at, 17);
  // Each offset is compared with size before it is subtracted, so the unsigned difference cannot
  // wrap.
  if (off_info < 80 || info_size < 40 || off_info > size || size - off_info < 40) return;
  const uint8_t* info = p_ + at + off_info;
  const int32_t width = get_le32s(info + 4), height_raw = get_le32s(info + 8);
  if (get_le16(info + 12) != 1 || get_le16(info + 14) != 32 || get_le32(info + 16) != 0) return;
  // INT32_MIN has no positive counterpart, so std::abs could not handle it.
  if (width <= 0 || height_raw == 0 || height_raw == INT32_MIN) return;
  const int32_t height = std::abs(height_raw);
  const uint64_t need = uint64_t(width) * uint64_t(height) * 4;
  // The whole bitmap must lie in the record, not just the part drawn, and may take at most
  // 268435456 bytes.
  if (need > (1u << 28) || off_bits > size || bits_size < need || size - off_bits < need) return;
  if (cx_src <= 0 || cy_src <= 0 || x_src < 0 || y_src < 0 || x_src >= width || y_src >= height) return;
  // Trims the source part to the bitmap: 50 columns from column 80 of a 100-wide bitmap leave 20.
  const int32_t w = std::min(cx_src, width - x_src), h = std::min(cy_src, height - y_src);
  const uint8_t* bits = p_ + at + off_bits;
  std::vector<uint32_t> pixels(size_t(w) * size_t(h));
  bool any_alpha = false;
  for (int32_t row = 0; row < h; ++row) {
    // A positive height means rows stored from the bottom up: with height 10 and y_src 2, the
    // first row drawn is stored row 7.
    const int32_t stored = height_raw > 0 ? height - 1 - (y_src + row) : y_src + row;
    for (int32_t col = 0; col < w; ++col) {
      const uint32_t v = get_le32(bits + (size_t(stored) * size_t(width) + size_t(x_src + col)) * 4);
      pixels[size_t(row) * size_t(w) + size_t(col)] = v;
      any_alpha |= (v >> 24) != 0;
    }
  }
  // Bitmaps from elsewhere leave the top bytes 0: they are opaque.
  if (!any_alpha)
    for (uint32_t& v : pixels) v |= 0xFF000000u;
  if (axis_) {
    // The sums are done in double because two 32-bit values could overflow.
    const PixelRect dst = map_rect(x_dest, y_dest, double(x_dest) + cx_dest, double(y_dest) + cy_dest);
    if (dst.empty()) return;
    if (dst.width() == w && dst.height() == h)
      dc_->draw_image(dst.left, dst.top, w, h, pixels.data(), w);
    else
      dc_->draw_image_scaled(dst, w, h, pixels.data(), w);
    return;
  }
  const double sx = double(cx_dest) / w, sy = double(cy_dest) / h;
  // Takes bitmap pixels straight to the device: scale to the destination size, move to its corner,
  // then apply m_. If 100 columns fill 200 units, sx is 2 and column 50 lands 100 units from
  // x_dest.
  const double mm[6] = {m_[0] * sx, m_[1] * sx, m_[2] * sy, m_[3] * sy,
                        m_[0] * x_dest + m_[2] * y_dest + m_[4], m_[1] * x_dest + m_[3] * y_dest + m_[5]};
  dc_->draw_image_transformed(mm, w, h, pixels.data(), w);
}

// EXTTEXTOUTA / W: the text at its reference point (on the baseline).
void Player::text(uint32_t at, uint32_t size, bool wide) {
  // The fixed fields read here run to arg 16, the offset of the advances, which ends at byte 76.
  if (size < 76) return;
  const int32_t x = arg(at, 7), y = arg(at, 8);
  const uint32_t n = uint32_t(arg(at, 9)), off = uint32_t(arg(at, 10));
  const uint32_t unit = wide ? 2 : 1;
  if (off > size || n > (size - off) / unit) return;
  // Characters from 256 up stay as question marks, because the drawing calls take one byte per
  // character.
  std::string s(n, '?');
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = wide ? get_le16(p_ + at + off + 2 * i) : p_[at + off + i];
    if (c < 256) s[i] = static_cast<char>(c);
  }
  double dx, dy;
  map(x, y, &dx, &dy);
  // Without a named font of some height, the text falls through to the device font at the end.
  if (s_.font.is_font && !s_.font.font.face.empty() && s_.font.font.pixel_height > 0) {
    HostFontRequest want = s_.font.font;
    want.pixel_height = std::max(1, px(want.pixel_height * stretch_));
    // Built from the scaled height, so a change of the world transform that alters the size also
    // makes a new font.
    const std::string key = want.face + "/" + std::to_string(want.pixel_height) + "/" + std::to_string(want.weight) +
                            (want.italic ? "i" : "") + (want.symbol ? "s" : "") + "/" + std::to_string(want.stretch);
    if (key != font_key_) {
      host_font_ = host_font_create(want);
      // Without a window system there are no fonts: the text would come
      // out in another face, so the picture is not played at all.
      if (!host_font_ && !window_system_present()) needs_fonts_ = true;
      // Recorded even when creation failed, so the same font is not tried again for the next text.
      font_key_ = key;
    }
    if (host_font_) {
      // The glyphs along the baseline by the advances, turned by the
      // font's angle and the picture's own turn.
      const uint32_t off_dx = uint32_t(arg(at, 16));
      std::vector<int32_t> offsets(n, 0);
      if (off_dx <= size && n <= (size - off_dx) / 4) {
        double along = 0;
        for (uint32_t i = 0; i < n; ++i) {
          // Each offset is rounded from the running sum, so rounding errors do not add up.
          // Advances of 5, 7 and 6 at a stretch of 2 give offsets 0, 10 and 24.
          offsets[i] = px(along);
          along += get_le32s(p_ + at + off_dx + 4 * i) * stretch_;
        }
      }
      // The baseline's direction through the matrix gives the angle drawn;
      // a matrix that turns the picture over mirrors the glyphs.
      const double a = s_.font.angle * kPi / 1800.0;
      // Device y grows downwards while the font's angle turns anticlockwise, so the baseline
      // starts out as (cos a, -sin a); atan2 below takes -by to turn back. With no transform, 900
      // comes out as 900 again.
      const double bx = m_[0] * std::cos(a) - m_[2] * std::sin(a), by = m_[1] * std::cos(a) - m_[3] * std::sin(a);
      int32_t angle = int32_t(std::lround(std::atan2(-by, bx) * 1800.0 / kPi)) % 3600;
      // The remainder keeps its sign, so -900 becomes 2700.
      if (angle < 0) angle += 3600;
      // A negative determinant means that the matrix mirrors.
      if (m_[0] * m_[3] - m_[1] * m_[2] < 0)
        dc_->draw_glyphs_mirrored(*host_font_, px(dx), px(dy), s.data(), offsets.data(), s.size(), s_.text_colour,
                                  angle);
      else
        dc_->draw_glyphs(*host_font_, px(dx), px(dy), s.data(), offsets.data(), s.size(), s_.text_colour, angle);
      return;
    }
  }
  dc_->set_text_colour(s_.text_colour);
  dc_->draw_text(px(dx), px(dy), s.data(), s.size());
}

// Carries out one record. size must be at least 8, a multiple of 4 and within the data, as
// emf_play makes sure; words then counts the words after type and size, and a record too short for
// its fields is skipped.
void Player::record(uint32_t type, uint32_t at, uint32_t size) {
  const int words = int((size - 8) / 4);
  switch (type) {
    case kSetFillMode:
      if (words >= 1) s_.even_odd = arg(at, 0) != 2;
      break;
    case kSetRop2:
      if (words >= 1) {
        s_.rop = metafile_raster_op(arg(at, 0));
        dc_->set_raster_op(s_.rop);
      }
      break;
    case kSetTextColour:
      if (words >= 1) s_.text_colour = uint32_t(arg(at, 0)) & 0xFFFFFF;
      break;
    case kSaveDc:
      if (saved_.size() < kMaxSaved) saved_.push_back(s_);
      break;
    case kRestoreDc:
      if (!saved_.empty()) {
        s_ = saved_.back();
        saved_.pop_back();
        // The device keeps its own raster op and clip, and the matrix is derived from the restored
        // world, so all three have to be brought into line.
        dc_->set_raster_op(s_.rop);
        apply_clip();
        update_matrix();
      }
      break;
    case kCreatePen:
      // As an unsigned number, a negative or stock value is too large to pass the range test. Slot
      // 0 stands for the picture itself and is refused.
      if (words >= 5 && uint32_t(arg(at, 0)) < slots_.size() && arg(at, 0) != 0)
        slots_[size_t(arg(at, 0))] = made_tool(true, (arg(at, 1) & 0xF) == 5, uint32_t(arg(at, 4)) & 0xFFFFFF,
                                                std::clamp(arg(at, 2), 0, 1 << 16));
      break;
    case kExtCreatePen:
      if (words >= 11 && uint32_t(arg(at, 0)) < slots_.size() && arg(at, 0) != 0) {
        Tool t = made_tool(true, (arg(at, 5) & 0xF) == int32_t(kPenNull), uint32_t(arg(at, 8)) & 0xFFFFFF,
                           std::clamp(arg(at, 6), 0, 1 << 16));
        t.style = uint32_t(arg(at, 5));
        // The dash count is cut to the words that are really there after the 11 fixed ones, and to
        // 16.
        const int n = std::clamp(arg(at, 10), 0, std::min(kMaxDashes, words - 11));
        for (int i = 0; i < n; ++i) t.dashes.push_back(std::clamp(arg(at, 11 + i), 1, 1 << 16));
        // An odd number of lengths does not pair up into dashes and gaps; the pen is then solid.
        if (t.dashes.size() % 2) t.dashes.clear();
        slots_[size_t(arg(at, 0))] = t;
      }
      break;
    case kMetafileComment:
      // The program's own: the next stroke's dash phase, the next font's
      // stretch.
      if (words >= 3 && arg(at, 0) == 8) {
        if (uint32_t(arg(at, 1)) == kMetafileTagDashPhase) phase_ = arg(at, 2) / 256.0;
        if (uint32_t(arg(at, 1)) == kMetafileTagFontStretch) stretch_next_ = std::clamp(arg(at, 2), 1, 4000);
      }
      break;
    case kSetWorldTransform:
      if (words >= 6) world(at, kWorldSet);
      break;
    case kModifyWorldTransform:
      if (words >= 7) world(at, uint32_t(arg(at, 6)));
      break;
    case kSetMiterLimit:
      if (words >= 1) s_.mitre_limit = std::clamp(arg(at, 0), 1, 1000);
      break;
    case kExtCreateFont:
      // 24 words are the slot and the font description, whose face name of 32 two-byte characters
      // ends the record's fixed part.
      if (words >= 24 && uint32_t(arg(at, 0)) < slots_.size() && arg(at, 0) != 0) {
        Tool t;
        t.made = t.is_font = true;
        const int32_t height = arg(at, 1);
        // The sign of the height is dropped. A height of 0 stays 0, which makes text fall back to
        // the device font.
        t.font.pixel_height = height == INT32_MIN ? 0 : std::min(std::abs(height), 1 << 16);
        t.font.weight = std::clamp(arg(at, 5), 0, 1000);
        if (t.font.weight == 0) t.font.weight = 400;
        t.font.italic = (arg(at, 6) & 0xFF) != 0;
        t.font.symbol = ((uint32_t(arg(at, 6)) >> 24) & 0xFF) == 2;
        t.font.stretch = stretch_next_;
        // The stretch applies to one font, so it goes back to 100 per cent once used.
        stretch_next_ = 100;
        t.angle = arg(at, 3) % 3600;
        for (int i = 0; i < 32; ++i) {
          const uint16_t c = get_le16(p_ + at + 8 + 32 + 2 * size_t(i));
          if (c == 0) break;
          t.font.face.push_back(c < 256 ? char(c) : '?');
        }
        slots_[size_t(arg(at, 0))] = t;
      }
      break;
    case kCreateBrush:
      if (words >= 4 && uint32_t(arg(at, 0)) < slots_.size() && arg(at, 0) != 0)
        slots_[size_t(arg(at, 0))] = made_tool(false, arg(at, 1) == 1, uint32_t(arg(at, 2)) & 0xFFFFFF, 0);
      break;
    case kSelectObject:
      if (words >= 1) select(uint32_t(arg(at, 0)));
      break;
    case kDeleteObject:
      // A tool that is still selected goes on working, because s_ holds a copy.
      if (words >= 1 && uint32_t(arg(at, 0)) < slots_.size()) slots_[size_t(arg(at, 0))] = Tool{};
      break;
    case kMoveTo:
      if (words < 2) break;
      cx_ = arg(at, 0), cy_ = arg(at, 1);
      if (in_path_) {
        double x, y;
        map(cx_, cy_, &x, &y);
        path_.move_to(x, y);
      }
      break;
    case kLineTo: {
      if (words < 2) break;
      // The start is kept before the position moves on; the position advances even when the pen
      // draws nothing.
      const double x0 = cx_, y0 = cy_;
      cx_ = arg(at, 0), cy_ = arg(at, 1);
      double a, b, c, d;
      map(x0, y0, &a, &b);
      map(cx_, cy_, &c, &d);
      if (in_path_) {
        if (path_.empty()) path_.move_to(a, b);
        path_.line_to(c, d);
      } else if (!s_.pen.null) {
        // Thin lines under an upright matrix that does not enlarge go to draw_line; the rest are
        // stroked as a path.
        if (axis_ && s_.pen.width <= 1 && stretch_ <= 1) {
          dc_->draw_line(px(a), px(b), px(c), px(d), s_.pen.colour, line_dash());
        } else {
          DevicePath seg;
          seg.move_to(a, b);
          seg.line_to(c, d);
          dc_->stroke_path(seg, pen(), s_.pen.colour);
        }
      }
      break;
    }
    case kPolyBezierTo:
    case kPolyBezierTo16:
    case kPolylineTo:
    case kPolylineTo16:
      points(at, size, type == kPolyBezierTo || type == kPolyBezierTo16,
             type == kPolyBezierTo16 || type == kPolylineTo16);
      break;
    case kSetPixel:
      if (words < 3) break;
      // At exactly one pixel per unit a single pixel is set; under another matrix the unit square
      // is filled, so the dot scales and turns with the picture.
      if (axis_ && m_[0] == 1 && m_[3] == 1) {
        const PixelRect r = map_rect(arg(at, 0), arg(at, 1), arg(at, 0) + 1.0, arg(at, 1) + 1.0);
        dc_->set_pixel(r.left, r.top, uint32_t(arg(at, 2)) & 0xFFFFFF);
      } else {
        DevicePath path;
        rect_path(arg(at, 0), arg(at, 1), arg(at, 0) + 1.0, arg(at, 1) + 1.0, &path);
        dc_->fill_path(path, false, uint32_t(arg(at, 2)) & 0xFFFFFF);
      }
      break;
    case kRectangle: {
      if (words < 4) break;
      const int32_t l = arg(at, 0), t = arg(at, 1), r = arg(at, 2), b = arg(at, 3);
      if (!s_.brush.null) {
        if (axis_) {
          dc_->fill_rect(map_rect(l, t, r, b), s_.brush.colour);
        } else {
          DevicePath path;
          rect_path(l, t, r, b, &path);
          dc_->fill_path(path, false, s_.brush.colour);
        }
      }
      if (!s_.pen.null) {
        DevicePath path;
        // The right and bottom edges lie outside the rectangle, so 0 to 10 is outlined from 0 to
        // 9. The outline comes after the fill and so lies on top.
        rect_path(l, t, r - 1.0, b - 1.0, &path);
        dc_->stroke_path(path, pen(), s_.pen.colour);
      }
      break;
    }
    case kBeginPath:
      in_path_ = true;
      path_.clear();
      break;
    case kEndPath:
      in_path_ = false;
      break;
    case kCloseFigure:
      if (in_path_ && !path_.empty()) path_.close();
      break;
    case kFillPath:
    case kStrokeAndFill:
    case kStrokePath:
      // Works only on a finished path, and uses it up. Its points were mapped as they were added,
      // so a later change of transform does not move them.
      if (in_path_ || path_.empty()) break;
      if (type != kStrokePath && !s_.brush.null) dc_->fill_path(path_, s_.even_odd, s_.brush.colour);
      if (type != kFillPath && !s_.pen.null) dc_->stroke_path(path_, pen(), s_.pen.colour);
      path_.clear();
      break;
    case kSelectClipRegion:
      // Only "no region" (the clip lifted) is drawn; regions are skipped.
      if (words >= 2 && arg(at, 0) == 0 && arg(at, 1) == 5) {
        s_.clipped = false;
        apply_clip();
      }
      break;
    case kIntersectClip: {
      if (words < 4) break;
      double x0, y0, x1, y1;
      map(arg(at, 0), arg(at, 1), &x0, &y0);
      map(arg(at, 2), arg(at, 3), &x1, &y1);
      // A matrix that flips swaps the mapped corners, so they are put in order first.
      PixelRect r{px(std::min(x0, x1)), px(std::min(y0, y1)), px(std::max(x0, x1)), px(std::max(y0, y1))};
      // Clips can only shrink until a restore or lift: 0 to 100 and then 50 to 150 leaves 50 to
      // 100. The first one is taken whole, as s_.clip has no meaning before it.
      s_.clip = s_.clipped ? pixel_rect_intersect(s_.clip, r) : r;
      s_.clipped = true;
      apply_clip();
      break;
    }
    case kStretchDib:
      image(at, size);
      break;
    case kTextOutA:
    case kTextOutW:
      text(at, size, type == kTextOutW);
      break;
    default:
      break;
  }
}

}  // namespace

// Looks at the header alone, without walking the records. bounds is written only on success.
Err emf_bounds(const uint8_t* bytes, uint32_t length, int32_t bounds[4]) {
  if (!bytes || length < 88 || get_le32(bytes) != 1 || get_le32(bytes + 40) != 0x464D4520)
    return err_make(1, "BadEmf");
  for (int i = 0; i < 4; ++i) bounds[i] = get_le32s(bytes + 8 + 4 * i);
  return {};
}

Err emf_play(const uint8_t* bytes, uint32_t length, DeviceContext* dc, const double m[6]) {
  QB_TRY(emf_check(bytes, length));
  const uint32_t header = get_le32(bytes + 4);
  Player player(bytes, dc, m, get_le16(bytes + 56));
  // size is never more than length - at, so at cannot pass length and the unsigned subtraction
  // cannot wrap.
  for (uint32_t at = header; length - at >= 8;) {
    const uint32_t type = get_le32(bytes + at), size = get_le32(bytes + at + 4);
    if (type == 14 || size < 8 || size % 4 || size > length - at) break;
    player.record(type, at, size);
    at += size;
  }
  // Runs before the font test, so the device is put back whether or not an error is returned.
  player.finish();
  if (player.needs_fonts()) return window_system_missing("Text in a picture");
  return {};
}
