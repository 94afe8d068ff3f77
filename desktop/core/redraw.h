// Redraw and update passes, forced redraws and rectangle lists.
//
// The program draws its windows as on the desktop it was written for: on a
// Redraw_Window_Request it calls wimp_redraw_window and draws the rectangle
// it gets until wimp_get_rectangle says there is no more; to change part of
// a window at once it calls wimp_update_window the same way; to have an
// area drawn later it calls wimp_force_redraw.  Here each pass yields one
// rectangle (the clip, in screen OS units), drawn into the window's backing
// store through the current output (desktop/core/coords.h); the end of the
// pass plots the window's icons (but those gadgets draw into) and puts back
// a drag outline.
//
// A window starts "whole": its next redraw covers all of it.  The paint
// entry clears that state (erasing the background) before it asks the
// window's handlers to redraw, so that a window the program draws itself
// draws on its first paint; outside a paint the state still means that a
// full repaint is on its way, and redraw passes give nothing meanwhile.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

class DeviceContext;
struct WindowObject;

// The redraw block: handle; on entry the work-area box to redraw (read by
// redraw passes; an empty box is the whole work area), on return the
// visible area; scroll x, y; the clip
// rectangle (screen OS units) of the pass.
struct RedrawBlock {
  WindowHandle handle = 0;
  int32_t box[4] = {};
  int32_t scroll_x = 0, scroll_y = 0;
  int32_t clip[4] = {};
};
static_assert(sizeof(RedrawBlock) == 44);

// Draws the window into `dc` (the part being painted): called by the window
// classes when the window system paints.
void window_paint(WindowObject* o, DeviceContext* dc);
// Fills the part of the window's client area beyond its work area (a host
// window larger than the work area: maximised, or after the work area
// shrank) with the desktop's light grey; the window never draws there.
void window_erase_beyond_work_area(WindowObject* o, DeviceContext* dc);

Err wimp_redraw_window(RedrawBlock* block, int* more);
Err wimp_update_window(RedrawBlock* block, int* more);
// Ends the pass: plots the icons, puts the drag outline back; more = 0.
Err wimp_get_rectangle(RedrawBlock* block, int* more);
// A redraw pass in which the pointer moves a drag outline: neither icons
// nor the outline are drawn by the pass itself.
Err wimp_redraw_window_for_outline(RedrawBlock* block, int* more);

// The window of the pass under way, or null.
WindowObject* redraw_pass_window();

// A window with the auto-redraw flag never hears of its redraws: the
// manager clears each rectangle and plots the icons itself.  Gadgets the
// program draws into icons (sliders, colour patches ...) would be lost
// there, so the manager's own pass hands each rectangle to this painter
// (after the clear, before the icons, as in a program's redraw pass); it
// draws whatever is registered for block.handle.  Null: none.
//
// An icon a gadget draws into is the gadget's: the gadget plots the icon
// itself under its own drawing, and the end of a pass (which plots the
// other icons over whatever the program drew) leaves it alone, or a filled
// icon would paint over the gadget.  `owns` tells which icons those are.
using AutoRedrawPainter = Err (*)(const RedrawBlock& block);
using GadgetIconTest = bool (*)(WindowHandle window, int32_t icon);
void redraw_set_gadget_hooks(AutoRedrawPainter painter, GadgetIconTest owns);
bool redraw_set_gadget_hooks_installed();  // something is installed (the start-up check)
// The painter above for the current rectangle of a program's own redraw
// pass, when the program claims the redraws of a window with gadgets.
Err redraw_paint_gadgets(const RedrawBlock& block);
// What windows the desktop redraws itself show besides their icons and
// gadgets (a database window's page), painted first in each rectangle of
// the pass; the painter passes by windows it does not know.  Null: none.
void redraw_set_content_painter(AutoRedrawPainter painter);
bool redraw_set_content_painter_installed();  // something is installed (the start-up check)

// An update outside the window's paint repaints the whole window at once.
// A change that updates many parts in one go (every frame of a record shown
// anew) holds those repaints: while a hold is on, updates are only noted,
// and when the last hold ends the window is repainted once, as the last of
// them would have left it: the boxes the updates named, or the whole window
// when one named none or the window scrolled while held.  Holds nest; a
// handle without a window does nothing.
void window_updates_hold(WindowHandle handle);
Err window_updates_release(WindowHandle handle);

// Asks for a repaint of a work-area box; a box at least 2^24 units wide and
// high, or none, is the whole window.  A handle below 1 does nothing.
Err wimp_force_redraw(WindowHandle handle, const int32_t* box);
// Every listed window, whole (the palette changed).
void windows_force_redraw_all();

// Boxes x0, y0, x1, y1 (x0, y0 inside, x1, y1 outside).
bool rect_overlaps(const int32_t* a, const int32_t* b);
void rect_intersect(const int32_t* a, const int32_t* b, int32_t* out);
Err rect_force_redraw(WindowHandle handle, const int32_t* box);

// A list of boxes to redraw, newest first, in a pool freed whole.
struct Pool;
struct RectEntry {
  RectEntry* next;
  int32_t box[4];
};
struct RectList {
  Pool* pool = nullptr;
  RectEntry* head = nullptr;
};
Err rectlist_init(RectList* list);
Err rectlist_free(RectList* list, Err pending);
// Adds the box unless it is empty.
Err rectlist_add(RectList* list, const int32_t* box);
// Removes the box from every entry, keeping the parts outside it (left,
// right, bottom and top bands, in that order).
Err rectlist_subtract(RectList* list, const int32_t* box);
Err rectlist_redraw(const RectList* list, WindowHandle handle);
