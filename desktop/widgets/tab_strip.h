// The tab strip of a tabbed pane window: the window system's tab control
// (platform/tab_strip.h) over an icon of an emulated window, named "1100 +
// icon", one pixel wider than the icon to the left, right and below and
// behind the window's other controls.  Selection changes reach the owner
// as proc(handle, phase, index): phase 0 (about to change, the old index),
// then phase 1 (changed, the new one).
#pragma once

#include <cstdint>
#include <memory>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

class HostTabStrip;

using TabProc = Err (*)(void* handle, int phase, int index);

struct TabStrip {
  WindowHandle window = 0;
  int32_t icon = -1;
  int32_t box[4] = {};
  TabProc proc = nullptr;
  void* handle = nullptr;
  std::unique_ptr<HostTabStrip> control;
  ~TabStrip();
};

// "TabNone" when the window has no window-system window to hold the strip.
Err tabstrip_create(TabStrip** out, WindowHandle window, int32_t icon, TabProc proc, void* handle);
// Moves the strip back over its icon (the window moved or scrolled).
Err tabstrip_place(TabStrip* t);
Err tabstrip_insert(TabStrip* t, int index, const char* text);
Err tabstrip_delete_item(TabStrip* t, int index);
// Destroys the control and frees the record; returns `pending`.
Err tabstrip_destroy(TabStrip* t, Err pending);
// The strip's control (tests).
HostTabStrip* tabstrip_control(TabStrip* t);
