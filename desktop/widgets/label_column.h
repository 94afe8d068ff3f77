// The label column: a stack of bands drawn inside one tall icon, from its
// top downwards, one per label of the owner (a layout's sections), each as
// high as the label's size in the owner's view units times the view's
// scale, less its vertical scroll offset, and showing the label's text
// written upwards, centred between the band's boundaries.
//
// Positions: p is the negated running sum of the sizes above (0 at the top);
//     y(p) = box.y1 + trunc(scale x p) - offset
//     p(y) = trunc((y - box.y1 + offset) / scale)
// Select chooses a band alone, Adjust toggles one; the owner hears of it
// through proc(handle, label, selected, size, reason) and answers with
// vlab_set.  The column follows the owner's view: a new scroll offset moves
// the drawing with a block copy and redraws only the strip uncovered (the
// whole column when the scroll is larger than it), a new font or scale
// redraws it all.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

using LabelProc = Err (*)(void* handle, const void* label, int32_t selected, int32_t size, int32_t reason);

struct LabelBand {
  LabelBand* next = nullptr;
  const void* label = nullptr;  // the owner's key
  const char* text = nullptr;   // owned by the caller
  int32_t selected = 0;
  int32_t size = 0;             // view units
};

struct LabelColumn {
  const uint8_t* templ = nullptr;  // the look of every band (an icon block)
  WindowHandle window = 0;
  int32_t icon = -1;
  int32_t box[4] = {};
  uint32_t font = 0;  // a font handle of the rendering layer
  int32_t offset = 0;
  double scale = 1;
  LabelBand* items = nullptr;
  LabelBand* drag_item = nullptr;
  int32_t drag_offset = 0;
  LabelProc proc = nullptr;
  void* handle = nullptr;
};

Err vlab_create(LabelColumn* c, WindowHandle window, int32_t icon, const uint8_t* templ, LabelProc proc,
                void* handle, uint32_t font, int32_t offset, double scale);
Err vlab_delete(LabelColumn* c, Err pending);
// Inserts a band before the band of `before` (at the end when it has none).
Err vlab_add(LabelColumn* c, const void* before, const void* label, const char* text, int32_t selected,
             int32_t size);
Err vlab_remove(LabelColumn* c, const void* label);
// One band (label null: every band); a size below 0 keeps the size.
// "ErVLab" for a label without a band.
Err vlab_set(LabelColumn* c, const void* label, int32_t selected, int32_t size, int32_t reason);
int32_t vlab_get_selected(const LabelColumn* c, const void* label);
Err vlab_set_view(LabelColumn* c, uint32_t font, int32_t offset, double scale);
LabelBand* vlab_item_at(const LabelColumn* c, int32_t y);
LabelBand* vlab_nearest_boundary(const LabelColumn* c, int32_t y, int32_t* boundary_y);
Err vlab_drag_to(LabelColumn* c, int32_t pointer_y, int32_t reason);
void vlab_cancel_drag(LabelColumn* c);

// Positions and work-area y.
int32_t vlab_y(const LabelColumn* c, int64_t p);
int32_t vlab_p(const LabelColumn* c, int32_t y);
