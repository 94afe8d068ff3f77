// A colour patch: an icon's box painted in a colour the program chose
// (palette word 0xBBGGRR00), with an outline that contrasts with it, or a
// grey look meaning "no colour".  It draws itself in the window's redraw
// through widevent and tells its owner when its colour or flags change.
//
// Flags: 2 draws as no colour (desktop colour 1 inside colour 2); 4 draws
// an outline about the colour: white when R x 2 + G x 4 + B < 896, else
// black.  The colour 0xFFFFFFFF given to the set operation keeps the colour.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

constexpr uint32_t kPatchNoColour = 2, kPatchOutline = 4, kPatchKeepColour = 0xFFFFFFFFu;

using ColourPatchProc = Err (*)(void* handle, uint32_t colour, int32_t reason);

struct ColourPatch {
  WindowHandle window = 0;
  int32_t icon = -1;
  int32_t box[4] = {};
  uint32_t colour = kPatchKeepColour;
  uint32_t flags = 1;
  ColourPatchProc proc = nullptr;
  void* handle = nullptr;
};

Err iconredraw_create(ColourPatch* p, WindowHandle window, int32_t icon, ColourPatchProc proc, void* handle,
                      uint32_t colour, uint32_t flags, int32_t reason);
// flags = (flags AND NOT clear) XOR eor; nothing when neither changes; else
// redraws the patch and, unless reason is -1, calls the owner.
Err iconredraw_set_colours(ColourPatch* p, uint32_t colour, uint32_t eor, uint32_t clear, int32_t reason);
void iconredraw_get_colours(const ColourPatch* p, uint32_t* colour, uint32_t* flags);
// The outline colour for a patch colour.
uint32_t patch_outline_colour(uint32_t palette_word);
