// The geometry of the join window: where a join's line runs, which part of
// which table box (or which join) lies under a point, how a table's rows
// scroll and how a dragged box is held to its limits.
//
// Everything is in OS units of the window's work area: x from 0 to 4000,
// y from -3000 up to 0 at the top.  A table box is x0, y0, x1, y1 with y1
// its top; under the 56-unit title bar come its field rows, 40 units each,
// shifted up by the row scroll.  A box shorter than its full height has a
// scroll bar 30 units wide at its right.  Nothing here draws or needs a
// window.
#pragma once

#include <cstdint>

#include "catalogue/queries/query_model.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

// Hit codes: 0 to 0xFFFF a field row (its place in the table's list).
enum : int32_t {
  kJoinHitTitle = 0x10000,
  kJoinHitLeft = 0x20000,
  kJoinHitBottom = 0x40000,
  kJoinHitRight = 0x80000,
  kJoinHitTop = 0x100000,
  kJoinHitRowUp = 0x200000,
  kJoinHitRowDown = 0x400000,
  kJoinHitPageUp = 0x800000,
  kJoinHitPageDown = 0x1000000,
  kJoinHitSlider = 0x2000000,
  kJoinHitNothing = 0x4000000,
  kJoinHitEdges = kJoinHitLeft | kJoinHitBottom | kJoinHitRight | kJoinHitTop,
};

// The work area's limits.
inline constexpr int32_t kJoinAreaX1 = 4000, kJoinAreaY0 = -3000;
// A table hidden in the relationships window (not drawn, not hit).
inline constexpr uint32_t kQTableHidden = kQTableForMoment;

struct JoinHit {
  QueryTable* table = nullptr;
  int32_t code = kJoinHitNothing;
  QueryJoin* join = nullptr;
};

inline bool join_table_visible(const QueryTable* t) { return t && !(t->flags & kQTableHidden); }
inline int32_t join_box_width(const QueryTable* t) { return t->box[2] - t->box[0]; }
inline int32_t join_box_height(const QueryTable* t) { return t->box[3] - t->box[1]; }
// Whether the box shows a scroll bar (it is shorter than its full height).
inline bool join_table_has_bar(const QueryTable* t) { return join_box_height(t) < t->natural_height; }

// The y of a field row's line end: y1 + scroll - 76 - 40 row, held between
// y0 + 8 and y1 - 56.
int32_t join_row_y(const QueryTable* table, int32_t row);
// Computes the join's end points, direction and line box from its tables.
void join_layout(QueryJoin* join);
// Lays out every join touching the table (all joins with none).
void join_layout_table(QueryModel* model, const QueryTable* table);
// The three segments of a join's line (start, bend, bend, end): 4 points.
void join_line_points(const QueryJoin* join, int32_t points[8]);

// Whether (x, y) lies within 12 units of the segment (inside its box grown
// by 12, and nearer than 12 to its line); a segment of no length always.
bool joinwin_near_segment(int32_t x, int32_t y, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The hit code of a point inside the table's box.  `adjust`: the Adjust
// button, which reverses the scroll bar's parts.
int32_t joinwin_table_hit(const QueryTable* table, int32_t x, int32_t y, bool adjust);
// The table (last in the list wins) or else the first join under the point.
void joinwin_hit_at(QueryModel* model, int32_t x, int32_t y, int buttons, JoinHit* hit);
// The pointer shape for a hit: 29 over a row while dragging, 1 to 12 over
// edges (1 left, 2 bottom, 4 right, 8 top, combined at corners), else 27.
int32_t joinwin_pointer_shape(const JoinHit& hit, bool dragging);

// The slider on the track (y0 + 44 to y1 - 92): its bottom and top; false
// when there is none (no scroll bar, or no rows to scroll over).
bool joinwin_slider(const QueryTable* table, int32_t pixel, int32_t* bottom, int32_t* top);
// The row scroll for the slider moved `offset` units down its track.
int32_t joinwin_slider_to_scroll(const QueryTable* table, int32_t offset);
// The row scroll after one step of a scroll part (0..full - box height).
int32_t joinwin_scroll_target(const QueryTable* table, int32_t code, int32_t pixel);
// The highest row scroll of the table's box.
inline int32_t joinwin_scroll_limit(const QueryTable* t) {
  const int32_t limit = t->natural_height - join_box_height(t);
  return limit > 0 ? limit : 0;
}

// During a drag the window scrolls by as far as the pointer lies outside
// its visible area (screen units): the change of the scroll offsets.
void joinwin_autoscroll(const int32_t visible[4], int32_t x, int32_t y, int32_t* dx, int32_t* dy);

// A box dragged from `start` by (dx, dy) on the edges of the code (the
// title bar moves all four): at least 80 x 104, at most the content width
// (+30 with a scroll bar) and the full height, which win when smaller; the
// dragged edge gives way; then shifted back inside the work area.
void joinwin_drag_box(const QueryTable* table, const int32_t start[4], int32_t code, int32_t dx, int32_t dy,
                      int32_t out[4]);

}  // namespace qb::dbwindows
