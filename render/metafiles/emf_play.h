// Playing enhanced metafile bytes through a device context.
//
// emf_play walks the records of an enhanced metafile (checked first with
// emf_check: nothing outside the bytes is read) and draws the ones the
// program's recorder writes (platform/metafile.h) through `dc`, every point
// taken through the matrix m = (a, b, c, d, e, f): (x, y) -> (a x + c y + e,
// b x + d y + f), after the picture's own world transform (SETWORLDTRANSFORM,
// MODIFYWORLDTRANSFORM; kept and restored with the saved states).  Text
// takes its baseline's direction through the matrices as its angle, and is
// drawn mirrored where they turn the picture over.  A rectangle, pixel or
// image stays one while the matrix
// neither turns nor shears it (b = c = 0 and a, d > 0); otherwise it is drawn
// as a path (an image through draw_image_transformed).  Pen widths scale by
// the matrix's mean stretch.
//
// Records it does not draw are skipped; a record too short for what it
// holds, a point count or bitmap running past its record, or an object slot
// outside the header's handle count is skipped too, so damaged bytes draw
// less and never read outside.  Damaged headers give "BadEmf" and draw nothing.
#pragma once

#include <cstdint>

#include "host/base/error.h"

class DeviceContext;

Err emf_play(const uint8_t* bytes, uint32_t length, DeviceContext* dc, const double m[6]);

// The header's bounds (left, top, right, bottom; device pixels, inclusive):
// "BadEmf" when the bytes have no enhanced metafile header.
Err emf_bounds(const uint8_t* bytes, uint32_t length, int32_t bounds[4]);
