// The page header and footer strips of a list window.  A list draws only
// the body of its layout, once per record; the header and footer sections
// show in the strips above and below it (pane slots 4 and 5).  The strips
// draw a copy of the layout's sections taken apart by kind, so that the
// layout itself stays whole for design, printing and saving.  A view that
// keeps its own sections apart (its pane set) shows those instead.
#pragma once

#include "host/base/error.h"

struct DocumentWindow;
struct WindowRecord;
struct WimpEvent;

struct PageStrips {
  WindowRecord* copy = nullptr;       // the copy's body (owned, with all its sections)
  WindowRecord* set[5] = {};          // the copy taken apart: header, page header, footer, page footer, others
  const WindowRecord* source = nullptr;  // the layout it was copied from
};

// Makes the copy of the window's layout sections when `wanted` and the
// layout has sections; drops it otherwise.  A copy of the same layout is
// made again, so that what the designer changed shows.
Err dbwin_strips_update(DocumentWindow* window, bool wanted);
// Drops the copy; returns `pending` or the first error.
Err dbwin_strips_release(DocumentWindow* window, Err pending);
// The section strip slot 4 (header) or 5 (footer) shows, or null.
WindowRecord* dbwin_strip_section(DocumentWindow* window, int slot);
// The strips' events: drawn, and clicks and the pointer handled, as the
// layout window events of their section.
Err dbwin_strip_layout_events(DocumentWindow* window, int slot, WimpEvent* event, int* claimed);
