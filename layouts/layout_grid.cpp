/*
 * Fills a caller's ten-word grid record, from a stored record when there is one and from fixed
 * defaults otherwise.
 */
#include "layouts/layout_grid.h"

#include <cstring>

void layout_grid_defaults(int32_t grid[kGridWords], const int32_t* stored) {
  if (stored) {
    std::memmove(grid, stored, sizeof(int32_t) * kGridWords);
    return;
  }
  constexpr int32_t kSpacing = 28346;  // one centimetre in millipoints
  constexpr int32_t kSubdivisions = 4;
  // The steps divide as integers: 28346 / 4 gives 7086.
  const int32_t defaults[kGridWords] = {0, 0, kSpacing, kSpacing, kSubdivisions, kSubdivisions,
                                        kSpacing / kSubdivisions, kSpacing / kSubdivisions, 0, 0};
  std::memcpy(grid, defaults, sizeof defaults);
}
