// Preparing a Draw picture before it is measured or drawn.
#pragma once

#include <cstdint>

#include "render/drawfiles/drawfile_format.h"

// Passes the picture through the quiet gate (render/drawfiles/drawcheck.h), then
// computes every object's box and sets the header's box to their union,
// which is also returned through `box_out`.  False, with nothing changed,
// when the gate refuses the data: such a picture is not drawn.
bool draw_prepare_picture(uint8_t* data, uint32_t size, DrawBox* box_out);
