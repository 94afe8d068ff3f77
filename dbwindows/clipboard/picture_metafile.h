// A picture value as an enhanced metafile, for the clipboard: Draw pictures,
// sprite files (their first sprite), BMP, JPEG and GIF (its first frame)
// drawn at their natural size (one image pixel two OS units, one metafile
// pixel), the picture's bottom-left corner at the origin, through the same
// plotters as frames and windows use.  Images keep their pixels exactly;
// transparent parts of sprites and GIFs stay undrawn.
//
// Data that is no picture of its type, or draws nothing, is "ErMfEmpty";
// an unknown type is refused as the clipboard refuses types.  The output
// state is put back afterwards whatever the outcome; one recording at a time
// (a second one under way is "ErMfEmpty").
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

// Whether the type is one picture_record_metafile draws.
bool picture_metafile_type(int32_t type);
Err picture_record_metafile(int32_t type, const uint8_t* data, size_t length, std::vector<uint8_t>* emf);

}  // namespace qb::dbwindows
