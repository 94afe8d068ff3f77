// Stand-in for the layout window events until they exist: the redraw
// request of a database window paints the chain its view shows
// (layouts/layout_redraw.h) at the window's scale, and its keys go to the
// layout designer (layouts/designer_keys.h).
#pragma once

#include "desktop/core/redraw.h"
#include "desktop/core/wimp_blocks.h"
#include "host/error.h"

struct DocumentWindow;

// The handler of redraw requests and keys; others pass by.
Err dbwin_layout_redraw_handler(WimpEvent* event, void* handle, int* claimed);
// The same for a window the desktop redraws itself (the record windows):
// the page in one rectangle of the desktop's pass, before the gadgets
// (installed with redraw_set_content_painter).
Err dbwin_layout_auto_paint(const RedrawBlock& block);
// Registers it for the window's main window.
Err dbwin_register_layout_redraw(DocumentWindow* window);
