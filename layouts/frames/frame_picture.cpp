/*
 * Measures picture values in Draw units, places those bounds in a layout box and plots the result
 * in OS units. Painting enters at frame_plot_value, which picks by the frame's kind between the
 * value itself, a file it refers to, a Boolean picture and a named sprite; each plotter then goes
 * through frame_picture_place. Metafiles and films take a separate path through FramePictureCache,
 * which keeps their converted form between paints. Data that cannot be measured yields empty
 * bounds, and empty bounds paint nothing without raising an error. frame_picture_fit works the
 * other way round and sizes the box to the picture.
 */
#include "layouts/frames/frame_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/core/coords.h"
#include "host/files/keytext.h"
#include "host/text/messages.h"
#include "host/files/resources.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/frames/frame_picture_cache.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object_box.h"
#include "render/images/bmp_image.h"
#include "render/images/bmp_plot.h"
#include "render/drawfiles/draw_render.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_bbox.h"
#include "render/drawfiles/drawfile_format.h"
#include "render/drawfiles/drawfile_prepare.h"
#include "render/metafiles/emf_play.h"
#include "render/films/film_player.h"
#include "render/graphics/graphics.h"
#include "render/metafiles/metafile_header.h"
#include "render/fonts/fontbatch.h"
#include "render/films/gif_still.h"
#include "render/images/jpeg_picture.h"
#include "render/images/sprite_area.h"
#include "render/images/sprites.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

// Truncates towards zero, so -2.7 gives -2. The limits of 2e9 lie inside the int32 range, which
// keeps the cast defined for huge or infinite input; NaN has to be caught first because it fails
// both comparisons.
int32_t sat32d(double v) {
  if (std::isnan(v)) return 0;
  return v > 2e9 ? 2000000000 : v < -2e9 ? -2000000000 : int32_t(std::trunc(v));
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The first sprite of a sprite file (an area without its size word).
bool first_sprite(const uint8_t* data, size_t length, const uint8_t** sprite, size_t* room, SpriteInfo* info) {
  if (length < 17) return false;
  const uint32_t count = le32(data), first = le32(data + 4);
  // Offsets in the header count from the start of a whole area, whose first 4 bytes (the size
  // word) the file lacks. An offset of 16 is therefore byte 12 of the data. Offsets below 16 would
  // point into the header, and those at or past the end leave no room.
  if (count == 0 || first < 16 || size_t(first) - 4 >= length) return false;
  *sprite = data + (first - 4);
  *room = length - (first - 4);
  return sprite_check(*sprite, *room, info);
}

}  // namespace

// --- Bounds and placement --------------------------------------------------------------------------

namespace {

// Bounds of the pictures made through the cache: a metafile's from its
// enhanced form (one device pixel, two OS units, is 512 Draw units), a
// film's from the film.
PictureBounds converted_bounds(FramePictureCache* c, const uint8_t* data, size_t length) {
  PictureBounds b;
  if (picture_is_metafile(c->type)) {
    const uint8_t* emf = nullptr;
    uint32_t n = 0;
    if (!picture_cache_emf(c, data, length, &emf, &n)) return b;
    int32_t box[4];
    // A picture one pixel wide has box[0] == box[2], so equality is still valid here; adding 512
    // then gives it its true width of one pixel.
    emf_draw_box(emf, n, box);
    // The header's bounds are inclusive: the right and top pixels count.
    if (box[0] <= box[2] && box[1] <= box[3]) b = {box[0], box[1], saturate32(int64_t(box[2]) + 512), saturate32(int64_t(box[3]) + 512)};
    return b;
  }
  int32_t box[4];
  if (picture_cache_film_box(c, data, length, box)) b = {box[0], box[1], box[2], box[3]};
  return b;
}

}  // namespace

PictureBounds frame_picture_bounds(int32_t type, const uint8_t* data, size_t length) {
  PictureBounds b;
  if (picture_is_metafile(type) || picture_is_film(type)) {
    // With no frame to keep it, the conversion lives in the local cache and is thrown away on
    // return, so measuring a metafile or film this way repeats the work at each call.
    FramePictureCache local;
    return converted_bounds(frame_picture_cache(nullptr, &local, type, data, length), data, length);
  }
  switch (type) {
    case kValueDraw: {
      // The whole file is checked before the bounding box is read from header bytes 24 to 39, and
      // a failed check leaves the bounds empty.
      if (length < draw::kHeaderSize || length > UINT32_MAX || !drawcheck_gate(data, uint32_t(length))) return b;
      const int32_t x0 = int32_t(le32(data + 24)), y0 = int32_t(le32(data + 28)), x1 = int32_t(le32(data + 32)),
                    y1 = int32_t(le32(data + 36));
      if (x0 < x1 && y0 < y1) b = {x0, y0, x1, y1};
      return b;
    }
    case kValueSprite: case kValueSpriteB: {
      const uint8_t* s = nullptr;
      size_t room = 0;
      SpriteInfo info;
      if (!first_sprite(data, length, &s, &room, &info)) return b;
      // Pixels shifted by the eig factor are OS units, and 8 more bits make them Draw units: 34
      // pixels at eig 1 are 68 OS units, or 17408. The shifts are done in 64 bits and saturated
      // afterwards.
      b = {0, 0, saturate32(int64_t(info.width) << info.xeig << 8), saturate32(int64_t(info.height) << info.yeig << 8)};
      return b;
    }
    case kValueBmp: {
      int32_t w = 0, h = 0;
      if (!bmp_read_size(data, length, &w, &h) || w <= 0 || h <= 0) return b;
      // A BMP pixel counts as two OS units, 512 Draw units, so 100 pixels measure 51200.
      b = {0, 0, saturate32(int64_t(w) * 512), saturate32(int64_t(h) * 512)};
      return b;
    }
    case kValueJpeg: {
      int32_t w = 0, h = 0;
      jpeg_read_size(data, length, &w, &h);
      // Unlike the BMP size, these numbers go into the bounds as they come, without a pixel
      // factor.
      if (w > 0 && h > 0) b = {0, 0, w, h};
      return b;
    }
    default:
      return b;
  }
}

// Works out the scales first and the origin second. Flag 0x100 scales to the box, and 0x200 with
// it keeps the aspect ratio; without 0x100 the scale comes from ext_c and ext_d, where 100000
// means 100%. The low flags then move the picture: 0x1, 0x4 and 0x8 across, 0x10, 0x40 and 0x80
// upwards. On false, out is left untouched.
bool frame_picture_place(const PictureBounds& bounds, const int32_t box[4], const TextStyle& s, PicturePlace* out) {
  if (bounds.empty() || box[0] >= box[2] || box[1] >= box[3]) return false;
  const uint32_t fl = s.ext_flags;
  const double bw = double(bounds.x1) - bounds.x0, bh = double(bounds.y1) - bounds.y0;
  const double boxw = double(box[2]) - box[0], boxh = double(box[3]) - box[1];
  double xs = 0, ys = 0;
  const double aspect = s.ext_d > 0 ? s.ext_d : 100000;
  if (!(fl & 0x100)) {
    // One OS unit is 400 layout units and 256 Draw units, so an ext_c of 100000 gives 1.5625
    // layout units per Draw unit. An ext_d of 200000 makes the horizontal scale twice the vertical
    // one.
    ys = double(s.ext_c) / 100000.0 * 400.0 / 256.0;
    xs = aspect * ys / 100000.0;
  } else {
    xs = boxw / bw;
    ys = boxh / bh;
    // Takes the larger scale pair that still fits both ways. Bounds of 51200 by 25600 in a box
    // 80000 square give xs 1.5625 and ys 3.125; at 100% aspect the candidate 3.125 is wider than
    // the box allows, so ys drops to 1.5625 and the picture is 40000 high.
    if (fl & 0x200) {
      const double candidate = aspect / 100000.0 * ys;
      if (candidate <= xs)
        xs = candidate;
      else
        ys = xs * 100000.0 / aspect;
    }
  }
  // Written as a negated comparison so that NaN is refused along with zero and negative scales,
  // such as those from an ext_c of 0.
  if (!(xs > 0) || !(ys > 0) || !std::isfinite(xs) || !std::isfinite(ys)) return false;
  // The result is where the picture's origin goes, not its corner: subtracting the scaled lower
  // bounds makes the bottom-left of the bounds land on that of the box.
  int64_t x = int64_t(box[0]) - sat32d(bounds.x0 * xs), y = int64_t(box[1]) - sat32d(bounds.y0 * ys);
  const int64_t sw = sat32d(bw * xs), sh = sat32d(bh * ys);
  // Each flag is tested by itself, so an offset can be combined with centring or right alignment.
  // A picture larger than its box gives a negative difference and spills over both sides when
  // centred.
  if (fl & 0x1) x += s.ext_a;
  if (fl & 0x4) x += (int64_t(boxw) - sw) >> 1;
  if (fl & 0x8) x += int64_t(boxw) - sw;
  if (fl & 0x10) y += s.ext_b;
  if (fl & 0x40) y += (int64_t(boxh) - sh) >> 1;
  if (fl & 0x80) y += int64_t(boxh) - sh;
  out->x = saturate32(x);
  out->y = saturate32(y);
  out->x_scale = xs;
  out->y_scale = ys;
  return true;
}

// Stores the attributes in the frame's style first, so they stay even when the box is left alone.
// The box then takes the size at the ext_c and ext_d scale, whether it has to grow or shrink. The
// caller's box is changed, not the frame's own.
void frame_picture_fit(LayoutFrame* f, const TextStyle* attributes, int32_t box[4]) {
  TextStyle& s = f->style;
  if (attributes) {
    s.ext_a = attributes->ext_a;
    s.ext_b = attributes->ext_b;
    s.ext_c = attributes->ext_c;
    s.ext_d = attributes->ext_d;
    s.ext_flags = attributes->ext_flags;
  }
  const uint32_t fl = s.ext_flags;
  // A picture stretched to the box without keeping its aspect has no size of its own to impose, so
  // the box stands.
  if ((fl & 0x100) && !(fl & 0x200)) return;
  const PictureBounds b =
      frame_picture_bounds(f->value_type, reinterpret_cast<const uint8_t*>(f->text.data()), f->text.size());
  if (b.empty()) return;
  const double ys = double(s.ext_c) / 100000.0 * 400.0 / 256.0;
  const double xs = double(s.ext_d > 0 ? s.ext_d : 100000) * ys / 100000.0;
  const int64_t dx = sat32d((double(b.x1) - b.x0) * xs) - (int64_t(box[2]) - box[0]);
  const int64_t dy = sat32d((double(b.y1) - b.y0) * ys) - (int64_t(box[3]) - box[1]);
  // The flags say which edge gives way: 0x2 the right, 0x4 both, 0x8 the left. For 0x4 an odd
  // difference is split without loss, 5 becoming 2 on the left and 3 on the right. With none of
  // them the right edge moves by ext_a as well, leaving room for an offset.
  if (fl & 0x2) box[2] = saturate32(box[2] + dx);
  else if (fl & 0x4) box[0] = saturate32(box[0] - (dx >> 1)), box[2] = saturate32(box[2] + (dx - (dx >> 1)));
  else if (fl & 0x8) box[0] = saturate32(box[0] - dx);
  else box[2] = saturate32(box[2] + s.ext_a + dx);
  // The same choice upwards: 0x20 moves the top edge, 0x40 both, 0x80 the bottom, and otherwise
  // the top moves by ext_b too.
  if (fl & 0x20) box[3] = saturate32(box[3] + dy);
  else if (fl & 0x40) box[1] = saturate32(box[1] - (dy >> 1)), box[3] = saturate32(box[3] + (dy - (dy >> 1)));
  else if (fl & 0x80) box[1] = saturate32(box[1] - dy);
  else box[3] = saturate32(box[3] + s.ext_b + dy);
}

// --- Plotting --------------------------------------------------------------------------------------

namespace {

// The OS-unit box the placed picture covers on the output: the placement
// puts the picture's origin, and its bounds lie about that.
void placed_os_box(LayoutFrame* f, const PictureBounds& b, const PicturePlace& p, double scale,
                   const RedrawBlock& redraw, int32_t os[4]) {
  // The origin is passed as a box without size, since only the transformed point s[0], s[1] is
  // wanted.
  int32_t at[4] = {p.x, p.y, p.x, p.y}, s[4];
  frame_layout_to_screen(frame_record(f), scale, redraw, at, s);
  const double sx = p.x_scale * scale, sy = p.y_scale * scale;
  os[0] = sat32d(s[0] + double(b.x0) * sx);
  os[1] = sat32d(s[1] + double(b.y0) * sy);
  os[2] = sat32d(s[0] + double(b.x1) * sx);
  os[3] = sat32d(s[1] + double(b.y1) * sy);
}

// A metafile played into its placed box, or a film's frame (its first
// until it plays) scaled into it.
Err plot_converted(LayoutFrame* f, int32_t type, const uint8_t* data, size_t length, const int32_t box[4],
                   double scale, const RedrawBlock& redraw) {
  FramePictureCache local;
  // The frame keeps what was made for the value it shows; another value
  // (a referenced file's) is made for this paint only.
  const bool own = f && f->value_type == type && f->text.size() == length &&
                   reinterpret_cast<const uint8_t*>(f->text.data()) == data;
  FramePictureCache* c = frame_picture_cache(own ? f : nullptr, &local, type, data, length);
  const PictureBounds b = converted_bounds(c, data, length);
  PicturePlace p;
  // A failed conversion also ends here, because its bounds are empty.
  if (!frame_picture_place(b, box, f->style, &p)) return Err();
  int32_t os[4];
  placed_os_box(f, b, p, scale, redraw, os);
  // Smaller than a pixel on screen: nothing (and no decoding).
  if (os[2] - os[0] < 2 || os[3] - os[1] < 2) return Err();
  if (picture_is_metafile(type)) {
    const uint8_t* emf = nullptr;
    uint32_t n = 0;
    if (!picture_cache_emf(c, data, length, &emf, &n)) return Err();
    int32_t bounds[4];
    QB_TRY(emf_bounds(emf, n, bounds));
    DeviceContext* device = graphics_device_copying();
    if (!device) return Err();
    const PixelRect r = os_box_to_device(os[0], os[1], os[2], os[3]);
    if (r.empty()) return Err();
    // The header's pixels (inclusive) onto the placed pixels.
    const double a = double(r.right - r.left) / (double(bounds[2]) - bounds[0] + 1);
    const double d = double(r.bottom - r.top) / (double(bounds[3]) - bounds[1] + 1);
    // Scale and offset map the header's first pixel to the placed left edge. A header from 10 to
    // 109 placed on 200 pixels from 50 gives a = 200 / 100 = 2 and an offset of 50 - 10 * 2 = 30,
    // so pixel 10 lands on 50.
    const double m[6] = {a, 0, 0, d, r.left - bounds[0] * a, r.top - bounds[1] * d};
    return emf_play(emf, n, device, m);
  }
  // A GIF of one image is a still: drawn by the still reader, whose
  // colours are the picture's own (transparent pixels white).
  if (type == kValueGif && film_frame_count(&c->film) <= 1) {
    std::vector<uint8_t> bmp;
    if (!gif_to_bmp(data, length, &bmp)) return Err();
    return bmp_plot_box(bmp.data(), bmp.size(), os);
  }
  size_t room = 0;
  const uint8_t* sprite = picture_cache_film_sprite(c, data, length, &room);
  SpriteInfo info;
  // The sprite's size becomes the divisor of the scale factors below, so zero must not get
  // through. A sprite 68 OS units wide stretched over 136 is plotted at 136/68.
  if (!sprite || !sprite_check(sprite, room, &info) || info.width <= 0 || info.height <= 0) return Err();
  // The sprite stretched over the film's box, whatever its mode.
  const int32_t factors[4] = {os[2] - os[0], os[3] - os[1], saturate32(int64_t(info.width) << info.xeig),
                              saturate32(int64_t(info.height) << info.yeig)};
  SpriteRef plotted;
  plotted.sprite = sprite;
  plotted.room = room;
  return sprite_plot_scaled(plotted, kSpritePlotMasked, os[0], os[1], factors);
}

// Plots a picture of the type placed in a layout box.
Err plot_typed(LayoutFrame* f, int32_t type, const uint8_t* data, size_t length, const int32_t box[4],
               double scale, const RedrawBlock& redraw) {
  if (picture_is_metafile(type) || picture_is_film(type))
    return plot_converted(f, type, data, length, box, scale, redraw);
  const PictureBounds b = frame_picture_bounds(type, data, length);
  PicturePlace p;
  if (!frame_picture_place(b, box, f->style, &p)) return Err();
  int32_t at[4] = {p.x, p.y, p.x, p.y}, s[4];
  frame_layout_to_screen(frame_record(f), scale, redraw, at, s);
  const double sx = p.x_scale * scale, sy = p.y_scale * scale;  // OS units per Draw unit
  switch (type) {
    case kValueDraw: {
      DrawTransform t;
      // Draw coordinates are 1/256 OS unit, so at natural size sx is 1/256 and t.a is 1, while the
      // position is scaled up by 256. Lines are thickened by the geometric mean of both scales: 2
      // across and 0.5 down leave their width unchanged.
      t.a = sx * 256.0;
      t.d = sy * 256.0;
      t.e = sat32d(double(s[0]) * 256.0);
      t.f = sat32d(double(s[1]) * 256.0);
      t.line_width_factor = std::sqrt(std::fabs(t.a * t.d));
      Err e;
      draw_render_picture(data, uint32_t(length), t, redraw.clip, &e);
      return e;
    }
    case kValueSprite: case kValueSpriteB: {
      const uint8_t* sprite = nullptr;
      size_t room = 0;
      SpriteInfo info;
      if (!first_sprite(data, length, &sprite, &room, &info)) return Err();
      // Smaller than a pixel on screen: nothing.
      const double w_os = double(int64_t(info.width) << info.xeig) * 256.0 * sx;
      const double h_os = double(int64_t(info.height) << info.yeig) * 256.0 * sy;
      if (w_os < 2.0 || h_os < 2.0) return Err();
      SpriteRef ref;
      ref.sprite = sprite;
      ref.room = room;
      // Scales are passed as fractions of 4096, so natural size is 4096/4096. A scale under 1/4096
      // truncates to 0, which the next line turns into painting nothing.
      const int32_t factors[4] = {sat32d(sx * 256.0 * 4096.0), sat32d(sy * 256.0 * 4096.0), 4096, 4096};
      if (factors[0] <= 0 || factors[1] <= 0) return Err();
      return sprite_plot_scaled(ref, kSpritePlotMasked, s[0], s[1], factors);
    }
    case kValueBmp: case kValueJpeg: {
      // Bounds of both types start at 0, so the origin in s is also the bottom-left corner of the
      // picture.
      const int32_t os[4] = {s[0], s[1], sat32d(s[0] + (double(b.x1) - b.x0) * sx),
                             sat32d(s[1] + (double(b.y1) - b.y0) * sy)};
      // Smaller than a pixel on screen: nothing (and no decoding).
      if (os[2] - os[0] < 2 || os[3] - os[1] < 2) return Err();
      if (type == kValueBmp) return bmp_plot_box(data, length, os);
      return jpeg_plot_box(data, length, os);
    }
    default:
      return Err();
  }
}

// A picture held by reference: the file it names, read through the shared
// cache for the length of the paint.  A file that cannot be read paints
// nothing (the reference stays; the file may come back).
Err plot_referenced(LayoutFrame* f, double scale, const RedrawBlock& redraw) {
  // The name ends at the first zero byte of the value, if it has one.
  const std::string name(f->text.c_str());
  if (name.empty()) return Err();
  int type = 0;
  FlexAnchor* anchor = nullptr;
  uint32_t length = 0;
  KeytextEntry* entry = nullptr;
  if (keytext_open(name.c_str(), &type, &anchor, &length, &entry)) return Err();
  Err e;
  // A file that is itself a reference is not followed, so references cannot chain or loop. The
  // picture is placed by the style of this frame, just like one held directly.
  if (type != kValueIndirect && anchor && !anchor->empty())
    e = plot_typed(f, type, reinterpret_cast<const uint8_t*>(anchor->bytes()), length, f->inner, scale, redraw);
  // Every successful keytext_open must reach this release, also when nothing was plotted or
  // plotting failed; the plotting error is passed through it.
  return keytext_release(entry, e);
}

// A named sprite of an area placed in the box with the style's attributes.
Err plot_named_sprite(LayoutFrame* f, const uint8_t* area, const char* name, const int32_t box[4], double scale,
                      const RedrawBlock& redraw) {
  if (!area) return Err();
  SpriteRef ref;
  ref.area = area;
  ref.name = name;
  size_t room = 0;
  Err e;
  const uint8_t* sprite = sprite_find(ref, &room, &e);
  // A missing sprite is reported by name, whereas a missing area or a sprite that fails its check
  // just paints nothing.
  if (!sprite) return err_make(0, "NoWimpSpr", name);
  SpriteInfo info;
  if (!sprite_check(sprite, room, &info)) return Err();
  PictureBounds b;
  b = {0, 0, saturate32(int64_t(info.width) << info.xeig << 8), saturate32(int64_t(info.height) << info.yeig << 8)};
  PicturePlace p;
  if (!frame_picture_place(b, box, f->style, &p)) return Err();
  int32_t at[4] = {p.x, p.y, p.x, p.y}, s[4];
  frame_layout_to_screen(frame_record(f), scale, redraw, at, s);
  const double sx = p.x_scale * scale * 256.0, sy = p.y_scale * scale * 256.0;
  // Here sx and sy already include the factor 256, so they are 1 at natural size and the products
  // are the plotted size in OS units.
  if (double(info.width << info.xeig) * sx < 1.0 || double(info.height << info.yeig) * sy < 1.0) return Err();
  const int32_t factors[4] = {sat32d(sx * 4096.0), sat32d(sy * 4096.0), 4096, 4096};
  // Refers straight to the sprite found above, so that plotting need not search the area by name
  // again.
  SpriteRef plotted;
  plotted.sprite = sprite;
  plotted.room = room;
  return sprite_plot_scaled(plotted, kSpritePlotMasked, s[0], s[1], factors);
}

// The screen's OS units a pixel, down.
int32_t os_per_pixel_y() { return output_state().printer ? 1 : 2; }

}  // namespace

int texted_parse_boolean_char(unsigned char c) {
  // strchr also finds the terminating zero of a string, so a zero character would otherwise count
  // as a yes.
  if (c == 0) return 2;
  const char* yes = msgs_lookup("TrueV");
  const char* no = msgs_lookup("FalseV");
  if (yes && std::strchr(yes, c)) return 1;
  if (no && std::strchr(no, c)) return 0;
  return 2;
}

// Looks at the first character only and turns the parser's answer into an index for the name
// tables: 1 becomes 0, 0 becomes 1, and an unrecognised character becomes 3. Only an empty value
// gives 2.
int frame_bool_choice(const LayoutFrame* f) {
  if (f->text.empty()) return 2;
  switch (texted_parse_boolean_char(static_cast<unsigned char>(f->text[0]))) {
    case 1: return 0;
    case 0: return 1;
    default: return 3;
  }
}

const uint8_t* program_sprite_area() {
  static uint8_t* area = nullptr;
  static bool tried = false;
  if (!tried) {
    // Set before the attempt, so a failed load is remembered as null and not tried again at each
    // paint. The area stays loaded, and callers must not free it.
    tried = true;
    if (sprite_load_resource("Sprites3D", nullptr, &area)) area = nullptr;
  }
  return area;
}

// The resource is looked up at each call, but its Draw data is checked only the first time for
// each choice and the verdict kept. The outputs are written only on success.
bool frame_bool_picture(int choice, const uint8_t** data, uint32_t* size) {
  static const char* const names[4] = {"bool_yes", "bool_no", "bool_maybe", "bool_null"};
  if (choice < 0 || choice > 3) return false;
  ResourceBytes r;
  if (!resource_find(names[choice], &r)) return false;
  const uint8_t* file = nullptr;
  size_t file_size = 0;
  if (resource_file(names[choice], r, &file, &file_size) || file_size > UINT32_MAX) return false;
  static bool checked[4] = {}, good[4] = {};
  if (!checked[choice]) {
    checked[choice] = true;
    good[choice] = drawcheck_gate(file, uint32_t(file_size));
  }
  if (!good[choice]) return false;
  *data = file;
  *size = uint32_t(file_size);
  return true;
}

bool frame_bool_uses_draw(double scale, int32_t per_pixel, const char** sprite_name) {
  static const char* const small[4] = {"bool_yes12", "bool_no12", "bool_maybe12", "bool_null12"};
  (void)small;
  // Estimates the size in pixels. At 2 OS units per pixel, a scale of 0.0025 gives 8000 * 0.0025 =
  // 20 and the "27" sprite, 0.002 gives 16 and the "12" sprite, and 0.005 gives 40 and the Draw
  // picture. The max avoids a division by zero.
  const int32_t m = int32_t(std::trunc(double(16000 / std::max(per_pixel, 1)) * scale + 0.5));
  if (sprite_name) *sprite_name = m < 20 ? "12" : "27";
  // A device with one OS unit per pixel gets the Draw picture at any scale. The sprite name is set
  // regardless, because the caller falls back on it when the picture is missing.
  return per_pixel < 2 || m >= 21;
}

Err frame_plot_value(LayoutFrame* f, double scale, const RedrawBlock& redraw) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(f->text.data());
  const size_t length = f->text.size();
  // Text still waiting in the batch must be drawn before the picture, or it would come out later
  // and on top of it.
  QB_TRY(fontbatch_flush());
  switch (f->style.kind) {
    case kKindPicture:
    case kKindInvisible:
      // The value is then a file name and not picture data. Pictures are placed in the inner box,
      // while Booleans and icons use the whole box.
      if (f->value_type == kValueIndirect) return plot_referenced(f, scale, redraw);
      return plot_typed(f, f->value_type, data, length, f->inner, scale, redraw);
    case kKindBoolean: {
      static const char* const words[4] = {"yes", "no", "maybe", "null"};
      const int choice = frame_bool_choice(f);
      const char* form = nullptr;
      const bool draw = frame_bool_uses_draw(scale, os_per_pixel_y(), &form);
      const uint8_t* picture = nullptr;
      uint32_t picture_size = 0;
      if (draw && frame_bool_picture(choice, &picture, &picture_size))
        return plot_typed(f, kValueDraw, picture, picture_size, f->box, scale, redraw);
      char name[16];
      std::snprintf(name, sizeof name, "bool_%s%s", words[choice], form);
      return plot_named_sprite(f, program_sprite_area(), name, f->box, scale, redraw);
    }
    case kKindFileIcon: {
      if (length == 0)
        return plot_named_sprite(f, program_sprite_area(), os_per_pixel_y() < 4 ? "files27" : "files12", f->box,
                                 scale, redraw);
      const uint32_t type = uint32_t(f->value_type);
      char name[20];
      if (type == 0x1000)
        std::snprintf(name, sizeof name, "directory");
      else
        std::snprintf(name, sizeof name, "file_%03x", type & 0xFFF);
      // Icons come from the desktop's sprites, not the program's own. The name is built from the
      // low 12 bits of the type, so 0xAFF looks for "file_aff".
      const uint8_t* area = wimp_sprites();
      SpriteRef ref;
      ref.area = area;
      ref.name = name;
      size_t room = 0;
      Err e;
      // Falls back to a general icon when the type has no sprite of its own. If that is missing
      // too, plot_named_sprite reports the error.
      if (!area || !sprite_find(ref, &room, &e)) std::snprintf(name, sizeof name, type == 0x2000 ? "application" : "file_xxx");
      return plot_named_sprite(f, area, name, f->box, scale, redraw);
    }
    default:
      return Err();
  }
}

// --- Changing the kind --------------------------------------------------------------------------------------

Err frame_set_kind(LayoutFrame* f, uint32_t kind, uint32_t window) {
  f->style.flags &= ~(kStyleFitWidth | kStyleFitHeight);
  LayoutFocus& g = layout_focus();
  // The caret must not stay in a frame whose text is about to be cleared.
  if (g.caret_frame == f) g.caret_frame = nullptr, g.caret_window = nullptr;
  f->style.kind = kind;
  // The new kind is already in the style here, so the value is cleared under that kind.
  QB_TRY(frame_set_text(f, kValueText, "", 0, window));
  int32_t box[4] = {f->box[0], f->box[1], f->box[2], f->box[3]};
  if (kind == kKindBoolean) {
    SpriteRef ref;
    ref.area = program_sprite_area();
    ref.name = "bool_maybe27";
    SpriteSize size;
    SpriteInfo info;
    size_t room = 0;
    Err e;
    const uint8_t* s = ref.area ? sprite_find(ref, &room, &e) : nullptr;
    if (s && sprite_check(s, room, &info) && sprite_read_size(ref, &size).ok()) {
      // 400 layout units make one OS unit: 34 pixels at eig 1 give 34 * 400 * 2 = 27200. The left
      // and top edges stay put. Without the sprite the box keeps its size.
      box[2] = saturate32(int64_t(box[0]) + ((int64_t(info.width) * 400) << info.xeig));
      box[1] = saturate32(int64_t(box[3]) - ((int64_t(info.height) * 400) << info.yeig));
    }
  } else if (kind == kKindFileIcon) {
    box[2] = saturate32(int64_t(box[0]) + 27200);
    box[1] = saturate32(int64_t(box[3]) - 27200);
  } else {
    frame_set_box(f, box);
    return Err();
  }
  // A frame with an owner is resized through it, which also redraws; a frame on its own just takes
  // the new box.
  if (f->owner) return layout_object_resize_redraw(f->owner, box, window);
  frame_set_box(f, box);
  return Err();
}

}  // namespace qb::layouts
