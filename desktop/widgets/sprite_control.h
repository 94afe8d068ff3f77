// The sprite icon control: shows the sprite an icon names, switching
// between the two names of a comma-separated pair ("off,on") as the icon
// is selected.  Where a dialogue stands a control for the icon ("1100 +
// icon"), the control draws through iconctrl_draw; icons left to the
// emulation are drawn by icon plotting, which picks the same name.
//
// The name: an indirected sprite-only icon names it by its first data word
// (its own sprite area in the second; a length word of 0 means the first
// word addresses a sprite rather than a name); an indirected text icon by
// its validation string's 's' command (to the next ';'), in the default
// sprite area; any other icon by its 12 inline bytes up to the first NUL.
// A text icon without an 's' command has no sprite: nothing is drawn.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desktop/core/render_hooks.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

struct SpriteControl {
  const uint8_t* sprite_area = nullptr;  // the default sprite area
  const uint8_t* icon = nullptr;         // the icon block it shows
  int32_t id = 0;                        // 1100 + icon number
  WindowHandle parent = 0;
};

// Owner-draw actions it answers.
constexpr int kDrawEntire = 1, kDrawSelect = 2;

Err iconctrl_attach(SpriteControl* c, const uint8_t* sprite_area, const uint8_t* icon, int32_t id,
                    WindowHandle parent);
// The sprite to show for the icon as it stands (its name written into
// `name`), and whether the icon names a pair; false when it names none.
constexpr size_t kSpriteNameRoom = 40;
bool iconctrl_sprite(const uint8_t* icon, const uint8_t* default_area, SpriteRef* sprite,
                     char (&name)[kSpriteNameRoom], bool* pair);
// Draws for an action with the item's box (screen OS units): the sprite at
// its bottom left.  Other actions, and select for a single name, draw nothing.
Err iconctrl_draw(const SpriteControl* c, int action, const int32_t box[4]);
