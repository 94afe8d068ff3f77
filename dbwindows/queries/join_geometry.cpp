/*
 * Works out where things lie in the join window and what is under a point. join_layout turns a
 * join's two tables into end points and a line box, which drawing and hit testing then share, so
 * it must run again after a box moves, changes size or scrolls. joinwin_hit_at finds the table or
 * join, and joinwin_table_hit the part of the box. The scroll and drag functions take such a part
 * code and return new values, which the caller has to store.
 */
#include "dbwindows/queries/join_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

constexpr int32_t kBend = 56;

int32_t centre_x(const QueryTable* t) { return t->box[0] / 2 + t->box[2] / 2; }

}  // namespace

int32_t join_row_y(const QueryTable* t, int32_t row) {
  const int64_t y = int64_t(t->box[3]) + t->scroll - 76 - 40 * int64_t(row);
  // For a box from y0 = -200 to y1 = -100 without scroll, row 2 would lie at -256 and is held at
  // -192, so the line to a row out of view still ends at the box. The lower bound is applied last
  // and wins in a very low box.
  const int64_t high = int64_t(t->box[3]) - 56, low = int64_t(t->box[1]) + 8;
  return int32_t(std::max(low, std::min(high, y)));
}

void join_layout(QueryJoin* j) {
  const QueryTable* a = j->a.table;
  const QueryTable* b = j->b.table;
  if (!a || !b) return;
  // The line starts at the table whose centre lies further left; with equal centres side A is the
  // start.
  j->reversed = centre_x(b) < centre_x(a) ? 1 : 0;
  const QueryJoinSide& s = j->reversed ? j->b : j->a;
  const QueryJoinSide& e = j->reversed ? j->a : j->b;
  j->ends[0] = s.table->box[2];
  j->ends[1] = join_row_y(s.table, s.field);
  j->ends[2] = e.table->box[0];
  j->ends[3] = join_row_y(e.table, e.field);
  // The bends can lie outside the ends and have to count: ends at 500 and 520 have bends at 556
  // and 464, so the line box runs from 456 to 564.
  const int32_t xs[4] = {j->ends[0], j->ends[0] + kBend, j->ends[2], j->ends[2] - kBend};
  j->line_box[0] = *std::min_element(xs, xs + 4) - 8;
  j->line_box[2] = *std::max_element(xs, xs + 4) + 8;
  j->line_box[1] = std::min(j->ends[1], j->ends[3]) - 8;
  j->line_box[3] = std::max(j->ends[1], j->ends[3]) + 40;
}

void join_layout_table(QueryModel* model, const QueryTable* table) {
  for (QueryJoin* j = model->joins; j; j = j->next)
    if (!table || j->a.table == table || j->b.table == table) join_layout(j);
}

void join_line_points(const QueryJoin* j, int32_t p[8]) {
  p[0] = j->ends[0];
  p[1] = j->ends[1];
  p[2] = j->ends[0] + kBend;
  p[3] = j->ends[1];
  p[4] = j->ends[2] - kBend;
  p[5] = j->ends[3];
  p[6] = j->ends[2];
  p[7] = j->ends[3];
}

bool joinwin_near_segment(int32_t x, int32_t y, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x < std::min(x0, x1) - 12 || x > std::max(x0, x1) + 12) return false;
  if (y < std::min(y0, y1) - 12 || y > std::max(y0, y1) + 12) return false;
  const double dx = double(x1) - x0, dy = double(y1) - y0;
  const double length = std::trunc(std::sqrt(dx * dx + dy * dy));
  if (length < 1) return true;
  // The cross product divided by the length is the distance from the line. For a segment from 0, 0
  // to 100, 0 a point at y = 11 gives 1100 / 100 = 11 and hits, while y = 12 misses.
  const double cross = std::fabs(dx * (double(y) - y0) - dy * (double(x) - x0));
  return cross / length < 12;
}

int32_t joinwin_table_hit(const QueryTable* t, int32_t x, int32_t y, bool adjust) {
  const int32_t x0 = t->box[0], y0 = t->box[1], x1 = t->box[2], y1 = t->box[3];
  int32_t ex = std::min(48, (x1 - x0 - 32) / 2);
  int32_t ey = std::min(48, (y1 - y0 - 32) / 2);
  // Well inside along one axis, the edge zone across it narrows to 8, so
  // that only the corners keep the wide zones.
  if (x - x0 >= 8 && x1 - x >= 8) ey = 8;
  // In a box of 200 x 200, a point 4 from the left and 30 from the bottom keeps ey at 48 and gets
  // ex = 8, so it hits left and bottom together: the corner.
  if (y - y0 >= 8 && y1 - y >= 8) ex = 8;
  int32_t code = 0;
  if (x < x0 + ex) code |= kJoinHitLeft;
  else if (x >= x1 - ex) code |= kJoinHitRight;
  if (y < y0 + ey) code |= kJoinHitBottom;
  else if (y >= y1 - ey) code |= kJoinHitTop;
  if (code) return code;
  if (y >= y1 - 56) return kJoinHitTitle;
  if (join_table_has_bar(t) && x >= x1 - 38) {
    if (y < y0 + 36) return adjust ? kJoinHitRowUp : kJoinHitRowDown;
    if (y >= y1 - 84) return adjust ? kJoinHitRowDown : kJoinHitRowUp;
    int32_t bottom = 0, top = 0;
    if (!joinwin_slider(t, 1, &bottom, &top)) return adjust ? kJoinHitPageDown : kJoinHitPageUp;
    if (y >= top) return adjust ? kJoinHitPageDown : kJoinHitPageUp;
    if (y >= bottom) return kJoinHitSlider;
    return adjust ? kJoinHitPageUp : kJoinHitPageDown;
  }
  // Space below the last row counts as the last row. A table without fields gives 0 too, so the
  // code alone does not prove that there is a field.
  const int64_t row = (int64_t(y1) + t->scroll - 56 - y) / 40;
  return int32_t(std::max<int64_t>(0, std::min<int64_t>(row, std::max(0, t->field_count - 1))));
}

void joinwin_hit_at(QueryModel* model, int32_t x, int32_t y, int buttons, JoinHit* hit) {
  *hit = JoinHit();
  const bool adjust = (buttons & 0x111) != 0;
  // Goes through the whole list without stopping: later boxes are drawn on top, so the last match
  // is the one the user sees.
  for (QueryTable* t = model->tables; t; t = t->next) {
    if (!join_table_visible(t) || x < t->box[0] || x >= t->box[2] || y < t->box[1] || y >= t->box[3]) continue;
    hit->table = t;
    hit->code = joinwin_table_hit(t, x, y, adjust);
  }
  if (hit->table) return;
  for (QueryJoin* j = model->joins; j; j = j->next) {
    if (!join_table_visible(j->a.table) || !join_table_visible(j->b.table)) continue;
    if (x < j->line_box[0] - 12 || x >= j->line_box[2] + 12 || y < j->line_box[1] - 12 || y >= j->line_box[3] + 12)
      continue;
    int32_t p[8];
    join_line_points(j, p);
    for (int s = 0; s < 3; ++s)
      if (joinwin_near_segment(x, y, p[2 * s], p[2 * s + 1], p[2 * s + 2], p[2 * s + 3])) {
        hit->join = j;
        return;
      }
  }
}

int32_t joinwin_pointer_shape(const JoinHit& hit, bool dragging) {
  if (!hit.table) return 27;
  if (hit.code >= 0 && hit.code <= 0xFFFF) return dragging ? 29 : 27;
  // The edge bits start at bit 17, so left and bottom together, 0x60000, give shape 3.
  if (hit.code & kJoinHitEdges) return (hit.code & kJoinHitEdges) >> 17;
  return 27;
}

bool joinwin_slider(const QueryTable* t, int32_t pixel, int32_t* bottom, int32_t* top) {
  // Over a table without rows to scroll there is nothing to divide by.
  const int64_t over = int64_t(t->natural_height) - 64;
  if (!join_table_has_bar(t) || over <= 0) return false;
  const int64_t track_top = int64_t(t->box[3]) - 92, track_bottom = int64_t(t->box[1]) + 44;
  const int64_t track = track_top - track_bottom;
  if (track <= 0) return false;
  const int64_t shown = std::min<int64_t>(over, std::max<int64_t>(0, join_box_height(t) - 64));
  // With a full height of 464 and a box height of 264, over is 400, shown 200 and track 128: the
  // slider is 64 long, and a scroll of 100 puts it 32 below the track's top.
  int64_t length = track * shown / over;
  int64_t offset = track * std::max(0, t->scroll) / over;
  if (pixel > 1) {
    length -= length % pixel;
    offset -= offset % pixel;
  }
  length = std::max<int64_t>(length, std::min<int64_t>(track, 8));
  int64_t hi = track_top - offset;
  int64_t lo = std::max(track_bottom, hi - length);
  *top = int32_t(hi);
  *bottom = int32_t(lo);
  return true;
}

int32_t joinwin_slider_to_scroll(const QueryTable* t, int32_t offset) {
  const int64_t over = int64_t(t->natural_height) - 64;
  const int64_t track = (int64_t(t->box[3]) - 92) - (int64_t(t->box[1]) + 44);
  if (over <= 0 || track <= 0) return t->scroll;
  // The reverse of the offset in joinwin_slider: for the same box, 32 units down the track give 32
  // * 400 / 128 = 100.
  const int64_t s = int64_t(offset) * over / track;
  return int32_t(std::max<int64_t>(0, std::min<int64_t>(s, joinwin_scroll_limit(t))));
}

int32_t joinwin_scroll_target(const QueryTable* t, int32_t code, int32_t pixel) {
  const int32_t page = join_box_height(t) - 64 - 2 * pixel;
  int64_t s = t->scroll;
  switch (code) {
    // Moves to a row boundary at least 8 units up: from 80 to 40, from 45 to 0.
    case kJoinHitRowUp: s -= 8; s -= s % 40; break;
    case kJoinHitRowDown: {
      // Lines up the lower edge of the view instead of the upper one. With a page of 196 and no
      // scroll, down is 244, cut to 240, and the new scroll is 44.
      const int64_t down = s + page + 48;
      s = down - down % 40 - page;
      break;
    }
    case kJoinHitPageUp: s -= page; break;
    case kJoinHitPageDown: s += page; break;
    default: break;
  }
  return int32_t(std::max<int64_t>(0, std::min<int64_t>(s, joinwin_scroll_limit(t))));
}

void joinwin_drag_box(const QueryTable* t, const int32_t start[4], int32_t code, int32_t dx, int32_t dy,
                      int32_t out[4]) {
  std::copy(start, start + 4, out);
  const bool title = code == kJoinHitTitle;
  const bool left = title || (code & kJoinHitLeft), right = title || (code & kJoinHitRight);
  const bool bottom = title || (code & kJoinHitBottom), top = title || (code & kJoinHitTop);
  if (left) out[0] += dx;
  if (right) out[2] += dx;
  if (bottom) out[1] += dy;
  if (top) out[3] += dy;
  if (!title) {
    auto limit = [](int32_t* lo, int32_t* hi, bool lo_moved, int32_t at_least, int32_t at_most) {
      int32_t size = *hi - *lo;
      if (size < at_least) size = at_least;
      if (size > at_most) size = at_most;
      if (lo_moved) *lo = *hi - size;
      else *hi = *lo + size;
    };
    // The height is settled first, because it decides whether the box has a scroll bar and so how
    // wide it may be.
    limit(&out[1], &out[3], bottom, 104, t->natural_height);
    const int32_t widest = t->natural_width + (out[3] - out[1] < t->natural_height ? 30 : 0);
    limit(&out[0], &out[2], left, 80, widest);
  }
  // Shifted back inside the work area, keeping the size.
  if (out[2] > kJoinAreaX1) { out[0] -= out[2] - kJoinAreaX1; out[2] = kJoinAreaX1; }
  if (out[0] < 0) { out[2] -= out[0]; out[0] = 0; }
  if (out[1] < kJoinAreaY0) { out[3] += kJoinAreaY0 - out[1]; out[1] = kJoinAreaY0; }
  if (out[3] > 0) { out[1] -= out[3]; out[3] = 0; }
}

// The upper bounds lie just outside the visible area, hence the 1 added there: x equal to
// visible[2] gives a change of 1.
void joinwin_autoscroll(const int32_t visible[4], int32_t x, int32_t y, int32_t* dx, int32_t* dy) {
  *dx = x < visible[0] ? x - visible[0] : x >= visible[2] ? x - visible[2] + 1 : 0;
  *dy = y < visible[1] ? y - visible[1] : y >= visible[3] ? y - visible[3] + 1 : 0;
}

}  // namespace qb::dbwindows
