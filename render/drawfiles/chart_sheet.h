// A sheet of every chart shape and of bar charts of each kind, drawn into a
// Draw builder for people to look at: a rectangle, lines, an open
// elliptical arc, a circle, the three markers, a pie slice, a
// parallelogram, a three-dimensional bar; a flat and a three-dimensional
// pie; then bar charts clustered and stacked, flat and three-dimensional,
// upright and lying along the x axis, each in its frame with its axis.
#pragma once

#include "host/base/error.h"
#include "render/drawfiles/drawfile_buffer.h"

// Adds the sheet's objects to a created buffer (render/drawfiles/drawfile_buffer.h),
// about 620 by 700 points from the origin.
Err chart_sheet_draw(DrawBuffer* buffer);
