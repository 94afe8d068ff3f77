/*
 * Turns shapes given in doubles into Draw path objects appended to a DrawBuffer, which is the only
 * state the functions share. Coordinates are tested for finiteness while still doubles, `unit`
 * truncates them as each element is written, and `whole` takes back a failed run of writes in one
 * go. Open, circular and pie outlines all get their curves from `arc_elements`, which asks
 * `next_angle` for one step at a time. An open path needs its calls in order: drawpath_line, then
 * segments or arcs, then drawpath_end_line with the offset the first call gave.
 */
#include "render/drawfiles/draw_shapes.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "host/base/bytes.h"

namespace {

// The angles the arcs work with, to the precision the charts were made with.
constexpr double kQuarterTurn = 1.570796325;
// Slightly more than four times kQuarterTurn (6.2831853), so a full circle relies on next_angle
// taking a near end at once.
constexpr double kFullTurn = 6.28318531;
constexpr double kPi = 3.14159265;
constexpr double kLeastStep = 0.007853981625;  // pi/400

bool finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

int32_t unit(double v) { return draw_trunc_i32(v); }

Err move(DrawBuffer* b, double x, double y) { return drawfile_path_move(b, unit(x), unit(y)); }
Err line(DrawBuffer* b, double x, double y) { return drawfile_path_line(b, unit(x), unit(y)); }

Err start_path(DrawBuffer* b, uint32_t* path, uint32_t fill, uint32_t outline) {
  return drawfile_start_path(b, path, fill, outline, 0, kDrawShapeStyle);
}

// Runs `write`; on failure the buffer goes back to where it was, so that no
// half-written object is left.
template <class Write>
Err whole(DrawBuffer* b, Write&& write) {
  // Only `used` is saved, so calls may nest: an inner failure goes back to the inner start, and
  // the outer call then goes back to its own.
  const uint32_t used = b->used;
  Err e = write();
  if (e) b->used = used;
  return e;
}

uint32_t shade(uint32_t colour, double factor) {
  // Without this test kDrawNoColour would be shaded like a colour: at 0.8 each 255 becomes 204,
  // giving the visible grey 0xCCCCCC00.
  if (colour == kDrawNoColour) return colour;
  uint32_t out = 0;
  for (int shift = 8; shift <= 24; shift += 8) {
    const double v = static_cast<double>((colour >> shift) & 0xFF) * factor;
    // The limit comes before the shift, or a bright channel would spill into the next: 240 * 1.2 =
    // 288 is held at 255.
    out |= static_cast<uint32_t>(v > 255 ? 255 : static_cast<int>(v)) << shift;
  }
  return out;
}

// A closed four-point path.
Err four_points(DrawBuffer* b, const double (&x)[4], const double (&y)[4], uint32_t fill, uint32_t outline) {
  uint32_t path;
  QB_TRY(start_path(b, &path, fill, outline));
  QB_TRY(move(b, x[0], y[0]));
  for (int i = 1; i < 4; ++i) QB_TRY(line(b, x[i], y[i]));
  return drawfile_close_path_object(b, path);
}

// The next angle of an arc from `theta`, going in direction `dir` (+1 or -1)
// toward `end`: a quarter turn at most, the end taken when it is within the
// least step, and never across 0 or -pi.
double next_angle(double theta, double end, double dir) {
  // Carries the sign of `dir`, so that adding it looks ahead in the direction of travel.
  const double eps = dir * kLeastStep;
  double next = theta + dir * kQuarterTurn;
  // In a full circle the fourth step from 4.712388975 reaches 6.2831853; with the least step added
  // that passes 6.28318531, so the end itself is taken and no fifth step of 0.00000001 follows.
  if (dir > 0 ? next + eps > end : next + eps < end) next = end;
  if (dir > 0) {
    // The cuts come after the end is chosen, so they also shorten a last step: from -0.5 toward
    // 0.5 the arc stops at 0 first. The strict test on `theta` lets an arc already standing on 0
    // move on.
    if (theta < 0 && next + eps > 0) next = 0;
    if (theta < -kPi && next + eps > -kPi) next = -kPi;
  } else {
    if (next + eps < 0 && theta > 0) next = 0;
    if (next + eps < -kPi && theta > -kPi) next = -kPi;
  }
  return next;
}

Err arc_elements(DrawBuffer* b, double cx, double cy, double dir, double start, double end, double rx, double ry) {
  // Keeps the direction while shortening: from 0 toward 10 anticlockwise, the end becomes
  // 6.28318531.
  if (dir * (end - start) > kFullTurn + kLeastStep) end = start + dir * kFullTurn;
  const double eps = dir * kLeastStep;
  double theta = start;
  // Angles are not wrapped. An end that lies behind the start for this direction, or equals it,
  // writes no element and still succeeds.
  while (dir > 0 ? theta < end : theta > end) {
    const double next = next_angle(theta, end, dir);
    if (next == theta) break;  // a quarter turn lost in rounding: no step moves on
    const double ex = rx * std::cos(next), ey = ry * std::sin(next);
    // Besides choosing curve or line, this keeps `h` at about pi/800 or more, so the division by
    // sin(h) below stays well away from 0/0.
    if (dir > 0 ? theta + eps <= next : theta + eps >= next) {
      const double h = std::fabs(next - theta) / 2;
      // For a quarter turn h is 0.7854, which gives k = 1.17157 / 2.12132 = 0.5523.
      const double k = (4 - 4 * std::cos(h)) / (3 * std::sin(h));
      // The sign turns both tangents round for a clockwise arc. With radius 1000 about the origin,
      // a quarter turn from 0 has control points near (1000, 552.3) and (552.3, 1000) before
      // truncation.
      const double dk = dir * k;
      QB_TRY(drawfile_path_bezier(b, unit(cx + rx * std::cos(theta) - dk * rx * std::sin(theta)),
                                  unit(cy + ry * std::sin(theta) + dk * ry * std::cos(theta)),
                                  unit(cx + ex + dk * rx * std::sin(next)), unit(cy + ey - dk * ry * std::cos(next)),
                                  unit(cx + ex), unit(cy + ey)));
    } else {
      QB_TRY(line(b, cx + ex, cy + ey));
    }
    // `next` is `end` exactly on the last step, not a sum close to it, and this is what stops the
    // loop there.
    theta = next;
  }
  return Err();
}

// Ends the open path at `path` with a side of depth `depth` on the edge
// from (x0, y0) to (x1, y1).
Err quad(DrawBuffer* b, uint32_t path, double x0, double y0, double x1, double y1, double depth) {
  QB_TRY(move(b, x0, y0));
  QB_TRY(line(b, x1, y1));
  QB_TRY(line(b, x1, y1 + depth));
  QB_TRY(line(b, x0, y0 + depth));
  return drawfile_close_path_object(b, path);
}

// Half the side of the square whose area is that of a circle of radius r.
double square_half_side(double r) { return std::trunc(std::sqrt(r * r * kPi) / 2); }

}  // namespace

uint32_t drawpath_lighter(uint32_t colour) { return shade(colour, 1.2); }
uint32_t drawpath_darker(uint32_t colour) { return shade(colour, 0.8); }

Err drawpath_rect(DrawBuffer* buffer, double x0, double y0, double x1, double y1, uint32_t fill, uint32_t outline) {
  if (!finite({x0, y0, x1, y1})) return Err();
  return whole(buffer, [&] { return four_points(buffer, {x0, x1, x1, x0}, {y0, y0, y1, y1}, fill, outline); });
}

Err drawpath_line(DrawBuffer* buffer, uint32_t* path_out, double x0, double y0, double x1, double y1,
                  uint32_t outline) {
  return whole(buffer, [&] {
    // The inner segment call undoes only its own elements on failure; the enclosing `whole` is
    // what removes the path header as well.
    QB_TRY(start_path(buffer, path_out, kDrawNoColour, outline));
    return drawpath_segment(buffer, x0, y0, x1, y1);
  });
}

Err drawpath_segment(DrawBuffer* buffer, double x0, double y0, double x1, double y1) {
  if (!finite({x0, y0, x1, y1})) return Err();
  return whole(buffer, [&] {
    QB_TRY(move(buffer, x0, y0));
    return line(buffer, x1, y1);
  });
}

Err drawpath_end_line(DrawBuffer* buffer, uint32_t path) {
  if (path > buffer->used) return Err();  // not an open path of this buffer
  // The subtraction cannot wrap, since a `path` beyond `used` has returned above. At or below this
  // size there is only the header, so the object is dropped and the call succeeds.
  if (buffer->used - path <= draw::kPathElements) {
    buffer->used = path;
    return Err();
  }
  // A line whose opening pieces had no finite point, continued by an arc,
  // would start without a move, which no reader accepts: it goes whole, as
  // any shape of values that are not finite does.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer->data.bytes());
  uint32_t first = path + draw::kPathElements;
  // A dashed path holds two words and then its dash lengths ahead of the elements: a count of 2
  // moves `first` on by 16 bytes.
  if (get_le32(bytes + path + draw::kPathStyle) & draw::kStyleDashed)
    first += 8 + 4 * get_le32(bytes + path + draw::kPathDashCount);
  // The bound is tested first, so the tag word is read only when it lies within the used bytes.
  if (first + 4 > buffer->used || get_le32(bytes + first) != draw::kTagMove) {
    buffer->used = path;
    return Err();
  }
  return whole(buffer, [&] {
    QB_TRY(drawfile_path_end(buffer));
    return drawfile_end_object(buffer, path);
  });
}

// The curve starts at the path's current point, but its control points are worked out from
// `start`. The caller must already be at that point of the ellipse, or the first curve is bent.
Err drawpath_arc(DrawBuffer* buffer, double cx, double cy, int direction, double start, double end, double rx,
                 double ry) {
  if (!finite({cx, cy, start, end, rx, ry})) return Err();
  // The direction becomes exactly 1 or -1 because it multiplies the step: a 2 passed through would
  // double each quarter turn.
  return whole(buffer, [&] { return arc_elements(buffer, cx, cy, direction < 0 ? -1 : 1, start, end, rx, ry); });
}

Err drawpath_circle(DrawBuffer* buffer, double cx, double cy, double r, uint32_t fill, uint32_t outline) {
  if (!finite({cx, cy, r})) return Err();
  return whole(buffer, [&] {
    uint32_t path;
    QB_TRY(start_path(buffer, &path, fill, outline));
    // This is the point at angle 0, where the arc below expects the path to be.
    QB_TRY(move(buffer, cx + r, cy));
    QB_TRY(arc_elements(buffer, cx, cy, 1, 0, kFullTurn, r, r));
    return drawfile_close_path_object(buffer, path);
  });
}

Err drawpath_marker_square(DrawBuffer* buffer, double cx, double cy, double r, uint32_t fill, uint32_t outline) {
  if (!finite({cx, cy, r})) return Err();
  // With r = 100 the area is 31415.9, its root 177.2, and the half side 88.6 becomes 88.
  const double h = square_half_side(r);
  // drawpath_rect tests the corners again, which catches a finite radius whose square overflows to
  // infinity: no shape is written.
  return drawpath_rect(buffer, cx - h, cy - h, cx + h, cy + h, fill, outline);
}

Err drawpath_marker_plus(DrawBuffer* buffer, double cx, double cy, double r, uint32_t, uint32_t outline) {
  if (!finite({cx, cy, r})) return Err();
  const double h = square_half_side(r);
  return whole(buffer, [&] {
    uint32_t path;
    QB_TRY(start_path(buffer, &path, kDrawNoColour, outline));
    QB_TRY(move(buffer, cx, cy - h));
    QB_TRY(line(buffer, cx, cy + h));
    // A second move keeps the strokes apart; a line here would join the top of the upright to the
    // left end of the bar.
    QB_TRY(move(buffer, cx - h, cy));
    QB_TRY(line(buffer, cx + h, cy));
    return drawfile_close_path_object(buffer, path);
  });
}

Err drawpath_marker_triangle(DrawBuffer* buffer, double cx, double cy, double r, uint32_t fill, uint32_t outline) {
  if (!finite({cx, cy, r})) return Err();
  // An equilateral triangle of side a has area a * a * sin(60 degrees) / 2; setting that to the
  // circle's area gives a. For r = 100, a is 269.4 and s 134.7, so `outer` is 155 and `inner` 77.
  const double s = std::sqrt(r * r * 6.2831853 / std::sin(1.04719755)) / 2;  // half the side
  const double outer = std::trunc(s / std::cos(0.523598775));
  const double inner = std::trunc(s * std::tan(0.523598775));
  return whole(buffer, [&] {
    uint32_t path;
    QB_TRY(start_path(buffer, &path, fill, outline));
    QB_TRY(move(buffer, cx, cy + outer));
    QB_TRY(line(buffer, cx - s, cy - inner));
    QB_TRY(line(buffer, cx + s, cy - inner));
    return drawfile_close_path_object(buffer, path);
  });
}

Err drawpath_pie(DrawBuffer* buffer, double cx, double cy, double r, double start, double end, uint32_t fill,
                 uint32_t outline) {
  if (!finite({cx, cy, r, start, end})) return Err();
  return whole(buffer, [&] {
    uint32_t path;
    QB_TRY(start_path(buffer, &path, fill, outline));
    QB_TRY(move(buffer, cx, cy));
    QB_TRY(line(buffer, cx + r * std::cos(start), cy + r * std::sin(start)));
    // `end` must be greater than `start`: otherwise no arc is written and the slice shrinks to a
    // line out to the rim and back.
    QB_TRY(arc_elements(buffer, cx, cy, 1, start, end, r, r));
    QB_TRY(line(buffer, cx, cy));
    return drawfile_close_path_object(buffer, path);
  });
}

Err drawpath_quad(DrawBuffer* buffer, uint32_t path, double x0, double y0, double x1, double y1, double depth) {
  if (path > buffer->used) return Err();  // not an open path of this buffer
  if (!finite({x0, y0, x1, y1, depth})) {
    buffer->used = path;  // no shape: the path it was to end goes too
    return Err();
  }
  // If memory runs out the caller's path stays open at its old length, unlike the case above,
  // where it is removed.
  return whole(buffer, [&] { return quad(buffer, path, x0, y0, x1, y1, depth); });
}

Err drawpath_parallelogram(DrawBuffer* buffer, double x0, double y0, double x1, double y1, double dx, double dy,
                           uint32_t fill, uint32_t outline) {
  if (!finite({x0, y0, x1, y1, dx, dy})) return Err();
  return whole(buffer, [&] {
    // The shifted edge is walked backwards, from the second point to the first, so that the
    // outline does not cross itself.
    return four_points(buffer, {x0, x1, x1 + dx, x0 + dx}, {y0, y1, y1 + dy, y0 + dy}, fill, outline);
  });
}

Err drawpath_bar3d(DrawBuffer* buffer, double x0, double y0, double x1, double y1, double dx, double dy,
                   uint32_t colour, uint32_t outline) {
  if (!finite({x0, y0, x1, y1, dx, dy})) return Err();
  // The faces are hung on x1 and y1, so these must be the right and top edges. A box given from 10
  // to 0 with dx = 4 has its side from 10 to 14, not from 0 to 4.
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  return whole(buffer, [&] {
    uint32_t group;
    QB_TRY(drawfile_start_group(buffer, &group));
    QB_TRY(
        four_points(buffer, {x0, x1, x1 + dx, x0 + dx}, {y1, y1, y1 + dy, y1 + dy}, drawpath_lighter(colour), outline));
    QB_TRY(
        four_points(buffer, {x1, x1, x1 + dx, x1 + dx}, {y1, y0, y0 + dy, y1 + dy}, drawpath_darker(colour), outline));
    // Draw paints objects in the order they are stored, so the front goes last and lies over the
    // other two faces.
    QB_TRY(four_points(buffer, {x0, x1, x1, x0}, {y0, y0, y1, y1}, colour, outline));
    return drawfile_end_object(buffer, group);
  });
}

Err drawpath_pie3d(DrawBuffer* buffer, double cx, double cy, double rx, double ry, double depth, double start,
                   double end, uint32_t colour, uint32_t outline) {
  if (!finite({cx, cy, rx, ry, depth, start, end})) return Err();
  const double x1 = rx * std::cos(start), y1 = ry * std::sin(start);
  const double x2 = rx * std::cos(end), y2 = ry * std::sin(end);
  const double top = cy + depth;
  const uint32_t side = drawpath_darker(colour);
  return whole(buffer, [&] {
    uint32_t group, path;
    QB_TRY(drawfile_start_group(buffer, &group));

    // The radial side that faces the viewer.
    QB_TRY(start_path(buffer, &path, side, outline));
    // The lower rim point decides: for a slice from 0 to 1 the start edge is lower and is drawn;
    // from 2 to 4 it is the end edge.
    if (y2 >= y1)
      QB_TRY(quad(buffer, path, cx, cy, cx + x1, cy + y1, depth));
    else
      QB_TRY(quad(buffer, path, cx + x2, cy + y2, cx, cy, depth));

    // The front band: the rim between -pi and 0 is the near side.
    const double band_end = end <= 0 ? end : 0;
    // The band is the overlap of the slice with -pi to 0: from -4 to -1 it runs from -3.14159265
    // to -1, and from 0.5 to 2 it is empty. Angles are not wrapped, so a slice from 4 to 5 gets no
    // band; callers must give the near side as negative angles.
    const double band_start = start >= -kPi ? start : -kPi;
    if (band_end > band_start) {
      const double sx = start >= -kPi ? x1 : -rx, sy = start >= -kPi ? y1 : 0;
      const double ex = end <= 0 ? x2 : rx, ey = end <= 0 ? y2 : 0;
      QB_TRY(start_path(buffer, &path, side, outline));
      QB_TRY(move(buffer, cx + sx, cy + sy));
      QB_TRY(line(buffer, cx + sx, top + sy));
      // One loop: up at the start, along the raised rim, down at the end, and back clockwise along
      // the lower rim.
      QB_TRY(arc_elements(buffer, cx, top, 1, band_start, band_end, rx, ry));
      QB_TRY(line(buffer, cx + ex, cy + ey));
      QB_TRY(arc_elements(buffer, cx, cy, -1, band_end, band_start, rx, ry));
      QB_TRY(drawfile_close_path_object(buffer, path));
    }

    // The top face.
    QB_TRY(start_path(buffer, &path, colour, outline));
    QB_TRY(move(buffer, cx, top));
    QB_TRY(line(buffer, cx + x1, top + y1));
    QB_TRY(arc_elements(buffer, cx, top, 1, start, end, rx, ry));
    QB_TRY(line(buffer, cx, top));
    QB_TRY(drawfile_close_path_object(buffer, path));
    return drawfile_end_object(buffer, group);
  });
}
