// Playing Windows metafile bytes (plain or placeable) through a device
// context, and turning them into an enhanced metafile.
//
// The picture's logical units are mapped to 90 pixels an inch: with a
// placeable header the box is the picture, (x - left) * 90 / units per
// inch; without one, the window origin and extent set in the picture fill
// the default extents, 3000 by 3000 hundredths of a millimetre (a header with
// 0 units per inch takes them too).  Then the matrix m applies, as in
// render/emf_play.h.  Brushes, pens, rectangles, lines, pixels, polygons,
// polylines, text, 32-bit images and rectangular clips are drawn; other
// records are skipped.  Text is drawn in the selected font (a host font of
// its face at the mapped size, weight and style, turned by its escapement,
// each character at its advance) and the program's comments give a font's
// stretch and mirror the next text; a font without a face, or one the host
// lacks, is the device's.  Objects take the lowest free slot of the header's
// object count; a slot outside it, a record too short for what it holds or a
// count running past its record is skipped.  Damaged bytes (wmf_check) give
// "BadEmf" and draw nothing.
//
// wmf_to_emf plays the picture into the program's metafile recorder: the
// enhanced metafile whose bounds are what was drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"

class DeviceContext;

Err wmf_play(const uint8_t* bytes, uint32_t length, DeviceContext* dc, const double m[6]);
Err wmf_to_emf(const uint8_t* bytes, uint32_t length, std::vector<uint8_t>* out);
