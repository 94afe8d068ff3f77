// The layout design window's tool icons: choosing a tool sets the window's
// mode (selecting, field editing, placing a field of a type, placing a
// portal); the icons show the current tool and field type; the placing
// tools are shaded while the layout may not be changed or has no fields.
//
// Tools by icon: 0 selecting (0x20001), 1 field editing (9), 2 placing
// with the kept type (0x20011), 18 placing a portal (0x20020001); the
// field-type tools 3 Text, 4 Boolean, 5 Integer, 6 Real, 7 Date, 8
// Interval, 9 Graphic, 10 File, 17 Formula, 20 Comment place a field of
// that type (type << 24 | 0x20011).
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

struct DocumentWindow;

// The mode word of a tool icon (0: none), and the field type a field-type
// tool places (-1: not a field-type tool).
uint32_t dbwin_design_tool_mode(int32_t icon);
int32_t dbwin_design_tool_type(int32_t icon);
// The tool icon that shows a field type (-1: none).
int32_t dbwin_design_type_icon(int32_t type);

// Chooses the tool (view kind 0 only).  A field-type tool in field mode
// describes the selected frames with that type instead of changing mode.
Err dbwin_design_tool(DocumentWindow* window, int32_t icon);
// Selects the tool icon and field icon the window's mode stands for.
Err dbwin_design_tool_icons(DocumentWindow* window);
// Icons 2, 18 and the field-type tools shaded unless the layout may be
// changed (access bit 30) and, for the field types, the layout has fields.
Err dbwin_design_tools_shade(DocumentWindow* window);

}  // namespace qb::dbwindows
