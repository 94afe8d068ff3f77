/*
 * Looks a shape number up in a fixed table and hands the cursor found to pointer_set_shape, while
 * g_current keeps the shape last given to pointer_set, so that pointer_reselect and
 * pointer_restore can bring it back after pointer_show or pointer_select changed only the pointer.
 */
#include "desktop/core/pointer_shapes.h"

#include "desktop/core/pointer.h"

namespace {

constexpr int32_t kArrow = 32512, kTextBeam = 32513, kSizeNWSE = 32642, kSizeNESW = 32643, kSizeWE = 32644,
                  kSizeNS = 32645;

// By shape number; 0 where a shape has no cursor.
constexpr int32_t kCursors[32] = {
    0,       kSizeWE,   kSizeNS,   kSizeNESW, kSizeWE,   0,   kSizeNWSE, 0,        // 0-7
    kSizeNS, kSizeNWSE, 0,         0,         kSizeNESW, 0,   0,         345,      // 8-15
    kTextBeam, 346,     kTextBeam, 345,       kSizeWE,   kSizeWE, kSizeNS, kSizeNS,  // 16-23
    344,     355,       356,       kArrow,    348,       347, 0,         kArrow,   // 24-31
};

int32_t g_current = kPointerDefault;

}  // namespace

int32_t pointer_shape_cursor(int32_t shape) { return shape >= 0 && shape < 32 ? kCursors[shape] : 0; }

Err pointer_select(int32_t shape) {
  const int32_t cursor = pointer_shape_cursor(shape);
  return cursor ? pointer_set_shape(cursor) : Err();
}

Err pointer_show(int32_t shape) { return pointer_select(shape); }

Err pointer_set(int32_t shape) {
  // Stored before the lookup, even for a shape without a cursor: after pointer_set(0) the current
  // shape is 0 and pointer_reselect changes nothing.
  g_current = shape;
  return pointer_select(shape);
}

Err pointer_set_default() { return pointer_set(kPointerDefault); }

Err pointer_reselect() { return pointer_select(g_current); }

Err pointer_restore() { return pointer_show(g_current); }

int32_t pointer_current_shape() { return g_current; }
