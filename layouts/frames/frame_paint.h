// Painting one frame inside a redraw rectangle of its window.
//
// Text lines go through the font paint batch (render/fonts/fontbatch.h): the
// style's colours, selected text white on black (white on red for an
// indirect value) over a band filled behind the selected lines, justified
// lines spread to the inner right edge.  Pictures, Boolean pictures and
// file-type icons are plotted by layouts/frames/frame_picture.h over the frame's
// background; the highlight of a selected non-text frame is an exclusive
// or of the background with its contrast colour, so painting it twice
// takes it away.  Boxes are in layout millipoints, everything drawn in OS
// units of the current output; the redraw block gives the visible area
// (box), scroll and current rectangle (clip) in screen OS units.
#pragma once

#include <cstdint>

#include "desktop/core/redraw.h"
#include "host/base/error.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

namespace qb::layouts {

// Line limits.
inline constexpr int32_t kLimitFull = -2, kLimitWithObject = -3;

// Fixed colours (palette words).
inline constexpr uint32_t kInvisibleFill = 0x55555500, kIndirectHighlight = 0x0000FF00;
inline bool colour_transparent(uint32_t palette_word) { return (palette_word & 0xFF) == 0xFF; }

// Output mode: drawing for a printer or an export (no guides, no marks,
// the first error ends a redraw).  Nests.
void layout_push_output_mode();
void layout_pop_output_mode();
bool layout_output_mode();

// The screen OS point of layout point (x, y) of the record in the redraw
// block's window; boxes likewise (not aligned).
void frame_layout_to_screen(WindowRecord* record, double scale, const RedrawBlock& redraw, const int32_t box[4],
                            int32_t out[4]);
// The current rectangle of the block in layout units, grown by `grow` OS
// units on every side.
void frame_clip_to_layout(WindowRecord* record, double scale, const RedrawBlock& redraw, int32_t grow,
                          int32_t out[4]);

// Paints a portal's rows inside its frame: the record views install it.
// The block's current rectangle is the frame's part of it; `clip` is in
// the frame's layout units.  Left null, portals paint nothing.
using PortalPainter = Err (*)(SubView* subview, double scale, const int32_t clip[4], const RedrawBlock& redraw);
void frame_set_portal_painter(PortalPainter painter);
bool frame_set_portal_painter_installed();  // something is installed (the start-up check)

// Paints the frame within the current rectangle.  `clip` (layout units) or
// null; a limit of -2 repaints non-text content whole; a limit above the
// number of lines clears the lines that vanished.
Err frame_plot(LayoutFrame* frame, double scale, const int32_t* clip, const RedrawBlock& redraw, int32_t limit);
// Repaints what changed in every window that shows the frame: the lines
// flagged changed (and those up to `limit` when lines vanished) of a text
// frame, the content of another kind when its repaint state or highlight
// changed.
Err frame_redraw(LayoutFrame* frame, uint32_t window, int32_t limit);
// First and last line index within the clip (layout units).
void frame_visible_lines(const LayoutFrame* frame, const int32_t clip[4], int32_t* first, int32_t* last,
                         int32_t line_count);
// Fills in the current graphics colour: clamped to +-32000 on screen, a
// filled Draw path in output mode when a Draw export is collecting.
void frame_fill_rect(int32_t x, int32_t y, int32_t width, int32_t height);
// Fills an OS box (x0, y0 inside; x1, y1 outside) in a palette colour
// through the clamp above.
Err frame_fill_box(const int32_t box[4], uint32_t palette_word);
// Exclusive-or of an OS box with a colour (0xBBGGRR00 words), twice restores.
void frame_xor_box(const int32_t box[4], uint32_t xor_word);

// The highlight of a selected non-text frame on its background.
uint32_t frame_highlight_colour(const LayoutFrame* frame);

// The drop caret: an inverted bar from (x, y) up `height` (layout units
// from the frame's view origin) drawn in the redraw block's window.
Err frame_ghost_caret_plot(LayoutFrame* frame, double scale, const RedrawBlock& redraw, int32_t x, int32_t y,
                           int32_t height);

// Counts of painting for tests: frames painted, text lines painted.
struct FramePaintCounts {
  int64_t frames = 0, lines = 0, fills = 0;
};
FramePaintCounts& frame_paint_counts();

}  // namespace qb::layouts
