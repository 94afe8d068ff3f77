// What the shell does for graph windows: the frames that hold them in the
// program's main frame, and printing.  The shell installs these calls once
// its main frame exists; without them a graph window stands alone and
// does not print.  A frame goes with its window.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

struct Graph;

struct GraphFrameCalls {
  // A frame for the graph's window, shown (frame null: none).
  Err (*make_frame)(WindowHandle window, void** frame) = nullptr;
  // The frame's title and modified mark (a frame already gone: nothing).
  void (*set_title)(void* frame, const char* title, bool modified) = nullptr;
  // The print dialogue, then the chart on one page of the application's
  // printer (`direct`: no dialogue).
  Err (*print)(Graph* graph, bool direct) = nullptr;
  // The room a graph window's work area has in the area graph windows open
  // in (its frame's edges and title taken off), OS units (0: the screen's).
  void (*area_size)(int32_t* width, int32_t* height) = nullptr;
  // Opens the graph window's menu tree `root` ("ViewerMenu") at the pointer.
  Err (*open_menu)(Graph* graph, const char* root) = nullptr;
  // "Import into frame..." and "Export from frame...": the file dialogue,
  // then graphs/graph_frame_io.h on the page's selected frame.
  Err (*import_frame)(Graph* graph) = nullptr;
  Err (*export_frame)(Graph* graph) = nullptr;
  // The icon-bar icon's menu "IconBar" at the pointer.
  Err (*open_iconbar_menu)() = nullptr;
  // A file name that is a reply word ("-reply(task,ref)") sends its reply
  // and sets *is_reply.
  Err (*reply_word)(const char* word, int* is_reply) = nullptr;
};
GraphFrameCalls& graph_frame_calls();

}  // namespace qb::graphs
