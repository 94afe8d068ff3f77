// A database window's layout events: every event of a window that shows a
// layout goes to the layout's own handler (layouts/drawing/layout_view_click.h)
// with the chain the window's view shows and the window's scale; null
// events and clicks come back here as the database window's pointer
// handling (dbwindows/views/pointer_events.h), with the pointer in layout units.
#pragma once

#include "desktop/core/redraw.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::layouts { struct WindowRecord; }

namespace qb::dbwindows {

struct DocumentWindow;

// The handler (registered with the window as its handle; a null handle
// finds the window from the event).
Err dbwin_layout_redraw_handler(WimpEvent* event, void* handle, int* claimed);
// The same events of a database window's main window, passed on by its
// view kind's handler.
Err dbwin_layout_events(DocumentWindow* window, WimpEvent* event, int* claimed);
// The same for a window the desktop redraws itself (the record windows):
// the page in one rectangle of the desktop's pass, before the gadgets
// (installed with redraw_set_content_painter).
Err dbwin_layout_auto_paint(const RedrawBlock& block);
// Registers it for the window's main window.
Err dbwin_register_layout_redraw(DocumentWindow* window);
// The chain a database window shows: its current layout's, else its view's first.
WindowRecord* dbwin_shown_chain(DocumentWindow* window);
// Installs the pointer handling into the layouts (once at start-up).
void dbwin_install_layout_pointer();

}  // namespace qb::dbwindows
