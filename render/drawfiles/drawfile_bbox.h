// Bounding boxes of Draw objects and files.
//
// The builder writes a placeholder box into every object it ends; the box
// pass computes the real ones from the objects' contents: the points of
// paths, the measured strings of text (estimated from the sizes when the
// font cannot be measured, see render/drawfiles/drawfile_metrics.h), the corners of
// transformed sprites, and the union of a group's members.  Line widths,
// caps and joins do not enlarge a path's box.
//
// Neither operation allocates or fails: an object that breaks the format's
// invariants (render/drawfiles/drawfile_format.h) ends the walk and keeps its box.
#pragma once

#include <cstdint>

#include "render/drawfiles/drawfile_format.h"

// Computes and stores the box of every object from `start` to `end` of the
// Draw file `data` of `size` bytes (offsets from the file's start; the font
// table is looked for in the whole file).  Returns the union of the boxes of
// the objects that yield one: text, paths, sprites, transformed text and
// sprites, tagged objects (their embedded object's box) and groups with
// such a member.  An empty range gives DrawBox::empty_union().
DrawBox draw_compute_boxes(uint8_t* data, uint32_t size, uint32_t start, uint32_t end);

// Sets the header's box from the stored boxes of the top-level objects from
// max(start, 40) to min(end, size), font tables and options objects left
// out.  From the start of the objects the union starts from the inverted
// box (2^28, 2^28, -2^28, -2^28), so an empty file gets that box; from
// further on it widens the header's current box.
void drawfile_bbox(uint8_t* data, uint32_t size, uint32_t start, uint32_t end);
