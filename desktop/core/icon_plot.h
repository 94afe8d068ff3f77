// Icon plotting: icons without a control of their own, drawn the desktop's
// way from their 32-byte blocks (filled background, sprite, text and 3D
// border) in the desktop colours, inside a redraw or update pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"

struct WindowObject;

// Draws the icon in the window of the pass.  A sprite that is missing draws
// nothing and gives its error.
Err icon_plot(WindowObject* o, const uint8_t* icon);
// The rings of border type 1 to 7 inside a screen box.
void icon_plot_border(const int32_t box[4], int type);
// The sprite area of a window: its own, or the desktop's for the word 1;
// null for none.  `room`: the bytes that may be read there (0: the
// desktop's own area, whose size word holds).
const uint8_t* window_sprite_area(const WindowObject* o, size_t* room);
