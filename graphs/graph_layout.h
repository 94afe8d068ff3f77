// The graph's page as a layout: a layout window record (no desktop window
// of its own) whose one section is the chart's page, 269429 x 190494 Draw
// units, shown by the graph window at the graph's zoom.  Preparing the page
// empties it, then the chart's and the key's diagrams go in as picture
// frames in style 266 at their diagrams' boxes (no margins) and every
// upright text as a text frame in style 256 + its text item.  The user
// selects, moves and restyles these frames there; the effects change the
// graph's text styles, which the next preparation draws with.
//
// Style numbers 256 to 266 are found through the program's style-slot
// look-up (layouts/model/style_lookup.h), which the graph part extends: they are
// the styles of the graph whose page the record is.
#pragma once

#include <cstdint>

#include "graphs/graph_draw.h"
#include "graphs/graph_list.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

constexpr int kGraphStyleBase = 256, kGraphPictureStyle = 266;
// Mode bits of the page: double-click editing and a layout that is not a
// database's.
constexpr uint32_t kGraphLayoutModes = 0x20080;

// Makes the graph's page record and its eleven styles; installs the style
// look-up and the window enumeration (once).  A graph with one: nothing.
Err graph_layout_create(Graph* graph);
// Deletes the record (none: nothing) and releases the styles.
void graph_layout_delete(Graph* graph);
// Empties the page and fills it from a drawn page; the styles follow the
// graph's text styles first.
Err graph_layout_build(Graph* graph, const GraphParts& parts);
// Takes into the graph's text styles what the layout's own dialogues (text
// size, colour) changed in the page's styles since it was made; true when
// anything changed (the graph is then marked modified).
bool graph_layout_adopt_styles(Graph* graph);
// Empties the page, keeping the graph's data ("ClearPage").
Err graph_layout_clear(Graph* graph);
// OS units per millipoint at the graph's zoom (0.0025 at 100 %).
double graph_layout_scale(const Graph& graph);

// The text items (bit 1 << item) of the selected text frames.
uint32_t graph_layout_selected_items(Graph& graph);
// Selects the text frames of those items (after the page was made again).
Err graph_layout_select_items(Graph* graph, uint32_t items);
// Every frame of the page (select all); none.
Err graph_layout_select_all(Graph* graph, bool on);
int graph_layout_frame_count(const Graph& graph);

// A graph text style as a layout text style (a fresh style: the caller
// releases it), and back (font, sizes, spacing, alignment, text colour).
Err graph_text_to_style(const GraphTextStyle& text, TextStyle* out);
void graph_text_from_style(const TextStyle& style, GraphTextStyle* text);

}  // namespace qb::graphs
