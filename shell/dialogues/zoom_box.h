// The zoom box of a database window (template "magnifier", the entry
// "Zoom", F11): the window's scale in per cent (icon 3, writable) with its
// arrows (1 up, 2 down: steps of 10, Adjust the other way) and Scale (5),
// which applies the scale typed (held to 1..999) and closes the box, as
// Return in the scale does.  The window shows the new scale at once.
#pragma once

#include "desktop/core/submenu_dbox.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

enum ZoomBoxIcon : int32_t { kZoomBoxUp = 1, kZoomBoxDown = 2, kZoomBoxScale = 3, kZoomBoxApply = 5 };

// Opens the box on the window's scale; the record (when given) takes the
// box's window.
Err zoom_box_open(DocumentWindow* window, SubmenuRecord* record);
// The menu dialogue's creator: `handle` the menus' owner (else the window
// that owns the bar).
Err zoom_box_open_entry(void* argument, const int32_t* path, void* handle, SubmenuRecord* record);
Err zoom_box_event(WimpEvent* event, void* handle, int* claimed);
// Gives the "Zoom" entry its dialogue box (again after the menus were
// loaded anew).
Err zoom_box_attach_entry();
// The box open now (0 for none).
WindowHandle zoom_box_window();

}  // namespace qb::shell
