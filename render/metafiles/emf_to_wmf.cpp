#include "render/metafiles/emf_to_wmf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "host/base/bytes.h"
#include "host/files/file_ops.h"
#include "platform/metafile.h"
#include "render/metafiles/metafile_header.h"

namespace {

// Windows metafile functions.
constexpr uint16_t kEof = 0x0000, kSetBkMode = 0x0102, kSetRop2 = 0x0104, kSetFillMode = 0x0106,
                   kSetTextAlign = 0x012E, kSelectObject = 0x012D, kDeleteObject = 0x01F0, kSaveDc = 0x001E,
                   kRestoreDc = 0x0127, kSetTextColour = 0x0209, kSetWindowOrg = 0x020B, kSetWindowExt = 0x020C,
                   kLineTo = 0x0213, kMoveTo = 0x0214, kIntersectClip = 0x0416, kRectangle = 0x041B,
                   kSetPixel = 0x041F, kPolyline = 0x0325, kPolyPolygon = 0x0538, kCreatePen = 0x02FA,
                   kCreateBrush = 0x02FC, kTextOut = 0x0A32, kStretchDib = 0x0F43, kCreateFont = 0x02FB,
                   kEscape = 0x0626;
constexpr uint16_t kEscapeComment = 15;
constexpr uint32_t kStock = 0x80000000, kStockDeviceFont = kStock | 14;
constexpr uint32_t kFaceBytes = 32;  // a Windows metafile font's face, with its terminator

class Writer {
 public:
  explicit Writer(const int32_t bounds[4]) {
    out_.assign(18, 0);
    const int64_t w = bounds[2] >= bounds[0] ? int64_t{bounds[2]} - bounds[0] + 1 : 1;
    const int64_t h = bounds[3] >= bounds[1] ? int64_t{bounds[3]} - bounds[1] + 1 : 1;
    rec(kSetWindowOrg, {c16(bounds[1]), c16(bounds[0])});
    rec(kSetWindowExt, {c16(h), c16(w)});
    rec(kSetBkMode, {1});
    null_brush_ = make(kCreateBrush, {1, 0, 0, 0});  // style null
    null_pen_ = make(kCreatePen, {5, 0, 0, 0, 0});   // style null
  }
  int16_t x(int64_t v) const { return c16(v - ox_); }
  int16_t y(int64_t v) const { return c16(v - oy_); }
  static int16_t c16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

  void rec(uint16_t function, const std::vector<int16_t>& words) {
    std::vector<uint8_t> raw(words.size() * 2);
    for (size_t i = 0; i < words.size(); ++i) put_le16(raw.data() + 2 * i, static_cast<uint16_t>(words[i]));
    rec_raw(function, raw);
  }
  void rec_raw(uint16_t function, std::vector<uint8_t> raw) {
    if (raw.size() % 2) raw.push_back(0);
    const uint32_t words = 3 + uint32_t(raw.size() / 2);
    const size_t at = out_.size();
    out_.resize(at + 6);
    put_le32(out_.data() + at, words);
    put_le16(out_.data() + at + 4, function);
    out_.insert(out_.end(), raw.begin(), raw.end());
    max_record_ = std::max(max_record_, words);
  }
  // Creates an object in the lowest free slot and gives the slot.
  int16_t make(uint16_t function, const std::vector<int16_t>& words) {
    std::vector<uint8_t> raw(words.size() * 2);
    for (size_t i = 0; i < words.size(); ++i) put_le16(raw.data() + 2 * i, static_cast<uint16_t>(words[i]));
    return make_raw(function, std::move(raw));
  }
  int16_t make_raw(uint16_t function, std::vector<uint8_t> raw) {
    int16_t slot = 0;
    while (used_.count(slot)) ++slot;
    used_.insert({slot, true});
    objects_ = std::max<uint32_t>(objects_, uint32_t(slot) + 1);
    rec_raw(function, std::move(raw));
    return slot;
  }
  // A comment of the program's own (platform/metafile.h): tag and value.
  void comment(uint32_t tag, int32_t value) {
    std::vector<uint8_t> raw(12);
    put_le16(raw.data(), kEscapeComment);
    put_le16(raw.data() + 2, 8);
    put_le32(raw.data() + 4, tag);
    put_le32(raw.data() + 8, static_cast<uint32_t>(value));
    rec_raw(kEscape, std::move(raw));
  }
  void drop(int16_t slot) {
    rec(kDeleteObject, {slot});
    used_.erase(slot);
  }
  static std::vector<int16_t> colour(uint32_t c) {
    return {static_cast<int16_t>(c & 0xFFFF), static_cast<int16_t>((c >> 16) & 0xFF)};
  }

  std::vector<uint8_t> finish() {
    rec(kEof, {});
    put_le16(out_.data(), 1);
    put_le16(out_.data() + 2, 9);
    put_le16(out_.data() + 4, 0x0300);
    put_le32(out_.data() + 6, uint32_t(out_.size() / 2));
    put_le16(out_.data() + 10, static_cast<uint16_t>(std::min<uint32_t>(objects_, 0xFFFF)));
    put_le32(out_.data() + 12, max_record_);
    put_le16(out_.data() + 16, 0);
    return std::move(out_);
  }

  int16_t null_brush_ = 0, null_pen_ = 0;

 private:
  std::vector<uint8_t> out_;
  int32_t ox_ = 0, oy_ = 0;
  std::map<int16_t, bool> used_;
  uint32_t objects_ = 0;
  uint32_t max_record_ = 3;
};

struct Converter {
  Converter(const uint8_t* bytes, const int32_t bounds[4]) : p(bytes), w(bounds) {}
  const uint8_t* p;
  Writer w;
  std::map<uint32_t, int16_t> slots;  // enhanced slot -> Windows slot
  std::vector<std::vector<std::pair<double, double>>> figures;
  double cx = 0, cy = 0;
  bool in_path = false;
  // What each Windows slot holds, and the slots selected: a lifted clip
  // restores the saved state, so they are selected again after it.
  enum Kind { kBrush, kPen, kFont };
  std::map<int16_t, Kind> kinds;
  int16_t brush = -1, pen = -1, font_slot = -1;
  int16_t device_font = -1;  // the font standing for the device's, made when first selected
  // The modes and text colour last set, function by function, set again
  // after a lifted clip for the same reason.
  std::map<uint16_t, std::vector<int16_t>> modes;
  // The world transform (a, b, c, d, e, f): points go through it.
  double world[6] = {1, 0, 0, 1, 0, 0};

  int32_t arg(uint32_t at, int i) const { return get_le32s(p + at + 8 + 4 * i); }
  void map(double x, double y, double* ox, double* oy) const {
    *ox = world[0] * x + world[2] * y + world[4];
    *oy = world[1] * x + world[3] * y + world[5];
  }
  void set_world(uint32_t at, uint32_t mode);
  void font(uint32_t at, uint32_t size);
  void text(uint32_t at, uint32_t size);

  int16_t make(Kind kind, uint16_t function, const std::vector<int16_t>& words) {
    const int16_t slot = w.make(function, words);
    kinds[slot] = kind;
    return slot;
  }
  void select(int16_t slot, Kind kind) {
    (kind == kPen ? pen : kind == kBrush ? brush : font_slot) = slot;
    w.rec(kSelectObject, {slot});
  }
  void set_mode(uint16_t function, std::vector<int16_t> words) {
    w.rec(function, words);
    modes[function] = std::move(words);
  }
  // A Windows reader deletes nothing selected: the slot stays taken in its
  // state until something else is selected, so it is forgotten here only.
  void forget(int16_t slot) {
    for (int16_t* s : {&brush, &pen, &font_slot})
      if (*s == slot) *s = -1;
    kinds.erase(slot);
  }
  // After RestoreDC: the selected tools, modes and text colour as they were.
  void reselect() {
    for (int16_t s : {brush, pen, font_slot})
      if (s >= 0) w.rec(kSelectObject, {s});
    for (const auto& [function, words] : modes) w.rec(function, words);
  }
  void path_point(double x, double y, bool start) {
    if (start || figures.empty()) figures.emplace_back();
    figures.back().emplace_back(x, y);
  }
  void curve(double x1, double y1, double x2, double y2, double x3, double y3) {
    const double x0 = cx, y0 = cy;
    for (int i = 1; i <= 16; ++i) {
      const double t = i / 16.0, s = 1 - t;
      path_point(s * s * s * x0 + 3 * s * s * t * x1 + 3 * s * t * t * x2 + t * t * t * x3,
                 s * s * s * y0 + 3 * s * s * t * y1 + 3 * s * t * t * y2 + t * t * t * y3, false);
    }
  }
  std::vector<int16_t> xy(double x, double y) const {
    map(x, y, &x, &y);
    return {w.x(std::lround(std::clamp(x, -1e9, 1e9))), w.y(std::lround(std::clamp(y, -1e9, 1e9)))};
  }
  // A rectangle's corners through the world transform, in order again
  // (a world that turns the picture over swaps them).
  void box(uint32_t at, int16_t out[4]) const {
    auto a = xy(arg(at, 0), arg(at, 1)), b = xy(arg(at, 2), arg(at, 3));
    out[0] = std::min(a[0], b[0]), out[1] = std::min(a[1], b[1]);
    out[2] = std::max(a[0], b[0]), out[3] = std::max(a[1], b[1]);
  }
  void fill_figures() {
    std::vector<int16_t> words = {Writer::c16(int64_t(figures.size()))};
    for (auto& f : figures) words.push_back(Writer::c16(int64_t(f.size())));
    for (auto& f : figures)
      for (auto& [x, y] : f) {
        auto v = xy(x, y);
        words.insert(words.end(), v.begin(), v.end());
      }
    w.rec(kPolyPolygon, words);
  }
  void stroke_figures() {
    for (auto& f : figures) {
      std::vector<int16_t> words = {Writer::c16(int64_t(f.size()))};
      for (auto& [x, y] : f) {
        auto v = xy(x, y);
        words.insert(words.end(), v.begin(), v.end());
      }
      w.rec(kPolyline, words);
    }
  }
  void record(uint32_t type, uint32_t at, uint32_t size);
};

void Converter::record(uint32_t type, uint32_t at, uint32_t size) {
  const int words = int((size - 8) / 4);
  switch (type) {
    case 18:  // background mode
    case 19:  // fill mode
    case 20:  // raster operation
    case 22:  // text alignment
      if (words >= 1)
        set_mode(type == 18 ? kSetBkMode : type == 19 ? kSetFillMode : type == 20 ? kSetRop2 : kSetTextAlign,
                 {Writer::c16(arg(at, 0))});
      break;
    case 24:  // text colour
      if (words >= 1) set_mode(kSetTextColour, Writer::colour(uint32_t(arg(at, 0))));
      break;
    case 39:  // brush
      if (words >= 4 && !slots.count(uint32_t(arg(at, 0)))) {
        auto v = Writer::colour(uint32_t(arg(at, 2)));
        slots[uint32_t(arg(at, 0))] = make(kBrush, kCreateBrush, {Writer::c16(arg(at, 1)), v[0], v[1], 0});
      }
      break;
    case 38:  // pen
      if (words >= 5 && !slots.count(uint32_t(arg(at, 0)))) {
        auto v = Writer::colour(uint32_t(arg(at, 4)));
        slots[uint32_t(arg(at, 0))] =
            make(kPen, kCreatePen, {Writer::c16(arg(at, 1)), Writer::c16(arg(at, 2)), 0, v[0], v[1]});
      }
      break;
    case 95:  // extended pen: its caps and joins kept, user dashes as the dashed style
      if (words >= 11 && !slots.count(uint32_t(arg(at, 0)))) {
        auto v = Writer::colour(uint32_t(arg(at, 8)));
        const uint32_t style = uint32_t(arg(at, 5));
        const uint32_t kind = (style & 0xF) == 7 ? 1u : (style & 0xF) > 6 ? 0u : (style & 0xF);
        slots[uint32_t(arg(at, 0))] = make(kPen, kCreatePen,
                                           {Writer::c16(int32_t((style & 0xFF00u) | kind)), Writer::c16(arg(at, 6)), 0, v[0], v[1]});
      }
      break;
    case 37: {  // select
      if (words < 1) break;
      const uint32_t slot = uint32_t(arg(at, 0));
      if (slot == (kStock | 5)) select(w.null_brush_, kBrush);
      else if (slot == (kStock | 8)) select(w.null_pen_, kPen);
      else if (slot == kStockDeviceFont) {
        // No face: readers take their own default font, as the device's.
        if (device_font < 0) device_font = w.make_raw(kCreateFont, std::vector<uint8_t>(18 + 2, 0));
        select(device_font, kFont);
      } else if (auto it = slots.find(slot); it != slots.end()) {
        if (auto k = kinds.find(it->second); k != kinds.end()) select(it->second, k->second);
      }
      break;
    }
    case 40:  // delete
      if (words >= 1)
        if (auto it = slots.find(uint32_t(arg(at, 0))); it != slots.end()) {
          forget(it->second);
          w.drop(it->second);
          slots.erase(it);
        }
      break;
    case 43:  // rectangle: bottom, right, top, left
      if (words >= 4) {
        int16_t r[4];
        box(at, r);
        w.rec(kRectangle, {r[3], r[2], r[1], r[0]});
      }
      break;
    case 15:  // pixel
      if (words >= 3) {
        auto v = Writer::colour(uint32_t(arg(at, 2)));
        auto q = xy(arg(at, 0), arg(at, 1));
        w.rec(kSetPixel, {v[0], v[1], q[1], q[0]});
      }
      break;
    case 27:  // move
      if (words < 2) break;
      cx = arg(at, 0), cy = arg(at, 1);
      if (in_path) {
        path_point(cx, cy, true);
      } else {
        auto q = xy(cx, cy);
        w.rec(kMoveTo, {q[1], q[0]});
      }
      break;
    case 54:  // line
      if (words < 2) break;
      if (in_path) {
        if (figures.empty()) path_point(cx, cy, true);
        path_point(arg(at, 0), arg(at, 1), false);
      } else {
        auto q = xy(arg(at, 0), arg(at, 1));
        w.rec(kLineTo, {q[1], q[0]});
      }
      cx = arg(at, 0), cy = arg(at, 1);
      break;
    case 5: {  // curves
      if (!in_path || size < 28) break;
      const uint32_t count = get_le32(p + at + 24);
      if (count > (size - 28) / 8) break;
      if (figures.empty()) path_point(cx, cy, true);
      for (uint32_t i = 0; i + 3 <= count; i += 3) {
        const uint8_t* q = p + at + 28 + 8 * i;
        curve(get_le32s(q), get_le32s(q + 4), get_le32s(q + 8), get_le32s(q + 12), get_le32s(q + 16),
              get_le32s(q + 20));
        cx = get_le32s(q + 16), cy = get_le32s(q + 20);
      }
      break;
    }
    case 59:  // begin path
      in_path = true;
      figures.clear();
      break;
    case 60:
      in_path = false;
      break;
    case 61:  // close figure
      if (in_path && !figures.empty() && !figures.back().empty()) {
        const auto first = figures.back().front();
        figures.back().push_back(first);
        cx = first.first, cy = first.second;
      }
      break;
    case 62:  // fill
      if (!in_path && !figures.empty()) {
        const int16_t was = pen;
        w.rec(kSelectObject, {w.null_pen_});
        fill_figures();
        if (was >= 0) w.rec(kSelectObject, {was});
        figures.clear();
      }
      break;
    case 64:  // stroke
      if (!in_path && !figures.empty()) {
        stroke_figures();
        figures.clear();
      }
      break;
    case 75:  // clip lifted
      if (words >= 2 && arg(at, 0) == 0) {
        w.rec(kRestoreDc, {-1});
        w.rec(kSaveDc, {});
        reselect();
      }
      break;
    case 30:  // clip to a rectangle: bottom, right, top, left
      if (words >= 4) {
        int16_t r[4];
        box(at, r);
        w.rec(kIntersectClip, {r[3], r[2], r[1], r[0]});
      }
      break;
    case 83:  // text
      text(at, size);
      break;
    case 82:  // font
      font(at, size);
      break;
    case 35:  // world transform set
      if (words >= 6) set_world(at, 4);
      break;
    case 36:  // world transform changed
      if (words >= 7) set_world(at, uint32_t(arg(at, 6)));
      break;
    case 70:  // the program's own comments go on as they are
      if (words >= 3 && arg(at, 0) == 8 &&
          (uint32_t(arg(at, 1)) == kMetafileTagFontStretch || uint32_t(arg(at, 1)) == kMetafileTagDashPhase))
        w.comment(uint32_t(arg(at, 1)), arg(at, 2));
      break;
    case 81: {  // image: the bitmap header and bits as they are
      if (size < 80) break;
      const uint32_t off_info = uint32_t(arg(at, 10)), info_size = uint32_t(arg(at, 11));
      const uint32_t off_bits = uint32_t(arg(at, 12)), bits_size = uint32_t(arg(at, 13));
      if (off_info < 80 || off_info > size || info_size > size - off_info || off_bits > size ||
          bits_size > size - off_bits || off_bits != off_info + info_size)
        break;
      auto d = xy(arg(at, 4), arg(at, 5));
      std::vector<uint8_t> raw(22);
      put_le32(raw.data(), 0x00CC0020);
      put_le16(raw.data() + 4, 0);
      const int32_t f[8] = {arg(at, 9), arg(at, 8), arg(at, 7), arg(at, 6), arg(at, 17), arg(at, 16), d[1], d[0]};
      for (int i = 0; i < 8; ++i) put_le16(raw.data() + 6 + 2 * i, uint16_t(Writer::c16(f[i])));
      raw.insert(raw.end(), p + at + off_info, p + at + off_bits + bits_size);
      w.rec_raw(kStretchDib, raw);
      break;
    }
    default:
      break;
  }
}

// SETWORLDTRANSFORM / MODIFYWORLDTRANSFORM: six floats and the mode
// (1 identity, 2 the new matrix first, 3 after, 4 set).  Values that are not
// finite numbers, or beyond a million, leave the world as it was.
void Converter::set_world(uint32_t at, uint32_t mode) {
  double x[6];
  for (int i = 0; i < 6; ++i) {
    float f;
    const uint32_t bits = get_le32(p + at + 8 + 4 * size_t(i));
    std::memcpy(&f, &bits, sizeof f);
    x[i] = f;
    if (!std::isfinite(x[i]) || std::fabs(x[i]) > 1e6) return;
  }
  auto compose = [](const double second[6], const double first[6], double out[6]) {
    const double r[6] = {second[0] * first[0] + second[2] * first[1], second[1] * first[0] + second[3] * first[1],
                         second[0] * first[2] + second[2] * first[3], second[1] * first[2] + second[3] * first[3],
                         second[0] * first[4] + second[2] * first[5] + second[4],
                         second[1] * first[4] + second[3] * first[5] + second[5]};
    std::copy(r, r + 6, out);
  };
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  if (mode == 1) std::copy(identity, identity + 6, world);
  else if (mode == 2) compose(world, x, world);
  else if (mode == 3) compose(x, world, world);
  else if (mode == 4) std::copy(x, x + 6, world);
}

// EXTCREATEFONTINDIRECTW as CREATEFONTINDIRECT: height, width, escapement,
// orientation, weight, the eight style bytes, then the face in Latin-1
// (characters beyond it as '?'), ended by a zero byte.
void Converter::font(uint32_t at, uint32_t size) {
  if (size < 8 + 4 + 92) return;  // the slot and a whole LOGFONTW
  const uint32_t slot = uint32_t(arg(at, 0));
  if (slots.count(slot)) return;
  std::vector<uint8_t> raw(18, 0);
  for (int i = 0; i < 5; ++i) put_le16(raw.data() + 2 * i, static_cast<uint16_t>(Writer::c16(arg(at, 1 + i))));
  for (int i = 0; i < 8; ++i) raw[size_t(10 + i)] = p[at + 8 + 24 + size_t(i)];
  for (uint32_t i = 0; i + 1 < kFaceBytes; ++i) {
    const uint16_t c = get_le16(p + at + 8 + 32 + 2 * i);
    if (c == 0) break;
    raw.push_back(c < 256 ? static_cast<uint8_t>(c) : '?');
  }
  raw.push_back(0);
  slots[slot] = w.make_raw(kCreateFont, std::move(raw));
  kinds[slots[slot]] = kFont;
}

// EXTTEXTOUTA as EXTTEXTOUT: the reference point, the count, no options,
// the string (padded to a whole word) and each character's advance (none
// for text in the device's font).  Text
// under a world that turns the picture over is marked mirrored first.
void Converter::text(uint32_t at, uint32_t size) {
  if (size < 76) return;
  const uint32_t n = uint32_t(arg(at, 9)), off = uint32_t(arg(at, 10)), off_dx = uint32_t(arg(at, 16));
  if (off > size || n > size - off || n > 0x3FFF) return;
  bool advances = off_dx >= 76 && off_dx <= size && n <= (size - off_dx) / 4;
  // Text in the device's font has no advances of its own (all 0): readers
  // space it by their font.
  if (advances) {
    bool any = false;
    for (uint32_t i = 0; i < n && !any; ++i) any = get_le32(p + at + off_dx + 4 * i) != 0;
    advances = any;
  }
  if (world[0] * world[3] - world[1] * world[2] < 0) w.comment(kMetafileTagMirror, 1);
  auto q = xy(arg(at, 7), arg(at, 8));
  std::vector<uint8_t> raw(8);
  put_le16(raw.data(), uint16_t(q[1]));
  put_le16(raw.data() + 2, uint16_t(q[0]));
  put_le16(raw.data() + 4, uint16_t(n));
  put_le16(raw.data() + 6, 0);  // options
  raw.insert(raw.end(), p + at + off, p + at + off + n);
  if (n % 2) raw.push_back(0);
  if (advances)
    for (uint32_t i = 0; i < n; ++i) {
      const size_t end = raw.size();
      raw.resize(end + 2);
      put_le16(raw.data() + end, static_cast<uint16_t>(Writer::c16(get_le32s(p + at + off_dx + 4 * i))));
    }
  w.rec_raw(kTextOut, std::move(raw));
}

}  // namespace

Err emf_to_wmf(const uint8_t* emf, uint32_t length, std::vector<uint8_t>* out) {
  out->clear();
  QB_TRY(emf_check(emf, length));
  int32_t bounds[4];
  for (int i = 0; i < 4; ++i) bounds[i] = get_le32s(emf + 8 + 4 * i);
  Converter c(emf, bounds);
  c.w.rec(kSaveDc, {});
  for (uint32_t at = get_le32(emf + 4); length - at >= 8;) {
    const uint32_t type = get_le32(emf + at), size = get_le32(emf + at + 4);
    if (type == 14 || size < 8 || size % 4 || size > length - at) break;
    c.record(type, at, size);
    at += size;
  }
  c.w.rec(kRestoreDc, {-1});
  *out = c.w.finish();
  return {};
}

Err metafile_file_from_emf(uint32_t kind, const std::vector<uint8_t>& emf, std::vector<uint8_t>* out) {
  out->clear();
  if (emf.empty()) return err_make(1, "ErMfEmpty");
  if (kind == kMetafileEnhanced) return metafile_file_bytes(kind, emf, nullptr, out);
  if (kind != kMetafileWindows && kind != kMetafilePlaceable) return err_make(1, "BadEmf");
  std::vector<uint8_t> wmf;
  QB_TRY(emf_to_wmf(emf.data(), uint32_t(emf.size()), &wmf));
  // The placeable box is the picture's bounds.
  int16_t box[4];
  for (int i = 0; i < 4; ++i)
    box[i] = static_cast<int16_t>(std::clamp<int32_t>(get_le32s(emf.data() + 8 + 4 * i), -32768, 32767));
  return metafile_file_bytes(kind, wmf, box, out);
}

Err metafile_save_file(const char* path, uint32_t kind, const std::vector<uint8_t>& emf) {
  std::vector<uint8_t> bytes;
  QB_TRY(metafile_file_from_emf(kind, emf, &bytes));
  return windfile_save_typed(path, kFileTypeMetafile, bytes.data(), uint32_t(bytes.size()));
}
