/*
 * Repairs, snaps to and draws a layout's lattice. A record enters through grid_init, which leaves
 * steps of at least 1, and grid_snap then works from those stored steps. Changes go through
 * grid_set, which swaps the old grid for the new one on screen by inverting pixels, so the old
 * record has to stay intact until that redraw is over.
 */
#include "layouts/designer/layout_grid.h"

#include <algorithm>
#include <cstring>

#include "desktop/core/redraw.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "render/graphics/colours.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/graphics.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

LayoutGridLookup g_lookup = nullptr;

// Spacing and divisions stand or fall together: if either is below 1 both get their defaults, and
// the zeroed step is then derived as 28346 / 4 = 7086.
void repair_axis(int32_t* g, int spacing, int divisions, int step) {
  if (g[spacing] < 1 || g[divisions] < 1) {
    g[spacing] = kGridDefaultSpacing;
    g[divisions] = kGridDefaultDivisions;
    g[step] = 0;
  }
  // A stored step is kept as it is; one that would divide by zero is made anew.
  if (g[step] < 1) g[step] = std::max(1, g[spacing] / g[divisions]);
}

}  // namespace

void grid_init(int32_t grid[kGridWords], const int32_t* source) {
  if (!source) {
    const int32_t d[kGridWords] = {0, 0, kGridDefaultSpacing, kGridDefaultSpacing, kGridDefaultDivisions,
                                   kGridDefaultDivisions, 0, 0, 0, kGridDefaultColour};
    std::memcpy(grid, d, sizeof d);
  } else {
    // memmove, because the source may be the grid itself when a record is repaired in place.
    std::memmove(grid, source, sizeof(int32_t) * kGridWords);
  }
  if (!source) grid[kGridStepX] = grid[kGridStepY] = 0;
  repair_axis(grid, kGridSpacingX, kGridDivisionsX, kGridStepX);
  repair_axis(grid, kGridSpacingY, kGridDivisionsY, kGridStepY);
}

// Unlike grid_init this replaces steps that are already valid; without it a changed spacing would
// go on snapping to the old step.
void grid_compute_steps(int32_t grid[kGridWords]) {
  grid[kGridStepX] = std::max(1, grid[kGridSpacingX] / std::max(1, grid[kGridDivisionsX]));
  grid[kGridStepY] = std::max(1, grid[kGridSpacingY] / std::max(1, grid[kGridDivisionsY]));
}

// Half a step is added away from zero before the truncating division: with step 7086, 10628 gives
// 7086, 10629 gives 14172 and -10629 gives -14172. A result beyond 32 bits is held at the limit,
// which need not be a multiple of the step.
int32_t grid_round(int32_t v, int32_t step) {
  if (step < 1) return v;
  const int64_t half = step >> 1;
  const int64_t q = v >= 0 ? (int64_t(v) + half) / step : (int64_t(v) - half) / step;
  const int64_t r = q * step;
  return r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : int32_t(r);
}

void grid_snap(const int32_t* grid, int32_t* x, int32_t* y) {
  if (!grid || !grid[kGridLock]) return;
  if (x) *x = grid_round(*x, grid[kGridStepX]);
  if (y) *y = grid_round(*y, grid[kGridStepY]);
}

int32_t grid_caption_gap(const int32_t* grid) { return grid ? grid[kGridCaptionGap] : 0; }

namespace {

// Rounds towards zero: down for positive values, up for negative ones.
int64_t trunc_to(int64_t v, int64_t step) { return v / step * step; }

}  // namespace

Err grid_draw(const int32_t* grid, WindowRecord* record, double zoom, const RedrawBlock& redraw) {
  if (!grid || !grid[kGridShow] || zoom <= 0) return Err();
  const int64_t sx = std::max(1, grid[kGridStepX]), sy = std::max(1, grid[kGridStepY]);
  const int64_t mx = std::max(1, grid[kGridSpacingX]), my = std::max(1, grid[kGridSpacingY]);
  int32_t area[4];
  frame_clip_to_layout(record, zoom, redraw, 12, area);
  // Only on the layout: nothing left of or above its top-left corner (the
  // window's tool column stands there).
  if (record->box[0] < record->box[2] && record->box[1] < record->box[3]) {
    area[0] = std::max(area[0], record->box[0]);
    area[3] = std::min(area[3], record->box[3]);
    if (area[0] > area[2] || area[1] > area[3]) return Err();
  }
  QB_TRY(fontbatch_flush());
  // Action 3 is exclusive OR: drawing the same grid again restores the pixels, which grid_set
  // relies on to take the old one away.
  colour_set_gcol_action(3, grid[kGridColour]);
  graphics().rop_in_context = -1;
  auto to_screen = [&](int64_t x, int64_t y, int32_t* ox, int32_t* oy) {
    const int32_t p[4] = {int32_t(x), int32_t(y), int32_t(x), int32_t(y)};
    int32_t q[4];
    frame_layout_to_screen(record, zoom, redraw, p, q);
    *ox = q[0];
    *oy = q[1];
  };
  // A step shorter than a pixel (2 OS units) would fill the area: left out.
  const bool x_dots = double(sx) * zoom >= 2, y_dots = double(sy) * zoom >= 2;
  // With majors under a pixel apart on either axis nothing is drawn, not even the dots, as these
  // lie along the major lines.
  const bool majors = double(mx) * zoom >= 2 && double(my) * zoom >= 2;
  // x runs right from 0 and y down from 0, so the spare step goes to the right end and to the
  // bottom: with step 7086, y from -10000 to -1000 gives y0 = -14172 and y1 = 0.
  const int64_t x0 = trunc_to(area[0], sx), x1 = trunc_to(area[2], sx) + sx;
  const int64_t y0 = trunc_to(area[1], sy) - sy, y1 = trunc_to(area[3], sy);
  const int64_t mx0 = trunc_to(area[0], mx), mx1 = trunc_to(area[2], mx) + mx;
  const int64_t my0 = trunc_to(area[1], my) - my, my1 = trunc_to(area[3], my);
  if (majors) {
    if (y_dots)
      for (int64_t x = mx0; x <= mx1; x += mx)
        for (int64_t y = y0; y <= y1; y += sy) {
          int32_t px, py;
          to_screen(x, y, &px, &py);
          bbc_plot(69, px, py);
        }
    if (x_dots)
      for (int64_t y = my0; y <= my1; y += my)
        for (int64_t x = x0; x <= x1; x += sx) {
          if ((x - mx0) % mx == 0) continue;  // already plotted on the column
          int32_t px, py;
          to_screen(x, y, &px, &py);
          bbc_plot(69, px, py);
        }
    const int32_t a = 2;
    for (int64_t x = mx0; x <= mx1; x += mx)
      for (int64_t y = my0; y <= my1; y += my) {
        int32_t px, py;
        to_screen(x, y, &px, &py);
        // The arms leave out the centre, which the dots plotted already.
        bbc_move(px - a, py);
        bbc_draw(px, py);
        bbc_move(px + 2, py);
        bbc_draw(px + a + 2, py);
        bbc_move(px, py - a);
        bbc_draw(px, py);
        bbc_move(px, py + 2);
        bbc_draw(px, py + a + 2);
      }
  }
  // Without this, later plotting could go on inverting.
  graphics().plot_rop = kRopCopy;
  return Err();
}

bool grid_change_shows(const int32_t* a, const int32_t* b) {
  for (int w : {kGridShow, kGridSpacingX, kGridDivisionsX, kGridSpacingY, kGridDivisionsY, kGridColour})
    if (a[w] != b[w]) return true;
  return false;
}

// The redraw needs both records, so the new one is built aside and copied over the old at the end,
// even when the redraw failed. Without a record or window it is just stored.
Err grid_set(int32_t grid[kGridWords], const int32_t after[kGridWords], WindowRecord* record, double zoom,
             uint32_t window) {
  int32_t next[kGridWords];
  grid_init(next, after);
  grid_compute_steps(next);
  Err e;
  if (grid_change_shows(grid, next) && record && window) {
    RedrawBlock b;
    b.handle = static_cast<WindowHandle>(window);
    const int32_t whole[4] = {-0x1000000, -0x1000000, 0x1000000, 0x1000000};
    std::copy(whole, whole + 4, b.box);
    int more = 0;
    e = wimp_update_window(&b, &more);
    while (!e && more) {
      // The first call inverts the old grid away, the second inverts the new one in; a dot they
      // share flips twice and stays.
      e = grid_draw(grid, record, zoom, b);
      if (!e) e = grid_draw(next, record, zoom, b);
      if (e) {
        wimp_get_rectangle(&b, &more).ignore();
        break;
      }
      e = wimp_get_rectangle(&b, &more);
    }
  }
  std::memcpy(grid, next, sizeof next);
  return e;
}

// Works on a local copy, so `out` may be the same array as `old`. Caption gap and colour carry
// over.
void grid_from_dialogue(const int32_t old[kGridWords], bool show, bool lock, int32_t x_spacing, int32_t x_divisions,
                        int32_t y_spacing, int32_t y_divisions, int32_t out[kGridWords]) {
  int32_t g[kGridWords];
  std::memcpy(g, old, sizeof g);
  g[kGridShow] = show ? 1 : 0;
  g[kGridLock] = lock ? 1 : 0;
  if (x_spacing >= 1) g[kGridSpacingX] = x_spacing;
  if (x_divisions >= 1) g[kGridDivisionsX] = x_divisions;
  if (y_spacing >= 1) g[kGridSpacingY] = y_spacing;
  if (y_divisions >= 1) g[kGridDivisionsY] = y_divisions;
  grid_init(out, g);
  grid_compute_steps(out);
}

void layout_set_grid_lookup(LayoutGridLookup lookup) { g_lookup = lookup; }
bool layout_set_grid_lookup_installed() { return g_lookup != nullptr; }

int32_t* layout_grid_of(WindowRecord* record) {
  if (!g_lookup || !record) return nullptr;
  return g_lookup(layout_object_record(record));
}

}  // namespace qb::layouts
