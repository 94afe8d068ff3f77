/*
 * Records drawing calls as an enhanced metafile and keeps finished metafiles under numeric
 * handles. Each drawing method first brings pen, brush, font or text colour up to date through
 * helpers that write records only on a change, then appends its own records to records_ and grows
 * bounds_ through widen(). finish() puts the header in front, adds the end record and resets the
 * recorder for another picture. The table of stored metafiles is separate from the recorder and
 * guarded by a mutex.
 */
#include "platform/metafile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Record types of the enhanced metafile format.
constexpr uint32_t kRecordHeader = 1, kRecordEof = 14, kPolyBezierTo = 5, kSetPixel = 15, kSetFillMode = 19,
                   kSetRop2 = 20, kSetTextAlign = 22, kSetTextColour = 24, kMoveTo = 27, kIntersectClip = 30,
                   kSelectObject = 37, kCreatePen = 38, kCreateBrush = 39, kDeleteObject = 40, kRectangle = 43,
                   kLineTo = 54, kBeginPath = 59, kEndPath = 60, kCloseFigure = 61, kFillPath = 62,
                   kStrokePath = 64, kSelectClipRegion = 75, kStretchDib = 81, kTextOutA = 83, kSetBkMode = 18,
                   kSetMiterLimit = 58, kExtCreateFont = 82, kExtCreatePen = 95, kSetWorldTransform = 35,
                   kModifyWorldTransform = 36;
constexpr uint32_t kWorldIdentity = 1;  // MODIFYWORLDTRANSFORM's mode that resets the world
constexpr uint32_t kSignature = 0x464D4520;  // " EMF"
// One object of each kind exists at a time, so each kind has a fixed slot that is deleted and
// filled again. finish() announces these three and slot 0 as 4 handles.
constexpr uint32_t kSlotBrush = 1, kSlotPen = 2, kSlotFont = 3;
constexpr uint32_t kStockNullBrush = 0x80000005, kStockNullPen = 0x80000008, kStockDeviceFont = 0x8000000E;
// Pen styles: geometric, user dashes, end caps and joins.
constexpr uint32_t kPenGeometric = 0x10000, kPenUserStyle = 7, kCapRound = 0, kCapSquare = 0x100,
                   kCapFlat = 0x200, kJoinRound = 0, kJoinBevel = 0x1000, kJoinMitre = 0x2000;
constexpr int kMaxDashes = 16;
constexpr int32_t kFar = 1 << 24;  // the recorder has no edge: its clip box is this wide

// Low byte first whatever the host's byte order, as the format demands.
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Overwrites a value written earlier; the four bytes at `at` must already exist.
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t float_bits(double v) {
  const float f = static_cast<float>(v);
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}
// Clamps to the signed 32-bit range and gives the two's complement bits: -1 becomes 0xFFFFFFFF,
// and values too large stick at the limit instead of wrapping.
uint32_t u(int64_t v) {
  return static_cast<uint32_t>(static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
}
int32_t round_px(double v) {
  // NaN is the one value unequal to itself. It would pass through the clamp, and lround has no
  // defined result for it.
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(v, -double(kFar), double(kFar))));
}

std::mutex g_guard;
// A map, because its elements stay in place while others come and go; metafile_bytes() hands out
// pointers to them.
std::map<uint32_t, std::vector<uint8_t>> g_table;
uint32_t g_next = 1;

}  // namespace

MetafileRecorder::MetafileRecorder(std::string description) : description_(std::move(description)) {}

// The 8 is the byte length of the data that follows, the tag and the value. The callers write the
// comment ahead of the record it belongs to.
void MetafileRecorder::put_comment(uint32_t tag, int64_t value) { add_record(kMetafileComment, {8, tag, u(value)}); }

void MetafileRecorder::add_record(uint32_t type, const std::vector<uint32_t>& params) {
  put32(records_, type);
  // A record's size counts its own type and size words: four parameters make 8 + 16 = 24 bytes.
  put32(records_, static_cast<uint32_t>(8 + 4 * params.size()));
  for (uint32_t p : params) put32(records_, p);
  ++record_count_;
}

// Takes an inclusive box, while the clip's right and bottom are exclusive, hence the -1: a clip
// from 0 to 100 lets through pixels 0 to 99. What the clip hides entirely does not count as drawn.
// The 64-bit parameters let callers add and subtract without overflow.
void MetafileRecorder::widen(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  if (clipped_) {
    left = std::max<int64_t>(left, clip_.left), top = std::max<int64_t>(top, clip_.top);
    right = std::min<int64_t>(right, int64_t{clip_.right} - 1), bottom = std::min<int64_t>(bottom, int64_t{clip_.bottom} - 1);
  }
  if (right < left || bottom < top) return;
  const int32_t box[4] = {int32_t(std::clamp<int64_t>(left, -kFar, kFar)), int32_t(std::clamp<int64_t>(top, -kFar, kFar)),
                          int32_t(std::clamp<int64_t>(right, -kFar, kFar)),
                          int32_t(std::clamp<int64_t>(bottom, -kFar, kFar))};
  // The first box replaces the bounds; merging it with the resting value 0, 0, -1, -1 would pull
  // the origin into every picture.
  if (!drawn_) {
    std::copy(box, box + 4, bounds_);
    drawn_ = true;
    return;
  }
  bounds_[0] = std::min(bounds_[0], box[0]), bounds_[1] = std::min(bounds_[1], box[1]);
  bounds_[2] = std::max(bounds_[2], box[2]), bounds_[3] = std::max(bounds_[3], box[3]);
}

// brush_ holds the selected colour, -1 when nothing has been selected yet, or -2 for the null
// brush. Slot 1 holds an object exactly while brush_ is 0 or more.
void MetafileRecorder::use_brush(uint32_t colour) {
  colour &= 0xFFFFFF;
  if (brush_ == colour) return;
  if (brush_ >= 0) {
    // The null brush is selected first, because an object still selected must not be deleted.
    add_record(kSelectObject, {kStockNullBrush});
    add_record(kDeleteObject, {kSlotBrush});
  }
  add_record(kCreateBrush, {kSlotBrush, 0, colour, 0});
  add_record(kSelectObject, {kSlotBrush});
  brush_ = colour;
}

void MetafileRecorder::use_null_brush() {
  if (brush_ == -2) return;
  add_record(kSelectObject, {kStockNullBrush});
  if (brush_ >= 0) add_record(kDeleteObject, {kSlotBrush});
  brush_ = -2;
}

// An empty `style` asks for the simple pen. Otherwise style[0] holds the style bits and the rest
// are dash lengths. Colour, width and style must all match for the pen to be kept. pen_ uses -1
// and -2 as brush_ does.
void MetafileRecorder::use_pen(uint32_t colour, int32_t width, const std::vector<uint32_t>& style) {
  colour &= 0xFFFFFF;
  if (pen_ == colour && pen_width_ == width && pen_style_ == style) return;
  if (pen_ >= 0) {
    add_record(kSelectObject, {kStockNullPen});
    add_record(kDeleteObject, {kSlotPen});
  }
  if (style.empty()) {
    add_record(kCreatePen, {kSlotPen, 0, u(width), 0, colour});
  } else {
    // EXTCREATEPEN: no bitmap; style, width, a solid brush of the colour,
    // then the dash lengths.
    std::vector<uint32_t> params = {kSlotPen, 0, 0, 0, 0, style[0], u(width), 0, colour, 0,
                                    uint32_t(style.size() - 1)};
    params.insert(params.end(), style.begin() + 1, style.end());
    add_record(kExtCreatePen, params);
  }
  add_record(kSelectObject, {kSlotPen});
  pen_ = colour;
  pen_width_ = width;
  pen_style_ = style;
}

namespace {

// Dash lengths in whole pixels (at least 1), an even number of them.
std::vector<uint32_t> dash_entries(const double* dashes, int count) {
  std::vector<uint32_t> out;
  // Takes at most 16 entries. A length of 0.3 would round to 0 and is raised to 1.
  for (int i = 0; i < std::min(count, kMaxDashes); ++i) out.push_back(u(std::max(1, round_px(dashes[i]))));
  if (out.size() % 2) out.insert(out.end(), out.begin(), out.end());
  return out;
}

}  // namespace

void MetafileRecorder::use_null_pen() {
  // After this the slot is empty, so the next use_pen() creates its pen without deleting one.
  if (pen_ == -2) return;
  add_record(kSelectObject, {kStockNullPen});
  if (pen_ >= 0) add_record(kDeleteObject, {kSlotPen});
  pen_ = -2;
}

PixelRect MetafileRecorder::clip_box() const { return clipped_ ? clip_ : PixelRect{-kFar, -kFar, kFar, kFar}; }

void MetafileRecorder::set_clip(const PixelRect* r) {
  // An intersection can only shrink a clip, so the old one has to go first, or successive clips
  // would add up.
  add_record(kSelectClipRegion, {0, 5});  // no region, copy: the clip is lifted
  clipped_ = r != nullptr;
  if (!r) return;
  clip_ = *r;
  add_record(kIntersectClip, {u(r->left), u(r->top), u(r->right), u(r->bottom)});
}

void MetafileRecorder::set_raster_op(RasterOp op) { add_record(kSetRop2, {metafile_rop2_code(op)}); }

// The inverse of metafile_raster_op(); a new operation needs its code in both, since whatever they
// do not know is treated as a plain copy.
uint32_t metafile_rop2_code(DeviceContext::RasterOp op) {
  switch (op) {
    case DeviceContext::RasterOp::kInvert: return 6;
    case DeviceContext::RasterOp::kNone: return 11;
    case DeviceContext::RasterOp::kXor: return 7;
    case DeviceContext::RasterOp::kCopy: break;
  }
  return 13;  // copy pen
}

DeviceContext::RasterOp metafile_raster_op(int32_t rop2) {
  switch (rop2) {
    case 6: return DeviceContext::RasterOp::kInvert;
    case 11: return DeviceContext::RasterOp::kNone;
    case 7: return DeviceContext::RasterOp::kXor;
    default: return DeviceContext::RasterOp::kCopy;
  }
}

void MetafileRecorder::fill_rect(const PixelRect& r, uint32_t colour) {
  if (r.empty()) return;
  use_brush(colour);
  // Without the null pen the rectangle would get an outline in whatever pen was last in use.
  use_null_pen();
  add_record(kRectangle, {u(r.left), u(r.top), u(r.right), u(r.bottom)});
  widen(r.left, r.top, int64_t{r.right} - 1, int64_t{r.bottom} - 1);
}

void MetafileRecorder::draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, LineDash* dash) {
  std::vector<uint32_t> style;
  if (dash && dash->lengths && dash->count > 0) {
    // A cosmetic pen with the pattern, the line starting where the phase
    // says; the phase moves on as the device's does.
    std::vector<double> lengths(dash->lengths, dash->lengths + std::min(dash->count, kMaxDashes));
    style = dash_entries(lengths.data(), int(lengths.size()));
    style.insert(style.begin(), kPenUserStyle);
    int64_t total = 0;
    for (int i = 0; i < dash->count; ++i) total += std::max<int32_t>(dash->lengths[i], 0);
    // A pattern without any positive length has no period; the remainder below would divide by
    // zero, so the phase stays as it is.
    if (total > 0) {
      // Brings a negative phase into the pattern too: phase -3 with a total of 10 gives 7.
      const int64_t start = ((dash->phase % total) + total) % total;
      // The comment carries the phase in 1/256 pixel: 7 becomes 1792.
      if (start != 0) put_comment(kMetafileTagDashPhase, start * 256);
      // The line's length is counted along its longer axis. From (0, 0) to (12, 5) with start 7
      // and total 10 the next phase is (7 + 12) % 10 = 9, so a following line goes on with the
      // pattern.
      dash->phase = (start + std::max(std::abs(int64_t{x1} - x0), std::abs(int64_t{y1} - y0))) % total;
    }
  }
  use_pen(colour, 1, style);
  add_record(kMoveTo, {u(x0), u(y0)});
  add_record(kLineTo, {u(x1), u(y1)});
  widen(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

void MetafileRecorder::set_pixel(int32_t x, int32_t y, uint32_t colour) {
  add_record(kSetPixel, {u(x), u(y), colour & 0xFFFFFF});
  widen(x, y, x, y);
}

// Writes the path between its begin and end records and returns the box of all its points. Control
// points count as well; a curve lies within the hull of its points, so the box may be too large
// but not too small. Without any point the box stays inverted, and widen() ignores it.
void MetafileRecorder::put_path(const DevicePath& path, int32_t box[4]) {
  box[0] = box[1] = kFar;
  box[2] = box[3] = -kFar;
  auto note = [&](int32_t x, int32_t y) {
    box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
  };
  add_record(kBeginPath, {});
  size_t p = 0;
  for (uint8_t op : path.ops) {
    // Coordinates that the operation uses up: three points for a curve, none for a close, one
    // point for a move or a line.
    const size_t need = op == DevicePath::kCurve ? 6 : op == DevicePath::kClose ? 0 : 2;
    // Stops when the points run out before the operations do, rather than read past their end.
    if (p + need > path.points.size()) break;
    std::vector<uint32_t> xy;
    for (size_t i = 0; i < need; i += 2) {
      const int32_t x = round_px(path.points[p + i]), y = round_px(path.points[p + i + 1]);
      note(x, y);
      xy.push_back(u(x));
      xy.push_back(u(y));
    }
    p += need;
    switch (op) {
      case DevicePath::kMove: add_record(kMoveTo, xy); break;
      case DevicePath::kLine: add_record(kLineTo, xy); break;
      case DevicePath::kCurve: {
        // The curve starts at the current position, so the record holds three points: two controls
        // and the end. The first four words only reserve room for the bounds.
        std::vector<uint32_t> params = {xy[0], xy[1], xy[0], xy[1], 3};  // bounds rewritten below
        params.insert(params.end(), xy.begin(), xy.end());
        const int32_t l = std::min({int32_t(xy[0]), int32_t(xy[2]), int32_t(xy[4])});
        const int32_t t = std::min({int32_t(xy[1]), int32_t(xy[3]), int32_t(xy[5])});
        const int32_t r = std::max({int32_t(xy[0]), int32_t(xy[2]), int32_t(xy[4])});
        const int32_t b = std::max({int32_t(xy[1]), int32_t(xy[3]), int32_t(xy[5])});
        params[0] = u(l), params[1] = u(t), params[2] = u(r), params[3] = u(b);
        add_record(kPolyBezierTo, params);
        break;
      }
      case DevicePath::kClose: add_record(kCloseFigure, {}); break;
    }
  }
  add_record(kEndPath, {});
}

void MetafileRecorder::fill_path(const DevicePath& path, bool even_odd, uint32_t colour) {
  if (path.empty()) return;
  use_brush(colour);
  use_null_pen();
  // 1 is the alternate (even-odd) rule, 2 the winding rule.
  add_record(kSetFillMode, {even_odd ? 1u : 2u});
  int32_t box[4];
  put_path(path, box);
  add_record(kFillPath, {u(box[0]), u(box[1]), u(box[2]), u(box[3])});
  widen(box[0], box[1], box[2], box[3]);
}

void MetafileRecorder::stroke_path(const DevicePath& path, const PathPen& pen, uint32_t colour) {
  if (path.empty()) return;
  // A width that rounds to 0 still draws a line of one pixel.
  const int32_t width = std::max(1, round_px(pen.width));
  // Joins, caps and dashes need a geometric pen; the plain pen (mitre
  // joins, flat caps, solid) stays the simple one.
  std::vector<uint32_t> style;
  const bool plain = pen.join == PathPen::kJoinMitre && pen.cap == PathPen::kCapButt &&
                     (!pen.dashes || pen.dash_count <= 0);
  if (!plain) {
    uint32_t bits = kPenGeometric;
    bits |= pen.cap == PathPen::kCapRound ? kCapRound : pen.cap == PathPen::kCapSquare ? kCapSquare : kCapFlat;
    bits |= pen.join == PathPen::kJoinRound ? kJoinRound : pen.join == PathPen::kJoinBevel ? kJoinBevel : kJoinMitre;
    std::vector<uint32_t> dashes;
    if (pen.dashes && pen.dash_count > 0) {
      dashes = dash_entries(pen.dashes, pen.dash_count);
      bits |= kPenUserStyle;
    }
    style.push_back(bits);
    style.insert(style.end(), dashes.begin(), dashes.end());
  }
  use_pen(colour, width, style);
  // The limit matters to mitre joins alone, and it is written only when it differs from the last
  // one. It is held to whole numbers from 1 to 1000.
  if (pen.join == PathPen::kJoinMitre) {
    const int32_t limit = std::clamp(round_px(pen.mitre_limit), 1, 1000);
    if (limit != mitre_limit_) add_record(kSetMiterLimit, {u(limit)});
    mitre_limit_ = limit;
  }
  use_null_brush();
  int32_t box[4];
  put_path(path, box);
  // Comes after the path and directly before the stroke record. An offset of 1.5 pixels is written
  // as 384; the clamp keeps it in 32 bits, and infinities and NaN are left out.
  if (pen.dashes && pen.dash_count > 0 && pen.dash_offset != 0 && std::isfinite(pen.dash_offset))
    put_comment(kMetafileTagDashPhase, std::llround(std::clamp(pen.dash_offset * 256.0, -2e9, 2e9)));
  add_record(kStrokePath, {u(box[0]), u(box[1]), u(box[2]), u(box[3])});
  // Half the pen lies on each side of the path. Rounding up gives 3 for a width of 5, and 1 for a
  // width of 1.
  const int32_t half = (width + 1) / 2;
  widen(int64_t{box[0]} - half, int64_t{box[1]} - half, int64_t{box[2]} + half, int64_t{box[3]} + half);
}

void MetafileRecorder::set_text_colour(uint32_t colour) {
  colour &= 0xFFFFFF;
  if (text_colour_ == colour) return;
  add_record(kSetTextColour, {colour});
  text_colour_ = colour;
}

// EXTTEXTOUTA: bounds, the graphics mode (2 under a world transform that
// turns the text over), scales 1.0, then the text block (reference point,
// count, string offset, options 0, no rectangle, advance offset), the
// Latin-1 string padded to 4 bytes and one advance a character.  The bounds
// are the box from 64 pixels above the baseline to 16 below it, turned with
// the baseline (and turned over when mirrored).
void MetafileRecorder::put_text(int32_t x, int32_t baseline, const char* text, size_t n, const int32_t* advances,
                                int32_t angle, bool mirrored) {
  // The cap of 1048576 characters keeps the record's size well within 32 bits.
  n = std::min<size_t>(n, 1 << 20);
  if (n == 0) return;
  // These two settings last for the rest of the metafile, so one pair before the first text is
  // enough.
  if (!text_set_up_) {
    add_record(kSetBkMode, {1});      // text leaves the background as it is
    add_record(kSetTextAlign, {24});  // text positions are on the baseline
    text_set_up_ = true;
  }
  // The 76 bytes are 8 for type and size, 16 for the bounds, 4 for the mode, 8 for the scales and
  // 40 for the text block. Five characters are padded to 8, and with 20 bytes of advances the
  // record has 76 + 8 + 20 = 104.
  const uint32_t fixed = 76, text_bytes = uint32_t((n + 3) & ~size_t{3});
  const uint32_t size = fixed + text_bytes + 4 * uint32_t(n);
  int64_t span = 0;
  for (size_t i = 0; i < n; ++i) span += advances ? advances[i] : 0;
  span = std::clamp<int64_t>(span, 1, kFar);
  // The box's corners: along the baseline, then down from it.
  const double a = angle * 3.14159265358979323846 / 1800.0, ca = std::cos(a), sa = std::sin(a);
  const int32_t above = mirrored ? 16 : 64, below = mirrored ? 64 : 16;
  int64_t box[4] = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  for (const double along : {0.0, double(span)})
    for (const double down : {-double(above), double(below)}) {
      const int64_t bx = round_px(x + along * ca + down * sa), by = round_px(baseline - along * sa + down * ca);
      box[0] = std::min(box[0], bx), box[1] = std::min(box[1], by);
      box[2] = std::max(box[2], bx), box[3] = std::max(box[3], by);
    }
  put32(records_, kTextOutA);
  put32(records_, size);
  for (int64_t v : box) put32(records_, u(v));
  put32(records_, mirrored ? 2 : 1);  // graphics mode
  put32(records_, 0x3F800000);  // x scale 1.0
  put32(records_, 0x3F800000);  // y scale 1.0
  put32(records_, u(x));
  put32(records_, u(baseline));
  put32(records_, uint32_t(n));
  put32(records_, fixed);  // string offset
  put32(records_, 0);      // options
  for (int i = 0; i < 4; ++i) put32(records_, 0);
  put32(records_, fixed + text_bytes);  // advances offset
  // The padding is zeros, so that the advances after it start on a multiple of 4.
  for (size_t i = 0; i < text_bytes; ++i) records_.push_back(i < n ? static_cast<uint8_t>(text[i]) : 0);
  for (size_t i = 0; i < n; ++i) put32(records_, u(advances ? advances[i] : 0));
  ++record_count_;
  widen(box[0], box[1], box[2], box[3]);
}

void MetafileRecorder::draw_text(int32_t x, int32_t baseline, const char* text, size_t n) {
  use_device_font();
  put_text(x, baseline, text, n, nullptr, 0, false);
}

void MetafileRecorder::use_device_font() {
  // An empty key means that the device font is already in use and slot 3 is empty.
  if (font_key_.empty()) return;
  add_record(kSelectObject, {kStockDeviceFont});
  add_record(kDeleteObject, {kSlotFont});
  font_key_.clear();
}

// EXTCREATEFONTINDIRECTW with a LOGFONTW: the em height in pixels (as a
// negative height), the angle as escapement and orientation, weight,
// italic, the symbol character set, the face in UTF-16 (31 characters).
void MetafileRecorder::use_font(const HostFontRequest& f, int32_t angle, int32_t average_width) {
  // The key names whatever sets one font record apart from another, such as "Nimbus
  // Sans/12/700/i/0/100". The angle belongs to it because the format turns the font, not the text.
  // A new field that changes the record must go in here, or the old font would stay selected.
  std::string key = f.face + "/" + std::to_string(f.pixel_height) + "/" + std::to_string(f.weight) + "/" +
                    (f.italic ? "i" : "") + (f.symbol ? "s" : "") + "/" + std::to_string(angle) + "/" +
                    std::to_string(f.stretch);
  if (key == font_key_) return;
  if (!font_key_.empty()) {
    add_record(kSelectObject, {kStockDeviceFont});
    add_record(kDeleteObject, {kSlotFont});
  }
  const bool stretched = f.stretch != 100;
  if (stretched) put_comment(kMetafileTagFontStretch, f.stretch);
  // A width of 0 leaves the face its natural proportions, so the average width is given only for a
  // stretched font.
  std::vector<uint32_t> params = {kSlotFont, u(-int64_t{f.pixel_height}), stretched ? u(average_width) : 0u,
                                  u(angle), u(angle), u(f.weight),
                                  // italic, underline, strike-out, character set (2: symbol)
                                  (f.italic ? 1u : 0u) | ((f.symbol ? 2u : 0u) << 24),
                                  0};  // precisions, quality, pitch
  uint16_t face[32] = {};
  // Latin-1 codes equal their Unicode numbers. The cast keeps 0xE9 from turning into 0xFFE9 where
  // char is signed, and stopping at 31 leaves the closing zero.
  for (size_t i = 0; i < 31 && i < f.face.size(); ++i) face[i] = static_cast<uint8_t>(f.face[i]);
  // Two UTF-16 units go into a word, the first in the low half: "Ar" gives 0x00720041.
  for (int i = 0; i < 32; i += 2) params.push_back(uint32_t(face[i]) | (uint32_t(face[i + 1]) << 16));
  add_record(kExtCreateFont, params);
  add_record(kSelectObject, {kSlotFont});
  font_key_ = key;
}

void MetafileRecorder::draw_glyphs(const HostFont& font, int32_t x, int32_t y, const char* text,
                                   const int32_t* offsets, size_t n, uint32_t colour, int32_t angle) {
  put_glyphs(font, x, y, text, offsets, n, colour, angle, false);
}

// Mirrored glyphs are the same text under a world transform that turns the
// picture over the text's baseline (the line through the reference point
// at the text's angle), set for the text record alone.
void MetafileRecorder::draw_glyphs_mirrored(const HostFont& font, int32_t x, int32_t y, const char* text,
                                            const int32_t* offsets, size_t n, uint32_t colour, int32_t angle) {
  put_glyphs(font, x, y, text, offsets, n, colour, angle, true);
}

// Both forms of draw_glyphs end here. Positions relative to x become a starting point and the
// distances between neighbours, which is what the text record holds.
void MetafileRecorder::put_glyphs(const HostFont& font, int32_t x, int32_t y, const char* text,
                                  const int32_t* offsets, size_t n, uint32_t colour, int32_t angle, bool mirrored) {
  std::vector<int32_t> advances(n, 0);
  const auto fit = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -kFar, kFar)); };
  // Offsets 0, 7, 12 give the advances 7, 5, 0; the last glyph has no successor to measure to.
  for (size_t i = 0; i + 1 < n && offsets; ++i) advances[i] = fit(int64_t{offsets[i + 1]} - offsets[i]);
  if (font.request().pixel_height > 0) {
    // The average width of a-z, which tells other readers of a stretch.
    int64_t sum = 0;
    for (int c = 'a'; c <= 'z'; ++c) sum += font.advances()[c];
    // Adding 13, half of 26, rounds to the nearest: a sum of 200 gives 8.
    use_font(font.request(), angle, int32_t(std::clamp<int64_t>((sum + 13) / 26, 1, kFar)));
  } else {
    use_device_font();
  }
  set_text_colour(colour);
  const int32_t first = offsets && n ? offsets[0] : 0;
  // The first glyph's origin along the (turned) baseline.
  const double a = angle * 3.14159265358979323846 / 1800.0;
  // An angle of 0 stays in integers. Otherwise the first offset runs along the turned baseline: at
  // 900, with x 100, y 200 and a first offset of 10, the text starts at (100, 190).
  const int32_t tx = angle == 0 ? fit(int64_t{x} + first) : fit(x + std::llround(first * std::cos(a)));
  const int32_t ty = angle == 0 ? y : fit(y - std::llround(first * std::sin(a)));
  if (!mirrored || n == 0) {
    put_text(tx, ty, text, n, advances.data(), angle, false);
    return;
  }
  // The reflection over the line through (tx, ty) whose direction is
  // (cos a, -sin a) in these downward coordinates.
  const double c2 = std::cos(2 * a), s2 = -std::sin(2 * a);
  add_record(kSetWorldTransform, {float_bits(c2), float_bits(s2), float_bits(s2), float_bits(-c2),
                                  float_bits(tx - (c2 * tx + s2 * ty)), float_bits(ty - (s2 * tx - c2 * ty))});
  put_text(tx, ty, text, n, advances.data(), angle, true);
  // Resets the world at once, or the records that follow would be drawn mirrored too.
  add_record(kModifyWorldTransform, {float_bits(1), 0, 0, float_bits(1), 0, 0, kWorldIdentity});
}

// STRETCHDIBITS: bounds, destination, source, the bitmap header's and
// bits' offsets and sizes, colours as RGB, source copy, the destination size;
// then a 40-byte bitmap header (32 bits, bottom-up rows) and the rows.
void MetafileRecorder::put_image(const PixelRect& dst, int32_t width, int32_t height, const uint32_t* pixels,
                                 int32_t stride) {
  // 2^26 pixels take 2^28 bytes, so the sizes below fit in 32 bits. Empty or oversized images
  // leave no record.
  if (width <= 0 || height <= 0 || !pixels || dst.empty() || int64_t{width} * height > (1 << 26)) return;
  // The bitmap header starts after 80 bytes of record fields, and the pixels follow its 40. An
  // image of 2 by 1 makes a record of 80 + 40 + 8 = 128 bytes.
  const uint32_t head = 80, info = 40, bits = uint32_t(4 * int64_t{width} * height);
  put32(records_, kStretchDib);
  put32(records_, head + info + bits);
  for (int64_t v : {int64_t{dst.left}, int64_t{dst.top}, int64_t{dst.right} - 1, int64_t{dst.bottom} - 1})
    put32(records_, u(v));
  for (int32_t v : {dst.left, dst.top, 0, 0, width, height}) put32(records_, u(v));
  for (uint32_t v : {head, info, head + info, bits, 0u, 0x00CC0020u}) put32(records_, v);
  put32(records_, u(int64_t{dst.right} - dst.left));
  put32(records_, u(int64_t{dst.bottom} - dst.top));
  for (uint32_t v : {info, uint32_t(width), uint32_t(height)}) put32(records_, v);
  put16(records_, 1);
  put16(records_, 32);
  for (int i = 0; i < 6; ++i) put32(records_, 0);
  // A positive height in the bitmap header means that the bottom row comes first. `stride` counts
  // pixels, not bytes.
  for (int32_t row = height - 1; row >= 0; --row)
    for (int32_t col = 0; col < width; ++col) put32(records_, pixels[int64_t{row} * stride + col]);
  ++record_count_;
  widen(dst.left, dst.top, int64_t{dst.right} - 1, int64_t{dst.bottom} - 1);
}

void MetafileRecorder::draw_image(int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t* pixels,
                                  int32_t stride) {
  // The far edges are added in 64 bits and clamped, so an image near the end of the range is cut
  // rather than wrapped to a negative edge.
  const auto edge = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  put_image({x, y, edge(int64_t{x} + width), edge(int64_t{y} + height)}, width, height, pixels, stride);
}

void MetafileRecorder::draw_image_scaled(const PixelRect& dst, int32_t width, int32_t height, const uint32_t* pixels,
                                         int32_t stride) {
  put_image(dst, width, height, pixels, stride);
}

std::vector<uint8_t> MetafileRecorder::finish() {
  // The description: UTF-16 text, then an empty second string (two NULs).
  std::vector<uint8_t> text;
  for (char c : description_) put16(text, static_cast<uint8_t>(c));
  put16(text, 0);
  put16(text, 0);
  while (text.size() % 4) text.push_back(0);
  // The fixed part of the header takes 88 bytes. The description "a" makes three units with its
  // two NULs, 6 bytes padded to 8, so the header has 96.
  const uint32_t header_size = 88 + static_cast<uint32_t>(text.size());
  // The reference device: 1024 by 768 pixels at 90 per inch.
  constexpr int32_t kDevW = 1024, kDevH = 768, kMmW = kDevW * 254 / (kMetafileResolution * 10),
                    kMmH = kDevH * 254 / (kMetafileResolution * 10);
  std::vector<uint8_t> out;
  put32(out, kRecordHeader);
  put32(out, header_size);
  for (int32_t v : bounds_) put32(out, static_cast<uint32_t>(v));  // bounds, device pixels (inclusive)
  // The frame in 0.01 mm, inclusive like the bounds.
  for (int i = 0; i < 4; ++i) {
    // Right and bottom are inclusive, so 1 is added to reach the far edge before scaling and 0.01
    // mm taken off after. A picture exactly one inch wide from 0 gets the frame 0 to 2539. With
    // nothing drawn the frame is 0, 0, -1, -1, which is empty.
    const int64_t edge = i < 2 ? bounds_[i] : int64_t{bounds_[i]} + 1;
    put32(out, u(drawn_ ? edge * 2540 / kMetafileResolution - (i < 2 ? 0 : 1) : (i < 2 ? 0 : -1)));
  }
  put32(out, kSignature);
  put32(out, 0x10000);  // version
  // The total is known only once everything has been appended, so its place is remembered and
  // filled in at the end.
  const size_t total_at = out.size();
  put32(out, 0);                                       // bytes in the metafile, below
  put32(out, record_count_ + 2);                       // records, header and end included
  put16(out, 4);                                       // handles: the stock slot 0, brush, pen and font
  put16(out, 0);                                       // reserved
  put32(out, static_cast<uint32_t>(text.size() / 2));  // description length in UTF-16 units
  put32(out, 88);                                      // description offset
  put32(out, 0);                                       // palette entries
  put32(out, kDevW);                                   // reference device, pixels
  put32(out, kDevH);
  put32(out, kMmW);  // reference device, millimetres
  put32(out, kMmH);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), records_.begin(), records_.end());
  put32(out, kRecordEof);
  put32(out, 20);
  put32(out, 0);   // palette entries
  put32(out, 16);  // palette offset
  put32(out, 20);  // size again, for reading backwards
  set32(out, total_at, static_cast<uint32_t>(out.size()));
  // A new metafile starts with a player's default state, so the remembered state must go back to
  // match. A brush_ left over, for instance, would suppress the record that creates the brush, and
  // the next picture would refer to nothing.
  records_.clear();
  record_count_ = 0;
  drawn_ = false;
  bounds_[0] = bounds_[1] = 0, bounds_[2] = bounds_[3] = -1;
  brush_ = pen_ = text_colour_ = -1;
  pen_style_.clear();
  // 10 is the mitre limit a player starts with, so asking for 10 needs no record.
  mitre_limit_ = 10;
  font_key_.clear();
  clipped_ = false;
  text_set_up_ = false;
  return out;
}

// Takes over the bytes and returns a handle that is never 0. When the counter wraps round, handles
// still in use are passed over.
uint32_t metafile_store(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(g_guard);
  while (g_next == 0 || g_table.count(g_next)) ++g_next;
  const uint32_t h = g_next++;
  g_table[h] = std::move(bytes);
  return h;
}

// The lock covers the lookup, not the use of the result. The pointer stays good until this handle
// is deleted, so callers must not delete it while another thread still reads the bytes.
const std::vector<uint8_t>* metafile_bytes(uint32_t handle) {
  std::lock_guard<std::mutex> lock(g_guard);
  auto it = g_table.find(handle);
  return it == g_table.end() ? nullptr : &it->second;
}

void metafile_delete(uint32_t handle) {
  std::lock_guard<std::mutex> lock(g_guard);
  // A handle that is not in the table is ignored.
  g_table.erase(handle);
}
