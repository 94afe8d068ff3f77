// The layout grid: a lattice of divisions within major spacings that the
// designer can show (dots along the major lines, a small cross at each
// major intersection, drawn by inverting pixels) and lock (points snap to
// the nearest division).  Each layout keeps one grid record of ten words:
//
//   0 show (1: drawn)          5 y divisions (per major spacing)
//   1 lock (1: points snap)    6 x step = x spacing / x divisions
//   2 x spacing (millipoints)  7 y step
//   3 y spacing                8 caption gap (millipoints)
//   4 x divisions              9 colour of the grid
//
// Defaults: not shown, not locked, 1 cm (28346 millipoints) spacing, 4
// divisions, so 7086 steps, no caption gap, colour 8.  A record read from
// outside is repaired per axis: a spacing or division count below 1 (a
// short or damaged record) gives that axis its defaults and its step; a
// step below 1 is worked out anew (at least 1), so nothing divides by zero
// or loops.  Other words are kept as stored.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "layouts/layer.h"

struct RedrawBlock;

namespace qb::layouts {

struct WindowRecord;

inline constexpr int kGridWords = 10;
enum : int {
  kGridShow = 0,
  kGridLock = 1,
  kGridSpacingX = 2,
  kGridSpacingY = 3,
  kGridDivisionsX = 4,
  kGridDivisionsY = 5,
  kGridStepX = 6,
  kGridStepY = 7,
  kGridCaptionGap = 8,
  kGridColour = 9,
};
inline constexpr int32_t kGridDefaultSpacing = 28346, kGridDefaultDivisions = 4, kGridDefaultColour = 8;

// Copies the source grid (repaired as above), or with none sets the defaults.
// Changing the spacing or divisions goes through grid_set, which works the
// steps out.
void grid_init(int32_t grid[kGridWords], const int32_t* source);
// The name the catalogue's hook uses.
inline void layout_grid_defaults(int32_t grid[kGridWords], const int32_t* stored) { grid_init(grid, stored); }

// The steps from the spacings and divisions (at least 1).
void grid_compute_steps(int32_t grid[kGridWords]);

// Snaps a point to the nearest division when the grid exists and is
// locked: halves away from zero.
void grid_snap(const int32_t* grid, int32_t* x, int32_t* y);
// One coordinate rounded to a multiple of a step, halves away from zero.
int32_t grid_round(int32_t v, int32_t step);
// The distance kept between a field and its caption (0 for no grid).
int32_t grid_caption_gap(const int32_t* grid);

// Draws the grid (when it exists and is shown) in the current rectangle of
// a redraw pass of the window that shows `record`; rows whose step is
// under a pixel are left out.
Err grid_draw(const int32_t* grid, WindowRecord* record, double zoom, const RedrawBlock& redraw);
// Whether a change from `before` to `after` shows: show, spacings,
// divisions or colour differ (lock and caption gap alone do not).
bool grid_change_shows(const int32_t* before, const int32_t* after);
// Computes the new steps; when the change shows, the window (its update
// loop) draws the old grid away and the new one in; then stores it.
Err grid_set(int32_t grid[kGridWords], const int32_t after[kGridWords], WindowRecord* record, double zoom,
             uint32_t window);

// The grid dialogue's values applied to a copy of `old`: a spacing or
// division count below 1 keeps the old value.
void grid_from_dialogue(const int32_t old[kGridWords], bool show, bool lock, int32_t x_spacing, int32_t x_divisions,
                        int32_t y_spacing, int32_t y_divisions, int32_t out[kGridWords]);

// Where the designer finds the grid of a layout: the database windows
// install the look-up (by the chain's head record); without one, or when it
// answers null, a layout has no grid.
using LayoutGridLookup = int32_t* (*)(WindowRecord* head);
void layout_set_grid_lookup(LayoutGridLookup lookup);
bool layout_set_grid_lookup_installed();  // something is installed (the start-up check)
int32_t* layout_grid_of(WindowRecord* record);

}  // namespace qb::layouts
