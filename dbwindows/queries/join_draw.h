// Drawing the join window: join lines first (a Draw path each, rounded at
// both bends, arrowheads at the kept sides, the "one" and "many" marks of
// enforced relationships), then the "Main" / "Subview" labels, then the
// table boxes in list order (later boxes on top): a double outline, the
// title bar (darker for the selected table), the scroll bar of a box
// shorter than its rows, and the field names with key fields in bold.
//
// Four text styles (title, label, row, key row) come from message tokens
// ("TTF", "TTX", "TTY" ...: font, sizes in points) and are made on first
// use; joinwin_styles_free releases them.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

struct RedrawBlock;

namespace qb::dbwindows {

struct JoinView;

// The redraw pass of the view's window: every rectangle the window asks for.
Err joinwin_redraw_window(JoinView* view);
// Draws the view into the rectangle of a pass under way (block: the pass's
// visible area, scroll and clip).
Err joinwin_redraw(JoinView* view, const RedrawBlock& block);
// The width in OS units of a text in the style whose font token is given
// ("TTF", "TGF", "TFF", "TBF"); an estimate when no font can be made.
int32_t joinwin_text_width(const char* font_token, const char* text);
void joinwin_styles_free();

}  // namespace qb::dbwindows
