// A graph's toolbox: the pane beside its window ("toolboxgr", exactly 18
// icons) that chooses the chart kind, steps through each kind's sub-types
// and the shadings, opens the axes' field menus, draws and resets.
//
// Every choice lives in the graph's style word.  Bit groups and the masks a
// change clears:
//   kind 0-3 (0xF); pie 4-6 (0x7F); bar 7-12 (0x1F8F); point 13-14
//   (0x600F); line 15-17 (0x3800F); shading 18-21 (0x3C0000).
// A change is style = (style AND NOT mask) XOR new bits, the new bits the
// kind bit and the next sub-type (the current one read from the drawing
// style).  The drawing style is what is drawn: allowed AND style, with the
// lowest allowed kind added when none is left and the bar fix-ups.
//
// Icons: 0 draw; 2/14 X, 1/15 Y, 3/16 Z field menus; 4 pie, 5 scatter,
// 6 bar, 7 line; 8-11 their sub-types (a sprite each); 12, 13 shading;
// 17 reset.  Icons are set only when their look changes.
//
// Files dropped on the toolbox: a palette (&FED) recolours the list the
// graph is drawn with; graph, CSV and text files (&C28, &DFE, &FFF) bring
// their data into the graph; any other type is refused with "badftype".
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "graphs/graph_list.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

// How far down the toolbox column's work area reaches (OS units below its
// top): the pane stands the whole height of its window, maximised too.
constexpr int32_t kToolboxDepth = -4096;

// The part's start-up share: the four shading names ("Style2D",
// "Style3D", "Style3De", "StyleOut").
void toolbox_init();
const char* toolbox_shading_name(int index);

// Sets a kind's sub-type: kind 0 pie (bit 4 + n), 1 bar (bit 7 + n, or
// only the kind bit when n is -1), 2 point (bit 13 + n for n < 2, else
// line with bit 15 + (n - 2)); the kind's group is cleared first.
void graph_style_set_subtype(uint32_t* style, int32_t kind, int32_t n);

// The style after a Select click on `icon`, given the drawing style and the
// allowed styles (icons without a style effect give the style unchanged).
uint32_t toolbox_click_style(uint32_t style, uint32_t drawing, uint32_t allowed, int32_t icon);

// Refresh steps 2 and 3: the drawing style from the allowed styles and the
// style, with `previous` the drawing style before.
uint32_t graph_drawing_style(uint32_t allowed, uint32_t style, uint32_t previous);

// What each icon shows for a drawing style.
struct ToolboxLook {
  char sprite[5][32];    // icons 8, 9, 10, 11, 12: "s" prefix size letter ";r2"
  bool shaded[4];        // icons 8-11: their kind is not allowed
  uint8_t kind_colour[4];  // icons 4-7: 0x12 not allowed, 0xE7 chosen, 0x17 else
  bool draw_enabled;     // icon 0: the drawing style has a kind
  const char* shading;   // icon 13's text
};
// `square`: the screen's x and y pixel factors are equal ("27", else "12").
void toolbox_look(uint32_t drawing, uint32_t allowed, bool square, ToolboxLook* out);

// The graph's toolbox pane from "toolboxgr": its own buffers bound, its
// handler registered, its icons refreshed.  "ErToolBox" when the template
// has another number of icons than 18.
Err toolbox_create(Graph* graph);
void toolbox_delete(Graph* graph);
// The pane's width in OS units (0 without the template).
int32_t toolbox_width();

// Recomputes the allowed and drawing styles from the chosen fields and
// updates the icons that changed.
Err toolbox_refresh(Graph* graph);

// A click on the pane: `buttons` 4 Select, 1 Adjust, 2 Menu.
Err toolbox_click(Graph* graph, int32_t icon, int32_t buttons);

// The field menus (axis 0 X, 1 Y, 2 Z) are opened through this hook, set by
// the graph menus; without it a field menu click does nothing.
using ToolboxMenuOpener = Err (*)(Graph* graph, int32_t axis_or_minus_one);
void toolbox_set_menu_opener(ToolboxMenuOpener opener);
bool toolbox_set_menu_opener_installed();  // something is installed (the start-up check)

}  // namespace qb::graphs
