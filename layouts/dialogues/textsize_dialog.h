// The text size dialogue (template "textsize"): the font size of the
// selected frames (icons 2 width and 4 height, points) and their line
// spacing in one of three modes (radio 8 per cent in icon 9, radio 11
// exact points in icon 12, radio 14 leading points in icon 15); 6 Cancel,
// 7 OK (Adjust keeps it open).  Sizes are read as layouts/designer/designer_style.h
// textsize_parse does; a width below 1 sixteenth is not applied and the
// dialogue stays; a height below 1 takes the width.  Return in a size icon
// applies; Tab, Down, Up and their Shift forms move the caret between the
// two size icons (a move from the width makes the height equal to it).
//
// Each open dialogue keeps its own record; it goes with its window.  A
// layout record that goes is forgotten by its dialogues (OK then changes
// nothing).
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "layouts/layer.h"

struct TextStyle;

namespace qb::layouts {

struct WindowRecord;

inline constexpr int kTsWidth = 2, kTsHeight = 4, kTsCancel = 6, kTsOk = 7, kTsPercentRadio = 8,
                     kTsPercent = 9, kTsExactRadio = 11, kTsExact = 12, kTsExtraRadio = 14, kTsExtra = 15;

// Opens the dialogue on `window` (made from the template by the caller, or
// 0 to make and open one here) for the selection of `layout`, showing
// `style` (null: the selection's shared style).  *out is the window.
Err textsize_dialog_open(WindowHandle window, const TextStyle* style, WindowRecord* layout, WindowHandle* out);
// The dialogue's event handler.
Err textsize_event(WimpEvent* event, void* handle, int* claimed);
// Every text size dialogue of the record forgets it (the record goes).
void textsize_forget_layout(const WindowRecord* record);

}  // namespace qb::layouts
