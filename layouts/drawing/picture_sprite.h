// A picture value drawn into a sprite, for the Draw export of a frame whose
// picture Draw files cannot hold as it is (a metafile, a JPEG, BMP or GIF
// still): the picture at its own pixel size (at most 2048 on its longer
// side) in a 32-bit sprite, transparent parts white.  Metafiles are played
// by the render folder's player, the others decoded by their readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "layouts/layer.h"

namespace qb::layouts {

// Whether the type is one that picture_sprite draws.
bool picture_sprite_type(int32_t type);
// The sprite (its own block, without an area) in *sprite; empty when the
// bytes are no picture of the type.
Err picture_sprite(int32_t type, const uint8_t* data, size_t length, std::vector<uint8_t>* sprite);

}  // namespace qb::layouts
