/*
 * Paints the objects of a Draw file in file order on the current output, passing over those whose
 * box misses the clip box. draw_render gives the order of calls: prepare resets the shared state
 * and reads the font table, the clip box is set after that because prepare opens it, then the
 * objects are walked. A Walker serves one walk and picks a drawing method by object type, while
 * the fonts, the fallback marks and the clip stay in one static state between calls. Points go
 * from file units through the transformation to Draw units of the output, and from there to device
 * points for paths, millipoints for text and OS units or a fixed-point matrix for sprites.
 */
#include "render/drawfiles/draw_render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "render/graphics/colours.h"
#include "render/graphics/draw_device.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_walk.h"
#include "render/fonts/font_paint.h"
#include "render/fonts/fonts.h"
#include "render/graphics/graphics.h"
#include "render/images/sprites.h"

namespace {

constexpr const char* kFallbackFont = "Trinity.Medium";
constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();

// Lives on between calls, so that several ranges of one file can be drawn after a single prepare.
struct RendererState {
  DrawFontNames fonts;
  // Numbers whose font could not be made: drawn in the fallback for the
  // rest of the drawing.
  bool fallback[256] = {};
  // The whole plane: any box overlaps it, so nothing is passed over until a clip is set.
  DrawBox clip{kMin, kMin, kMax, kMax};
};

// One instance for the whole program, built at first use. A drawing begun inside another would
// replace the outer one's fonts and clip.
RendererState& state() {
  static RendererState s;
  return s;
}

inline double fx(double v) { return v / 65536.0; }

struct Point {
  double x, y;
};

// Stays in doubles, so rounding happens once, at the final conversion. With a = d = 2, b = c = 0,
// e = 100 and f = 0, the point (10, 20) goes to (120, 40).
Point apply(const DrawTransform& t, double x, double y) { return {t.a * x + t.c * y + t.e, t.b * x + t.d * y + t.f}; }

// A palette word as the devices' colour word 0x00BBGGRR.
uint32_t device_colour(uint32_t palette_word) { return palette_word >> 8; }

// Keeps a pointer to the file and a reference to the transformation, owning neither: both must
// outlive the walker, which draw_render_objects makes on its stack for one walk.
class Walker {
 public:
  Walker(const uint8_t* file, uint32_t size, const DrawTransform& t) : file_(file), t_(t) {
    // The output's own mapping is taken once here, so a walker must not be kept across a change of
    // output.
    to_ = draw_units_to_device();
    det_ = t.a * t.d - t.b * t.c;
    grey_ = (t.flags & kDrawGrey) != 0;
  }

  // Also walks the members of a group. An object that cannot be read ends this loop without an
  // error, and what was drawn before it stays; an error from drawing an object goes straight up to
  // the caller.
  Err walk(uint32_t start, uint32_t end) {
    DrawObject o;
    for (uint32_t at = start; at < end && drawfile_object_at(file_, at, end, &o); at = o.end()) QB_TRY(object(o));
    return Err();
  }

 private:
  uint32_t map(uint32_t colour) const { return draw_map_colour(colour, t_.colour_map, grey_); }
  const uint8_t* at(const DrawObject& o, uint32_t offset) const { return file_ + o.offset + offset; }

  Err object(const DrawObject& o) {
    // Has to come first: the box test and the drawing methods read fields at fixed offsets without
    // checking them again.
    if (!drawfile_has_fields(o)) return Err();
    // Font tables, options and tagged objects are not judged by a box of their own; a tagged
    // object's inner object meets this test when object() is called for it.
    if (o.type != draw::kFontTable && o.type != draw::kOptions && o.type != draw::kTagged &&
        !draw_box_overlap(draw_get_box(at(o, draw::kBox)), state().clip))
      return Err();
    switch (o.type) {
      case draw::kText: return text(o);
      case draw::kPath: return path(o);
      case draw::kSprite: return sprite(o);
      // The members are bounded by the group's end, not the file's, so a member cannot run on into
      // the group's neighbours.
      case draw::kGroup: return walk(o.offset + draw::kGroupMembers, o.end());
      case draw::kTagged: {
        DrawObject inner;
        // The inner object must fit inside the tagged one. If it does not, only this object is
        // passed over and the walk goes on.
        if (!drawfile_object_at(file_, o.offset + draw::kTaggedObject, o.end(), &inner)) return Err();
        return object(inner);
      }
      case draw::kTransformedText: return transformed_text(o);
      case draw::kTransformedSprite: return transformed_sprite(o);
      // Font tables land here too: prepare has already read the one the drawing needs.
      default: return Err();
    }
  }

  // Makes the font of a number current, with its colours; 0 when it cannot
  // be made (nothing is drawn then, and that is no error).
  FontHandle find_font(uint32_t number, int32_t xsize16, int32_t ysize16, uint32_t fg, uint32_t bg) {
    // The caller owns the handle returned and deletes it after painting. Number 0 has a fixed name
    // and is not looked up in the file's table.
    RendererState& s = state();
    std::string name = number == 0 ? "System.Fixed" : std::string(s.fonts[number]);
    if (name.empty() || (number < 256 && s.fallback[number])) name = kFallbackFont;
    FontHandle h = 0;
    if (font_create(name.c_str(), xsize16, ysize16, 0, 0, &h)) {
      // There is nothing further to fall back on when the fallback itself failed, and number 0 is
      // not replaced by it.
      if (name == kFallbackFont || number == 0) return 0;
      // Later texts with this number go straight to the fallback instead of failing again; the
      // mark holds until the next prepare.
      s.fallback[number & 255] = true;
      if (font_create(kFallbackFont, xsize16, ysize16, 0, 0, &h)) return 0;
    }
    // The paint calls are not handed h, so the font must be current before they run.
    font_setcurrent(h);
    // In outline mode the font colours are left as the caller set them.
    if (!(t_.flags & kDrawOutlineMode))
      colour_set_font_colours(h, bg, fg, (t_.flags & kDrawFontOffsetZero) ? 0 : 14);
    return h;
  }

  // Font sizes are in sixteenths of a point and a point is 640 Draw units, hence the 40: 12 points
  // are 7680 units and give 192. The result is held within 1 to 65535.
  static int32_t size16(double draw_units) {
    const double v = draw_units / 40.0;
    return v < 1 ? 1 : (v > 0xFFFF ? 0xFFFF : static_cast<int32_t>(v));
  }

  // Takes one of two routes. When the axes are kept, the scale goes into the font size and the
  // text is painted upright; otherwise the font is made at the file's size and the matrix does the
  // rest.
  Err text(const DrawObject& o) {
    const uint8_t* p = at(o, 0);
    const uint32_t colour = get_le32(p + draw::kTextColour);
    uint32_t length = 0;
    if (colour == draw::kNoColour || !drawfile_string_length(p, o.size, draw::kTextString, &length)) return Err();
    const uint32_t fg = map(colour), bg = map(get_le32(p + draw::kTextBackground));
    const uint32_t number = get_le32(p + draw::kTextStyle) & 0xFF;
    const double xsize = get_le32s(p + draw::kTextXSize), ysize = get_le32s(p + draw::kTextYSize);
    const Point base = apply(t_, get_le32s(p + draw::kTextBaseX), get_le32s(p + draw::kTextBaseY));
    const char* string = reinterpret_cast<const char*>(p + draw::kTextString);
    if (draw_keeps_axes(t_)) {
      double xs = xsize * t_.a, ys = ysize * t_.d;
      // Keeps the divisions below from dividing by zero.
      if (xs == 0) xs = 1;
      if (ys == 0) ys = 1;
      // Raising one size to 1 divides the other by the same factor, which keeps their ratio: 0.5
      // by 1000 becomes 1 by 2000. A size raised here ends at 1, under the 640 units of a point,
      // so such text draws nothing.
      if (xs < 1) {
        ys /= xs;
        xs = 1;
      }
      if (ys < 1) {
        xs /= ys;
        ys = 1;
      }
      // Below one point, or the system font: the system-font route, which
      // draws nothing here.
      if (xs < draw::kUnitsPerPoint || ys < draw::kUnitsPerPoint || number == 0) return Err();
      const FontHandle h = find_font(number, size16(xs), size16(ys), fg, bg);
      if (!h) return Err();
      Err e = font_paint_n(string, length, 0, millipoints(base.x), millipoints(base.y));
      // Deleted whether or not painting failed, and its own error is dropped so that the
      // painting's error is the one answered.
      font_delete(h).ignore();
      return e;
    }
    // Only the linear part: the translation is already in the base point.
    const int32_t matrix[4] = {fixed(t_.a), fixed(t_.b), fixed(t_.c), fixed(t_.d)};
    return paint_transformed(number, xsize, ysize, fg, bg, string, length, base, matrix, 0);
  }

  // The object brings its own matrix, which is combined with the drawing's before both go to the
  // font as one.
  Err transformed_text(const DrawObject& o) {
    const uint8_t* p = at(o, 0);
    const uint32_t colour = get_le32(p + draw::kTTextColour);
    uint32_t length = 0;
    if (colour == draw::kNoColour || !drawfile_string_length(p, o.size, draw::kTTextString, &length)) return Err();
    int32_t m[6];
    for (int i = 0; i < 6; ++i) m[i] = get_le32s(p + draw::kTTextMatrix + 4 * i);
    // The object's own translation is dropped, since the text's place comes from its base point
    // taken through the transformation.
    m[4] = m[5] = 0;
    draw_matrix_compose(m, t_);
    const Point base = apply(t_, get_le32s(p + draw::kTTextBaseX), get_le32s(p + draw::kTTextBaseY));
    const uint32_t flags = get_le32(p + draw::kTTextFlags);
    const int paint_flags = 64 | ((flags & 1) ? 1 << 9 : 0) | ((flags & 2) ? 1 << 10 : 0);
    return paint_transformed(get_le32(p + draw::kTTextStyle) & 0xFF, get_le32s(p + draw::kTTextXSize),
                             get_le32s(p + draw::kTTextYSize), map(colour),
                             map(get_le32(p + draw::kTTextBackground)),
                             reinterpret_cast<const char*>(p + draw::kTTextString), length, base, m, paint_flags);
  }

  // Shared end of both text methods. The sizes are those of the file, untransformed, because the
  // matrix carries the scale; applying it to the sizes as well would scale the text twice.
  Err paint_transformed(uint32_t number, double xsize, double ysize, uint32_t fg, uint32_t bg, const char* string,
                        uint32_t length, Point base, const int32_t matrix[4], int flags) {
    if (xsize <= 0 || ysize <= 0 || length == 0) return Err();
    const FontHandle h = find_font(number, size16(xsize), size16(ysize), fg, bg);
    if (!h) return Err();
    Err e = font_paint_transformed(string, flags & ~0x7C0, millipoints(base.x), millipoints(base.y), matrix,
                                   static_cast<int32_t>(length));
    font_delete(h).ignore();
    return e;
  }

  // An OS unit is 256 Draw units and 400 millipoints, so a point of 640 units gives 1000.
  static int32_t millipoints(double draw_units) { return draw_trunc_i32(draw_units * 400.0 / 256.0); }
  // 16.16 fixed point: 1.5 becomes 98304.
  static int32_t fixed(double v) { return draw_trunc_i32(v * 65536.0); }

  // Device point of a Draw point of the file.
  // Far beyond any surface, points are pulled in: the rasterizer's fixed
  // point must not overflow, and what lies out there is never seen.
  Point device(double x, double y) const {
    const Point p = apply(t_, x, y);
    constexpr double kFar = 1 << 23;
    return {std::clamp(to_.x(p.x), -kFar, kFar), std::clamp(to_.y(p.y), -kFar, kFar)};
  }

  // Both points are device points. The direction from `toward` to `at` points out of the line,
  // which is the way a cap extends.
  struct OpenEnd {
    Point at, toward;  // the end point and the neighbour it leaves toward
  };

  // The fill is painted before the outline, so the line lies over the edge of the filled area. A
  // path with nothing to draw, or an output without a device, is no error.
  Err path(const DrawObject& o) {
    const uint8_t* p = at(o, 0);
    uint32_t fill = get_le32(p + draw::kPathFill), outline = get_le32(p + draw::kPathOutline);
    if (fill == draw::kNoColour && outline == draw::kNoColour) return Err();
    fill = map(fill);
    outline = map(outline);
    const uint32_t style = get_le32(p + draw::kPathStyle);
    DevicePath dp;
    std::vector<OpenEnd> starts, ends;
    if (!trace(p, o.size, &dp, &starts, &ends)) return Err();
    DeviceContext* d = graphics_device_with_rop();
    if (!d) return Err();
    const bool outline_mode = (t_.flags & kDrawOutlineMode) != 0;
    const uint32_t current = graphics().fg_colour & 0xFFFFFF;
    // The colour is tested again after mapping, so a colour that maps to no colour is not painted
    // either.
    if (fill != draw::kNoColour) d->fill_path(dp, (style & draw::kStyleEvenOdd) != 0, outline_mode ? current : device_colour(fill));
    if (outline != draw::kNoColour) stroke(d, p, o.size, style, dp, starts, ends, outline_mode ? current : device_colour(outline));
    return Err();
  }

  // The path's elements as a device path; the open ends of its subpaths
  // for the caps.  False when it has no element to draw.
  bool trace(const uint8_t* p, uint32_t size, DevicePath* dp, std::vector<OpenEnd>* starts,
             std::vector<OpenEnd>* ends) const {
    uint32_t offset = drawpath_first_element(p, size);
    if (offset == 0) return false;
    Point start{0, 0}, last{0, 0}, prev{0, 0};
    bool open = false, have_second = false;
    Point second{0, 0};
    // Records both ends of a subpath that was not closed. One whose points all coincide has no
    // direction and gets no caps.
    auto finish_open = [&]() {
      if (open && have_second) {
        starts->push_back({start, second});
        ends->push_back({last, prev});
      }
      open = false;
      have_second = false;
    };
    DrawPathElement e;
    // An element that cannot be read ends the loop like the end tag does, and what was traced up
    // to there is still drawn.
    while (drawpath_element_at(p, size, offset, &e) && e.tag != draw::kTagEnd) {
      // The points follow the four-byte tag, eight bytes each: x, then y.
      const uint8_t* q = p + offset + 4;
      auto pt = [&](int i) { return device(get_le32s(q + 8 * i), get_le32s(q + 8 * i + 4)); };
      switch (e.tag) {
        case draw::kTagMove:
        case draw::kTagMoveInternal:
        case draw::kTagGap: {
          const Point a = pt(0);
          // Must run before start and last are overwritten, as it records the ends of the subpath
          // before this move.
          finish_open();
          dp->move_to(a.x, a.y);
          if (e.tag != draw::kTagGap) start = a;
          else start = a;
          last = a;
          open = true;
          break;
        }
        case draw::kTagLine: {
          const Point a = pt(0);
          dp->line_to(a.x, a.y);
          // A line of no length gives no direction, so the start cap waits for the first point
          // that differs.
          if (!have_second && (a.x != last.x || a.y != last.y)) {
            second = a;
            have_second = true;
          }
          // Moves on only when the point does. For (0,0), (10,0), (10,0) prev stays at (0,0), and
          // the end cap still points along the line.
          if (a.x != last.x || a.y != last.y) prev = last;
          last = a;
          break;
        }
        case draw::kTagBezier: {
          const Point a = pt(0), b = pt(1), c = pt(2);
          dp->curve_to(a.x, a.y, b.x, b.y, c.x, c.y);
          if (!have_second) {
            // The curve leaves its start toward the first control point that differs from it; a
            // control point lying on the start is passed over for the next.
            second = (a.x != last.x || a.y != last.y) ? a : (b.x != last.x || b.y != last.y) ? b : c;
            have_second = true;
          }
          // The same from the other end: the last point that differs from the curve's end gives
          // the direction of arrival.
          prev = (b.x != c.x || b.y != c.y) ? b : (a.x != c.x || a.y != c.y) ? a : last;
          last = c;
          break;
        }
        // A closed subpath has no ends, so clearing `open` keeps finish_open from giving it caps.
        // Drawing goes on from the start point.
        case draw::kTagCloseLine:
          dp->line_to(start.x, start.y);
          dp->close();
          open = false;
          have_second = false;
          last = start;
          break;
        default: break;  // 1 skips, 4 closes with a gap: nothing to draw
      }
      offset += e.length;
    }
    finish_open();
    return !dp->empty();
  }

  void stroke(DeviceContext* d, const uint8_t* p, uint32_t size, uint32_t style, const DevicePath& dp,
              const std::vector<OpenEnd>& starts, const std::vector<OpenEnd>& ends, uint32_t colour) const {
    // Widths and dashes follow the transformation's scale and the output's:
    // the caller's factor when it gives one (borders, so that a stretched
    // edge keeps its corners' widths, as when appended to a file); else the
    // smaller of the two scales when the axes are kept, or the root of the
    // area's scale.
    const double factor = (t_.flags & kDrawWidthsByFactor) ? std::fabs(t_.line_width_factor)
                          : std::fabs(t_.b) < 1e-5 && std::fabs(t_.c) < 1e-5
                              ? std::min(std::fabs(t_.a), std::fabs(t_.d))
                              : std::sqrt(std::fabs(det_));
    // Turned by any angle at double size, the matrix has a determinant of 4 and the factor is 2.
    // With the axes kept and scales of 3 and 2, the factor is also 2, the smaller one.
    const double scale = factor * std::fabs(to_.scale());
    const double width = get_le32s(p + draw::kPathWidth) * scale;
    PathPen pen;
    // A line narrower than a pixel is raised to 1 so that it does not fade away; a width of 0
    // stays 0, the device's thinnest line.
    pen.width = width >= 1 ? std::min(width, 16384.0) : (width > 0 ? 1 : 0);  // wider covers any surface
    const uint32_t join = style & draw::kStyleJoinMask;
    pen.join = join == 1 ? PathPen::kJoinRound : join == 2 ? PathPen::kJoinBevel : PathPen::kJoinMitre;
    pen.mitre_limit = 11.0;
    const uint32_t end_cap = (style >> draw::kStyleEndCapShift) & 3, start_cap = (style >> draw::kStyleStartCapShift) & 3;
    // The pen has one cap for both ends and no triangle. Where that is not enough it is given butt
    // ends, and the caps are filled as shapes further down.
    const bool one_cap = end_cap == start_cap && end_cap != 3;
    pen.cap = !one_cap ? PathPen::kCapButt : end_cap == 1 ? PathPen::kCapRound : end_cap == 2 ? PathPen::kCapSquare : PathPen::kCapButt;
    std::vector<double> dashes;
    if ((style & draw::kStyleDashed) && size >= draw::kPathDashCount + 4) {
      const uint32_t count = get_le32(p + draw::kPathDashCount);
      // Counted in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and pass the
      // test. The lengths start at byte 48 and must all lie within the object.
      if (uint64_t{count} * 4 + 48 <= size && count > 0) {
        double period = 0;
        // Takes at most 64 lengths; the period is the sum of those taken.
        for (uint32_t i = 0; i < count && i < 64; ++i) {
          dashes.push_back(std::fabs(get_le32s(p + 48 + 4 * i) * scale));
          period += dashes.back();
        }
        // A pattern finer than the pixels, or one that would cut the line
        // into more pieces than anyone could see, draws the line whole.
        if (period >= 1 && path_length(dp) / period < 100000) {
          // The pen only points into `dashes`, which is why the vector is declared outside this
          // block: it must last until stroke_path has run.
          pen.dashes = dashes.data();
          pen.dash_count = static_cast<int>(dashes.size());
          // In a dashed path the pattern's offset stands where the elements of an undashed one
          // begin.
          pen.dash_offset = std::fabs(get_le32s(p + draw::kPathElements) * scale);
        }
      }
    }
    d->stroke_path(dp, pen, colour);
    if (one_cap) return;
    // Caps that differ at the two ends, and triangles, are drawn as shapes
    // on a butt-ended line.
    const double w = pen.width > 0 ? pen.width : 1;
    const double tw = ((style >> draw::kStyleTriangleWidthShift) & 0xFF) / 16.0 * w;
    const double tl = ((style >> draw::kStyleTriangleLengthShift) & 0xFF) / 16.0 * w;
    DevicePath caps;
    for (const OpenEnd& e : starts) cap_shape(&caps, e, start_cap, w / 2, tw, tl);
    for (const OpenEnd& e : ends) cap_shape(&caps, e, end_cap, w / 2, tw, tl);
    if (!caps.empty()) d->fill_path(caps, false, colour);
  }

  // The length of a path in pixels, curves by their control polygons.
  static double path_length(const DevicePath& dp) {
    // A move changes the position without adding length. A close adds nothing, because trace has
    // already put in the line back to the start.
    double total = 0, x = 0, y = 0;
    size_t at = 0;
    for (uint8_t op : dp.ops) {
      const int points = op == DevicePath::kCurve ? 3 : op == DevicePath::kClose ? 0 : 1;
      for (int i = 0; i < points && at + 1 < dp.points.size(); ++i, at += 2) {
        if (op != DevicePath::kMove) total += std::hypot(dp.points[at] - x, dp.points[at + 1] - y);
        x = dp.points[at];
        y = dp.points[at + 1];
      }
    }
    return total;
  }

  // (dx, dy) is the unit vector out of the line and (nx, ny) the one across it. For a line from
  // (0,0) to (100,0) with half = 2, the square cap has the corners (100,2), (102,2), (102,-2) and
  // (100,-2).
  static void cap_shape(DevicePath* out, const OpenEnd& e, uint32_t cap, double half, double tw, double tl) {
    double dx = e.at.x - e.toward.x, dy = e.at.y - e.toward.y;
    const double len = std::hypot(dx, dy);
    if (len == 0) return;
    dx /= len;
    dy /= len;
    const double nx = -dy, ny = dx;
    const Point a = e.at;
    switch (cap) {
      case 1: {  // round: a circle of the line's width
        // The distance of the control points at which four Bezier curves come close to a circle:
        // 5.523 for a radius of 10.
        const double k = 0.5523 * half;
        out->move_to(a.x + half, a.y);
        out->curve_to(a.x + half, a.y + k, a.x + k, a.y + half, a.x, a.y + half);
        out->curve_to(a.x - k, a.y + half, a.x - half, a.y + k, a.x - half, a.y);
        out->curve_to(a.x - half, a.y - k, a.x - k, a.y - half, a.x, a.y - half);
        out->curve_to(a.x + k, a.y - half, a.x + half, a.y - k, a.x + half, a.y);
        out->close();
        break;
      }
      case 2:  // square: half the width beyond the end
        out->move_to(a.x + nx * half, a.y + ny * half);
        out->line_to(a.x + nx * half + dx * half, a.y + ny * half + dy * half);
        out->line_to(a.x - nx * half + dx * half, a.y - ny * half + dy * half);
        out->line_to(a.x - nx * half, a.y - ny * half);
        out->close();
        break;
      case 3:  // triangle: `tw` each side of the line, `tl` long
        if (tw <= 0 && tl <= 0) return;
        out->move_to(a.x + nx * tw, a.y + ny * tw);
        out->line_to(a.x + dx * tl, a.y + dy * tl);
        out->line_to(a.x - nx * tw, a.y - ny * tw);
        out->close();
        break;
      default: break;
    }
  }

  // Scales the sprite to fill the object's box, whatever its own size in pixels. An error from
  // reading the sprite ends the walk.
  Err sprite(const DrawObject& o) {
    if (t_.flags & kDrawOutlineMode) return sprite_plot_mask_stub();
    SpriteRef ref;
    ref.sprite = at(o, draw::kSpriteData);
    ref.room = o.size - draw::kSpriteData;
    SpriteSize px;
    QB_TRY(sprite_read_size(ref, &px));
    const DrawBox box = draw_get_box(at(o, draw::kBox));
    const double bw = double(box.x1) - box.x0, bh = double(box.y1) - box.y0;
    if (bw <= 0 || bh <= 0) return Err();
    const SpriteRef checked = ref;
    const uint8_t* s = nullptr;
    size_t room = 0;
    SpriteInfo info;
    QB_TRY(sprite_find_checked(checked, &s, &room, &info));
    // The size in Draw units: pixels shifted by the eigen factor are OS units, and 8 more bits
    // make Draw units. 100 pixels at xeig 1 give 200 OS units, or 51200. The shifts are done in 64
    // bits for room.
    const double natural_w = double(int64_t{info.width} << info.xeig << 8);
    const double natural_h = double(int64_t{info.height} << info.yeig << 8);
    if (draw_keeps_axes(t_)) {
      const Point corner = apply(t_, box.x0, box.y0);
      // Two multipliers, then two divisors: the size wanted over the natural size, for x and y.
      const int32_t scale[4] = {draw_trunc_i32(t_.a * bw), draw_trunc_i32(t_.d * bh),
                                draw_trunc_i32(natural_w), draw_trunc_i32(natural_h)};
      // The plot position is in OS units, hence the division by 256.
      return sprite_plot_scaled(ref, kSpritePlotMasked, draw_trunc_i32(corner.x / 256),
                                draw_trunc_i32(corner.y / 256), scale);
    }
    if (t_.flags & kDrawNoRotatedSprites) return Err();
    // The sprite's natural size fills its box, then the transformation.
    const double sx = bw / natural_w, sy = bh / natural_h;
    // The box scale is applied before the transformation, so sx goes with a and b, and sy with c
    // and d. The last two entries are the box's lower corner transformed, which puts the sprite's
    // origin there.
    const int32_t m[6] = {fixed(t_.a * sx), fixed(t_.b * sx), fixed(t_.c * sy), fixed(t_.d * sy),
                          draw_trunc_i32(t_.a * box.x0 + t_.c * box.y0 + t_.e),
                          draw_trunc_i32(t_.b * box.x0 + t_.d * box.y0 + t_.f)};
    return sprite_plot_matrix(ref, kSpritePlotMasked, m);
  }

  Err transformed_sprite(const DrawObject& o) {
    if (t_.flags & kDrawOutlineMode) return sprite_plot_mask_stub();
    int32_t m[6];
    for (int i = 0; i < 6; ++i) m[i] = get_le32s(at(o, draw::kTSpriteMatrix + 4 * i));
    draw_matrix_compose(m, t_);
    // Tested on the combined matrix, so a sprite whose own turn is undone by the transformation is
    // still drawn.
    if ((t_.flags & kDrawNoRotatedSprites) && (m[1] != 0 || m[2] != 0)) return Err();
    SpriteRef ref;
    ref.sprite = at(o, draw::kTSpriteData);
    ref.room = o.size - draw::kTSpriteData;
    return sprite_plot_matrix(ref, kSpritePlotMasked, m);
  }

  const uint8_t* file_;
  const DrawTransform& t_;
  DeviceAffine to_;
  double det_ = 1;
  bool grey_ = false;
};

}  // namespace

// All four corners are needed: under a rotation, two opposite corners alone would not bound the
// result.
DrawBox draw_box_through(const DrawBox& box, const DrawTransform& t) {
  DrawBox out = DrawBox::empty_union();
  for (int32_t x : {box.x0, box.x1})
    for (int32_t y : {box.y0, box.y1}) {
      int32_t px = x, py = y;
      draw_transform_point(&px, &py, t);
      out.add_point(px, py);
    }
  return out;
}

bool draw_box_overlap(const DrawBox& a, const DrawBox& b) {
  return !(b.x1 < a.x0 || a.y0 > b.y1 || b.x0 > a.x1 || b.y0 > a.y1);
}

// Takes the box back to file units, so that walk can compare it with the boxes stored in the
// objects without transforming each one.
DrawBox draw_clip_through_inverse(const int32_t clip_os[4], const DrawTransform& t) {
  const double det = t.a * t.d - t.b * t.c;
  // A flattening transformation cannot be undone; the whole plane means that no object is passed
  // over.
  if (det == 0 || !std::isfinite(det)) return {kMin, kMin, kMax, kMax};
  const double xs[2] = {clip_os[0] * 256.0, clip_os[2] * 256.0}, ys[2] = {clip_os[1] * 256.0, clip_os[3] * 256.0};
  DrawBox box = DrawBox::empty_union();
  for (double X : xs)
    for (double Y : ys) {
      // Solves the transformation for the file point. With a = d = 2 and no other terms, a clip
      // edge at 100 OS units is 25600 Draw units and comes back as 12800.
      const double x = (t.d * (X - t.e) - t.c * (Y - t.f)) / det;
      const double y = (t.a * (Y - t.f) - t.b * (X - t.e)) / det;
      // Rounded outward, so that an object just touching the clip's edge is not lost.
      box.add({draw_trunc_i32(std::floor(x)), draw_trunc_i32(std::floor(y)), draw_trunc_i32(std::ceil(x)),
               draw_trunc_i32(std::ceil(y))});
    }
  return box;
}

// Starts a drawing: fonts, fallback marks and clip of the one before are forgotten. A null or too
// short file leaves the font table empty.
void draw_render_prepare(const uint8_t* file, uint32_t size) {
  RendererState& s = state();
  s.fonts = DrawFontNames();
  std::fill(std::begin(s.fallback), std::end(s.fallback), false);
  if (file && size >= draw::kHeaderSize) drawfile_read_font_table(file, draw::kHeaderSize, size, &s.fonts);
  s.clip = {kMin, kMin, kMax, kMax};
}

// Replaces the clip rather than narrowing it, and must follow prepare, which would open it again.
void draw_render_set_clip(const DrawBox& box) { state().clip = box; }

Err draw_render_objects(const uint8_t* file, uint32_t size, uint32_t start, uint32_t end, const DrawTransform& t) {
  if (!file || size < draw::kHeaderSize) return Err();
  if (start < draw::kHeaderSize) start = draw::kHeaderSize;
  // With a size of 1000, a start and end of 0 become 40 and 1000. A start beyond the size leaves
  // an empty range, and nothing is drawn.
  if (end < start || end > size) end = size;
  Walker w(file, size, t);
  return w.walk(start, end);
}

// Nothing needs releasing: fonts are deleted after each text, and the state stays until the next
// prepare.
void draw_render_finish() {}

Err draw_render(const uint8_t* file, uint32_t size, uint32_t start, uint32_t end, const DrawTransform& t,
                const int32_t* clip_os) {
  draw_render_prepare(file, size);
  if (clip_os) draw_render_set_clip(draw_clip_through_inverse(clip_os, t));
  if (start == 0 && end == 0) end = size;
  Err e = draw_render_objects(file, size, start, end, t);
  draw_render_finish();
  return e;
}

bool draw_render_picture(const uint8_t* file, uint32_t size, const DrawTransform& t, const int32_t* clip_os,
                         Err* error) {
  // On a refusal *error is left untouched, so callers should read it only after an answer of true,
  // which by itself does not mean that the drawing succeeded.
  if (!drawcheck_gate(file, size)) return false;
  *error = draw_render(file, size, 0, 0, t, clip_os);
  return true;
}
