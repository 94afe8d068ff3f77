// The frames that hold graph windows in the program's main frame: the
// shell installs these calls once its main frame exists; without them a
// graph window stands alone.  A frame goes with its window.
#pragma once

#include "desktop/core/wimp_blocks.h"
#include "host/error.h"

struct GraphFrameCalls {
  // A frame for the graph's window, shown (frame null: none).
  Err (*make_frame)(WindowHandle window, void** frame) = nullptr;
  // The frame's title and modified mark (a frame already gone: nothing).
  void (*set_title)(void* frame, const char* title, bool modified) = nullptr;
};
GraphFrameCalls& graph_frame_calls();
