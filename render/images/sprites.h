// Plotting sprites on the current output, and the program's bitmap
// resources that stand in for some sprites.
//
// A sprite is converted to a BMP image (render/images/sprite_dib.h, cached for the
// resident areas) and stretched to the nearest pixel; its mask becomes
// transparency.  A sprite pixel covers 1 << eig OS units of its mode, so a
// sprite comes out at its own size on screen and on paper.
//
// A sprite asked for by name may be overridden by a bitmap resource of the
// program: the resource "IDB_S_" followed by the name (any letter case)
// holds a device-independent bitmap (an information header, a 256-entry
// palette, the rows), and "IDB_S_<name>_MASK" its mask (1 bit a pixel,
// palette white then black, a black pixel solid).
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/core/render_hooks.h"
#include "host/base/error.h"
#include "render/images/sprite_area.h"

// sprite_plot_scaled flags.
inline constexpr int kSpritePlotMasked = 8, kSpritePlotShaded = 0x10000;

// A sprite's size: width and height in pixels, its mode and whether it has
// a mask.  A name with a bitmap resource answers the bitmap's size, mode 28
// and no mask.
Err sprite_read_size(const SpriteRef& ref, SpriteSize* size);

// Plots with the bottom-left pixel at the OS-unit point (x, y).  `scale` is
// null or {x multiplier, y multiplier, x divisor, y divisor}.
Err sprite_plot_scaled(const SpriteRef& ref, int flags, int32_t x, int32_t y, const int32_t* scale);
// The desktop's form: through the mask, greyed when `shaded`.
Err sprite_plot_scaled(const SpriteRef& ref, int32_t x, int32_t y, bool shaded);
// Plots through a matrix {a b c d e f} (a-d 16.16, e and f Draw units) that
// maps the sprite's own Draw units (0 to width << eig << 8 across, 0 to
// height << eig << 8 up) to Draw units of the output; rotation, shear and
// mirroring included.
Err sprite_plot_matrix(const SpriteRef& ref, int flags, const int32_t matrix[6]);
// The mask-only plots and colour translations of the desktop this system
// was written for: not needed here, they answer at once.
inline Err sprite_plot_mask_stub() { return Err(); }

// The bitmap resource that overrides the sprite of that name: the bytes of
// the device-independent bitmap (information header first).  False when
// there is none.
bool bitmap_resource_find(const char* name, const uint8_t** dib, size_t* size);
// The same bitmap as a BMP file image (a file header put in front).
bool bitmap_resource_bmp(const char* name, std::vector<uint8_t>* bmp);
