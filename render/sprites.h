// Sprites in sprite areas: finding one, its size, plotting it.
//
// A sprite area in memory: size, sprite count, offset of the first sprite,
// offset of the free space (words, offsets from the area's start).  Each
// sprite: offset of the next, name (12 bytes, zero-padded), width in words
// - 1, height in rows - 1, first and last bit used, offsets of the image and
// the mask (from the sprite's start), mode.  Every offset and size is
// checked against the area before it is used: a damaged area is "SprDmg".
// Stand-in: sizes of every sprite, plotting of 4-bit sprites without a
// palette (the desktop colours), as tools/spritegen makes them.
#pragma once

#include <cstdint>

#include "desktop/core/render_hooks.h"
#include "host/error.h"

// The sprite block, or null (and *error set) when it is missing or damaged.
const uint8_t* sprite_find(const SpriteRef& ref, size_t* room, Err* error);
Err sprite_read_size(const SpriteRef& ref, SpriteSize* size);
// Plots with the bottom left at (x, y) OS units of the current output.
Err sprite_plot_scaled(const SpriteRef& ref, int32_t x, int32_t y, bool shaded);
