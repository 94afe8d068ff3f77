// The pen and brush of the primitives, kept as the device was last told, so
// that one is made again only when a property changes.
//
// A pen: a colour (host colour 0x02BBGGRR), a width in pixels (0 counts as
// 1), an optional join and cap (join in the first byte of the block the
// Draw renderer builds, cap in the second: cap 1 round, 2 square, others
// flat; join 1 round, 2 bevel, others mitre) and an optional dash pattern
// in Draw dash form (start offset, element count, elements in 1/512 pixel).
#pragma once

#include <cstdint>
#include <vector>

struct PenState {
  bool null_pen = true;  // no pen: outlines are not drawn
  uint32_t colour = 0;
  int32_t width = 1;
  bool geometric = false;  // joins, caps or a pattern were given
  int join = 0, cap = 0;
  std::vector<int32_t> dash;  // pattern elements, empty for solid
};

// Selects a pen; `cap_join` and `dash` may be null.  Tells the device the
// plot action when it changed.
void pen_select(uint32_t colour, int32_t width, const uint8_t* cap_join, const int32_t* dash);
void pen_select_null();
// A brush of that colour; -1 (0xFFFFFFFF) for none.
void brush_select(uint32_t colour);

const PenState& current_pen();
// The brush colour, 0xFFFFFFFF for none.
uint32_t current_brush();
// How many times a pen was made (tests: the cache at work).
int pens_made();
// Forgets the pen and brush (the device's drawing ends).
void pens_forget();
