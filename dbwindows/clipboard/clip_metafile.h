// The clipboard's picture of copied layout data: the objects placed into a
// chain of their own (checked first, bound to no fields) and recorded as an
// enhanced metafile at 100 %, as a layout window's picture is
// (dbwindows/clipboard/layout_metafile.h).  Draw pictures, sprites, BMP, JPEG and GIF
// data are their picture at natural size (dbwindows/clipboard/picture_metafile.h).
// Other kinds of data are refused as the clipboard refuses unknown types.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "host/base/flex.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

Err clip_render_layout_metafile(int32_t type, const char* data, long length, FlexAnchor* emf_out);
// Installs it into the clipboard's services (once, at start-up).
void clip_metafile_install();

}  // namespace qb::dbwindows
