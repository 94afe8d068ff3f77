// Stand-in for the layouts subsystem's grid record until that subsystem exists.
//
// The grid of a layout is a record of ten words: origin x and y, spacing x
// and y (millipoints), subdivisions x and y, step x and y (spacing divided
// by subdivisions), and two words of settings.
#pragma once

#include <cstdint>

inline constexpr int kGridWords = 10;

// Copies a stored grid record, or with none sets the defaults: origin 0, 0;
// spacing 28346 by 28346 millipoints; 4 by 4 subdivisions; the steps.
void layout_grid_defaults(int32_t grid[kGridWords], const int32_t* stored);
