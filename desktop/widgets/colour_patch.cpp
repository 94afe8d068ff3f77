/*
 * Paints one icon's box from a ColourPatch that the caller owns. iconredraw_create registers the
 * patch by address, and both window redraws and iconredraw_set_colours end in the same draw, so
 * the record must stay where it is while it is registered. A change is stored first, then drawn,
 * then reported.
 */
#include "desktop/widgets/colour_patch.h"

#include "desktop/core/render_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/widgets/widevent.h"
#include "desktop/widgets/widget_draw.h"

namespace {

Err draw(const ColourPatch* p, const DrawRect& r) {
  if (!draw_meets(r, p->box[0], p->box[1], p->box[2], p->box[3])) return Err();
  const int32_t x0 = p->box[0] + r.ox, y0 = p->box[1] + r.oy, x1 = p->box[2] + r.ox, y1 = p->box[3] + r.oy;
  const RenderHooks& g = render();
  if (p->flags & kPatchNoColour) {
    g.colour_set_gcol(g.desktop_palette()[1], 0, 0);
    g.bbc_fill_rect(x0, y0, x1, y1);
    g.colour_set_gcol(g.desktop_palette()[2], 0, 0);
    g.bbc_rect_outline(x0, y0, x1, y1);
    return Err();
  }
  g.colour_set_gcol(p->colour, 0, 0);
  g.bbc_fill_rect(x0, y0, x1, y1);
  if (p->flags & kPatchOutline) {
    g.colour_set_gcol(patch_outline_colour(p->colour), 0, 0);
    g.bbc_rect_outline(x0, y0, x1, y1);
  }
  return Err();
}

Err patch_handler(WimpEvent* e, void* handle, int* claimed) {
  if (e->word[0] != wimp::kRedrawWindow) return Err();
  *claimed = 1;
  return draw(static_cast<ColourPatch*>(handle), draw_rect_of_event(e));
}

}  // namespace

// Green weighs most: 255 of red gives 510 and a white outline, 255 of green gives 1020 and a black
// one. Grey 127 sums to 889, still white; grey 128 reaches 896 and turns black.
uint32_t patch_outline_colour(uint32_t c) {
  const uint32_t red = (c >> 8) & 255, green = (c >> 16) & 255, blue = (c >> 24) & 255;
  return red * 2 + green * 4 + blue < 896 ? 0xFFFFFF00u : 0;
}

Err iconredraw_create(ColourPatch* p, WindowHandle window, int32_t icon, ColourPatchProc proc, void* handle,
                      uint32_t colour, uint32_t flags, int32_t reason) {
  *p = ColourPatch{window, icon, {}, kPatchKeepColour, 1, proc, handle};
  QB_TRY(widevent_register(window, icon, patch_handler, p));
  QB_TRY(draw_icon_box(window, icon, p->box));
  // Clearing the starting flag 1 makes flags without that bit count as a change, so the first draw
  // happens even when the colour is kPatchKeepColour.
  return iconredraw_set_colours(p, colour, flags, 1, reason);
}

Err iconredraw_set_colours(ColourPatch* p, uint32_t colour, uint32_t eor, uint32_t clear, int32_t reason) {
  // From flags 4, clear 2 with eor 2 gives 6 whatever bit 1 was; clear 0 with eor 2 toggles it.
  const uint32_t flags = (p->flags & ~clear) ^ eor;
  if (colour == kPatchKeepColour) colour = p->colour;
  if (colour == p->colour && flags == p->flags) return Err();
  p->colour = colour;
  p->flags = flags;
  QB_TRY(draw_update(p->window, p->box, [p](const DrawRect& r) { return draw(p, r); }));
  return reason != -1 && p->proc ? p->proc(p->handle, colour, reason) : Err();
}

void iconredraw_get_colours(const ColourPatch* p, uint32_t* colour, uint32_t* flags) {
  *colour = p->colour;
  *flags = p->flags;
}
