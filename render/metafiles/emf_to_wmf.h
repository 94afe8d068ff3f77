// Writing an enhanced metafile as a Windows metafile, and metafiles as files.
//
// emf_to_wmf converts the records the program's recorder writes
// (platform/metafile.h) into Windows metafile records: an 18-byte header,
// the window origin and extent set to the picture's bounds, then brushes,
// pens, fonts (CREATEFONTINDIRECT: size, width, escapement, weight, style
// and face; the device's font as one without a face), rectangles, lines,
// pixels, text (EXTTEXTOUT with each character's advance), images
// (STRETCHDIB) and clips;
// paths become polygons (curves flattened, filled with POLYPOLYGON in the
// path's fill mode) and polylines.  Windows metafiles have no stock objects:
// a null brush and a null pen are made first and kept.  The program's own
// comments (platform/metafile.h) go on as escape records, and text under a
// world transform that turns the picture over (mirrored glyphs) is marked
// mirrored by one; points go through the world transform.  Coordinates are
// 16-bit: anything beyond -32768 .. 32767 is clamped.  Records it has no equivalent for are left out.
//
// Damaged enhanced bytes give "BadEmf"; a picture that converts to no
// drawing still gives a whole (header and end record) metafile.
//
// metafile_save_file writes recorded enhanced metafile bytes as a file of
// type &FE4 in the given kind (render/metafiles/metafile_header.h): the enhanced bytes
// as they are, a Windows metafile, or a Windows metafile behind the
// placeable header whose box is the enhanced picture's bounds (clamped to
// 16 bits), 90 units per inch, checksum 0.  No bytes is "ErMfEmpty"; the
// file is written beside the target and renamed over it when whole.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"

Err emf_to_wmf(const uint8_t* emf, uint32_t length, std::vector<uint8_t>* out);

inline constexpr int kFileTypeMetafile = 0xFE4;

Err metafile_file_from_emf(uint32_t kind, const std::vector<uint8_t>& emf, std::vector<uint8_t>* out);
Err metafile_save_file(const char* path, uint32_t kind, const std::vector<uint8_t>& emf);
