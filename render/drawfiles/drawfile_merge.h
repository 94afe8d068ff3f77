// Merging one Draw file into another under a scale, a move, a line-width
// factor and a tint: how pictures are put into exported pages.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "host/base/flex.h"
#include "render/drawfiles/drawfile_buffer.h"

// Copies the objects from `start` (negative: 40) to `end` of the Draw file
// in `source` to the end of `buffer` (which holds its header already),
// scaled by (a, d), moved by (e, f), line widths scaled by
// `line_width_factor` and colours tinted by `colour_map`
// (render/drawfiles/drawfile_transform.h).  Font tables, text areas, text columns and
// options objects are left out; the source's fonts join the buffer's export
// font list and its texts are renumbered to match (a number the source does
// not name becomes "Trinity.Medium").  Objects after a damaged one are not
// copied.  On failure the buffer holds what it held before.
Err drawfile_merge(DrawBuffer* buffer, const FlexAnchor* source, int32_t start, uint32_t end, int32_t e,
                   int32_t f, double a, double d, double line_width_factor, uint32_t colour_map);
