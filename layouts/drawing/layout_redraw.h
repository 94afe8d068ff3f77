// Redrawing a layout window: the whole chain of window records within one
// rectangle of a redraw or update pass, in a fixed order: section
// backgrounds, page margins (0xEEEEEE00), the hatching of repeated columns,
// every object's frame and border in drawing order, column separators and
// section lines in desktop colours, and the area below the layout's end.
// In output mode (printing, exporting; layouts/frames/frame_paint.h) no guides are
// drawn and the first frame error ends the redraw; otherwise one frame's
// error does not stop the others and the last one is answered.
#pragma once

#include <cstdint>

#include "desktop/core/redraw.h"
#include "host/base/error.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

namespace qb::layouts {

inline constexpr uint32_t kMarginColour = 0xEEEEEE00, kPortalHatchColour = 0x44444400;
inline constexpr int32_t kHatchSpacing = 48, kPortalHatchSpacing = 16;

struct LayoutRedrawContext {
  int32_t clip[4] = {};         // layout units
  int32_t limit = -2;           // line limit of the first object painted
  LayoutObject* object = nullptr;  // the one object repainted (with those above it), or null
  uint32_t window = 0;
  RedrawBlock redraw;
};

// Paints the chain within the block's current rectangle; without a clip the
// rectangle grown by 22 OS units and two pixels, in layout units.
Err layout_redraw(WindowRecord* chain, uint32_t window, double scale, const int32_t* clip, const RedrawBlock& redraw);
Err layout_redraw_area(WindowRecord* chain, uint32_t window, double scale, const LayoutRedrawContext& context);

// Several windows may show one layout, each on a record of its own, while
// the layout's frames hold the values of one of them.  Every paint of a
// chain in a window goes through the painter the record views install:
// it gives the frames the values of the window painted for the length of
// `paint(context)` and puts back what they held afterwards.  Left null,
// the frames are painted as they are.
using WindowValuesPainter = Err (*)(WindowRecord* chain, uint32_t window, Err (*paint)(void*), void* context);
void layout_set_window_values_painter(WindowValuesPainter painter);
bool layout_set_window_values_painter_installed();  // something is installed (the start-up check)
// Whether the window shows the values the chain's frames hold now; a
// change of a frame's value (layout_redraw_frame_box) repaints only the
// windows that do, while a change of the layout repaints them all.  Left
// null, every window does.
using WindowValuesShown = bool (*)(WindowRecord* chain, uint32_t window);
void layout_set_window_values_shown(WindowValuesShown shown);
bool layout_set_window_values_shown_installed();  // something is installed (the start-up check)
// Asks every window that shows the chain (or only `window` when it is not
// -1) to update the layout box, painting each rectangle; with `object` only
// that object and the ones above it are painted.
Err layout_redraw_object_box(WindowRecord* chain, uint32_t window, const int32_t box[4], int32_t limit,
                             LayoutObject* object = nullptr);
// The frame's box redrawn: through its layout's windows for a frame with an
// object.
Err layout_redraw_frame_box(LayoutFrame* frame, uint32_t window, const int32_t box[4], int32_t limit);
// Fills a layout box, aligned to whole pixels and clipped, in the margin colour.
Err layout_fill_box(WindowRecord* record, const int32_t box[4], double scale, const RedrawBlock& redraw,
                    uint32_t colour = kMarginColour);
// Fills a layout box with lines rising at 45 degrees `spacing` OS units apart.
Err layout_hatch_box(WindowRecord* record, const int32_t box[4], int32_t spacing, uint32_t colour, double scale,
                     const RedrawBlock& redraw);

// Whether the frame's background equals what lies behind it: cached in the
// object's flags 0x10 (equal) and 0x20 (known).
bool layout_background_matches(LayoutObject* object);
// The cached answers are forgotten by the database windows
// (dbwin_clear_object_marks, dbwindows/views/window_chain.h), and by the designer
// whenever what lies behind a frame may have changed: a frame moved or
// resized, its paper colour set, the drawing order changed.
void layout_forget_backgrounds(WindowRecord* record);
// Live-value mode of a record (flag 0x2000000 of its flags word).
inline constexpr uint32_t kWinLiveValues = 0x2000000;
void layout_set_live_values(WindowRecord* record, bool on);

// The interim redraw handler of database windows: paints the chain shown in
// the window through a redraw pass (wimp_redraw_window and its rectangles).
Err layout_window_redraw(WindowRecord* chain, uint32_t window, double scale);

}  // namespace qb::layouts
