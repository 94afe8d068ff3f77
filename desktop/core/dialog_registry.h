// The dialogue-resource registry: for every window definition loaded from
// a Template file, the name of the host dialogue that shows it ("IDD_" and
// the template's name in capitals), the scroll position it opens at in
// pixels, and whether its coordinates were scaled to the dialogue font.
//
// Dialogue windows are laid out in dialogue units of the host's dialogue
// font, so a template's coordinates, taken as dialogue units, are scaled to
// pixels when it is loaded: c becomes trunc(trunc(c / 2) x s / 1024), with s
// the pixels that 1024 dialogue units make across (x) or down (y).  The
// tool bars, rulers and viewers are drawn to their own measure and keep
// their coordinates.
#pragma once

#include <cstdint>

#include "host/base/error.h"

// Registers `block` under the template `name`, scaling it unless its name
// is one of the unscaled windows.  A block registered again replaces its
// entry.  "flex2" without memory.
Err dialog_registry_add(uint8_t* block, const char* name);
// The same for a block that dialog_registry_add has scaled already (a
// stored template given its entry back): its coordinates stay as they are.
Err dialog_registry_add_scaled(uint8_t* block, const char* name);
// The name registered for the block, or null; the scroll point and scaled
// flag are filled when given.
const char* dialog_registry_find(const uint8_t* block, int32_t* scroll_x, int32_t* scroll_y, bool* scaled);
// A length in the template's own units (`down`: a height) as the block's
// coordinates hold it: scaled as they were, so that code that moves the
// icons of a copy moves them as far as the template means; unchanged for a
// block that is not scaled or not registered.
int32_t dialog_registry_length(const uint8_t* block, int32_t units, bool down);
// Moves the block's entry to a copy of the block.
void dialog_registry_move(const uint8_t* from, uint8_t* to);
// Gives a copy of the block an entry of its own, the block keeping its
// one (a template that later windows are made from too).
void dialog_registry_copy(const uint8_t* from, uint8_t* to);
// Drops the block's entry (a block that is freed).
void dialog_registry_remove(const uint8_t* block);

// The scale: pixels per 1024 dialogue units across and down.  Measured from
// the host's dialogue font on first need; without a host window system the
// coordinates stay as they are.  Tests fix it; 0, 0 measures again.
void dialog_registry_set_scale(int32_t x_pixels_per_1024, int32_t y_pixels_per_1024);
// Whether the scale is known, and what it is.
bool dialog_registry_scale(int32_t* x_pixels_per_1024, int32_t* y_pixels_per_1024);
