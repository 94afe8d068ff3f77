// A tabbed pane window: a parent window with a tab strip over one icon and
// an area icon over which one of up to 8 page windows is shown at a time,
// opened as a pane so that it moves and restacks with the parent.  Pages
// have neither title bar nor frame; each tab is labelled with its page's
// title.  Choosing a tab swaps the page (phase 1 of the strip only);
// choosing the tab shown changes nothing.  Closing the parent deletes it
// with every page.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/core/render_hooks.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

struct TabStrip;
struct WindowOpen;

constexpr int kPaneMaxPages = 8;

struct PaneWindow {
  WindowHandle window = 0;
  WindowHandle pages[kPaneMaxPages] = {};
  int32_t page_count = 0;
  int32_t shown = -1;        // the index of the page shown
  RedrawSlot slot;           // the page shown, placed over the area
  int32_t area_icon = -1, tab_icon = -1;
  int32_t area[4] = {};
  TabStrip* tabs = nullptr;
};

// Makes the parent from a copy of its template (the area and tab icons
// without borders, the tab icon reaching down to the area's bottom), its
// handler and its tab strip.
Err panewin_create(const uint8_t* parent_template, int32_t area_icon, int32_t tab_icon, PaneWindow** out);
// A page window from a copy of its template, without title bar or frame.
Err panewin_create_page(const uint8_t* page_template, WindowHandle* out);
// Appends a page with its tab; the first becomes the one shown.  A ninth
// page is refused ("PaneFull") and nothing changes.
Err panewin_add_page(PaneWindow* p, WindowHandle page);
// Opens the parent and the page shown over the area; the strip follows.
Err panewin_open(PaneWindow* p, WindowOpen* open);
WindowHandle panewin_window(const PaneWindow* p);
// A pane slot's placement along the bottom of its parent: the parent's x0,
// x1 and horizontal scroll, the pane's own height up from the parent's y0,
// behind what the parent opens behind; nothing when a previous open block
// is given and the parent's y0 has not moved down.
Err pane_place_along_bottom(RedrawSlot* slot, WindowOpen* parent, void* previous, int a, int b, void* data);
// Deletes every page, the strip and the parent, and frees the record;
// returns the first error (what remains is still deleted).
Err panewin_delete(PaneWindow* p);
