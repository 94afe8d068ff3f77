// The Draw export of a layout: every section of a chain written into a Draw
// file at 0.64 Draw units a millipoint, as it shows on screen: a group per
// section (its background unless white) holding a group per object (the
// frame's background when opaque, a thin border as the box's outline, then
// the value: text lines as text objects in the style's font, colours and
// size; a Draw value placed and scaled as on screen; a sprite fitted into
// the box keeping its aspect ratio and centred; a Boolean value as its Draw
// picture).  File-type icon frames write nothing.  The font table holds the
// fonts of the text frames, of the Draw values and of the Boolean pictures
// used, and comes before the objects.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

namespace qb::layouts {

inline constexpr double kLayoutDrawScale = 0.64;  // Draw units a millipoint

// The whole export: the Draw file's bytes.  Each record of the chain
// stands where its offset puts it (chain coordinates: its own plus its
// origin).  `paper` (a box in chain coordinates, or null) is a white page
// laid under the records: the picture is then that page, margins and all.
Err layout_draw_export(WindowRecord* chain, std::string* out, const int32_t* paper = nullptr);

}  // namespace qb::layouts
