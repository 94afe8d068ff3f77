/*
 * Remembers the selected pen and brush as plain values; nothing here draws. Each selection also
 * calls graphics_device_with_rop, so the device's plot action is up to date even when the pen
 * itself is unchanged. pens_forget returns both to their initial state.
 */
#include "render/graphics/pens.h"

#include <algorithm>

#include "render/graphics/graphics.h"

namespace {

PenState g_pen;
uint32_t g_brush = 0xFFFFFFFF;
int g_pens_made = 0;

}  // namespace

void pen_select(uint32_t colour, int32_t width, const uint8_t* cap_join, const int32_t* dash) {
  graphics_device_with_rop();
  PenState want;
  want.null_pen = false;
  want.colour = colour;
  want.width = width == 0 ? 1 : width;
  want.geometric = cap_join != nullptr || dash != nullptr;
  if (cap_join) {
    want.join = cap_join[0];
    want.cap = cap_join[1];
  }
  if (dash) {
    // Start offset (ignored by pens), count, elements; a count beyond any
    // sensible pattern is cut rather than read past.
    const int32_t count = std::clamp<int32_t>(dash[1], 0, 64);
    // The count is held between 0 and 64, and the elements start after the offset and count.
    want.dash.assign(dash + 2, dash + 2 + count);
  }
  // A null pen never matches, so the first selection after pen_select_null or pens_forget counts
  // as a new pen.
  if (!g_pen.null_pen && g_pen.colour == want.colour && g_pen.width == want.width && g_pen.dash == want.dash &&
      g_pen.join == want.join && g_pen.cap == want.cap && g_pen.geometric == want.geometric)
    return;
  g_pen = std::move(want);
  ++g_pens_made;
}

void pen_select_null() {
  graphics_device_with_rop();
  g_pen = PenState{};
}

void brush_select(uint32_t colour) {
  graphics_device_with_rop();
  g_brush = colour;
}

const PenState& current_pen() { return g_pen; }
uint32_t current_brush() { return g_brush; }
int pens_made() { return g_pens_made; }

void pens_forget() {
  g_pen = PenState{};
  g_brush = 0xFFFFFFFF;
}
