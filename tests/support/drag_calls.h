// Two drag procedures (desktop/core/drag_claim.h) that record what each
// event brought them, for tests of who holds a drag and what it is told.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/core/drag_claim.h"

struct DragCall {
  char proc;  // 'a' or 'b'
  double scale;
  int32_t reason;
  int32_t* state;
};

inline std::vector<DragCall>& drag_calls() {
  static std::vector<DragCall> calls;
  return calls;
}

inline Err drag_proc_a(double scale, WimpEvent* e, int32_t* state) {
  drag_calls().push_back({'a', scale, e->reason(), state});
  return Err();
}

inline Err drag_proc_b(double scale, WimpEvent* e, int32_t* state) {
  drag_calls().push_back({'b', scale, e->reason(), state});
  return Err();
}
