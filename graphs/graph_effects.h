// The effects of a graph's page: the text style of the selected text
// frames changed one property at a time ("EffectMenu": alignment, bold,
// italic, the sizes 8 to 24 points, line spacing, font, text colour, the
// frame style).  The
// change goes to the graph's text styles of the items those frames show
// (title, axis titles, labels, key, pie texts), the page is made again
// from them and the same items stay selected; the graph is marked
// modified.  With no text frame selected nothing changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphs/graph_list.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

// Selects an effect entry: GRAlignL, GRAlignC, GRAlignR, GRAlignF, GRBold,
// GRItalic, GRPoint8 .. GRPoint24, GRLineSpcW (with the typed `text`);
// GROtherSize opens the text size box on the selection, GRTextFore the
// text colour box, GRPicture the picture format box and GRBorder the frame
// style box (border, margins, fill) on the selected frames (the chart's
// picture too; shaded with nothing selected), GRTextFont asks
// for a font name (the selection's shown).  `handled` is false for other entries.
Err graph_select_effect(Graph* graph, const char* entry, const char* text, bool* handled);
// The font of the selection by name ("Homerton.Bold"; blanks round it go,
// a name with blanks or control characters inside changes nothing); the
// text colour.
Err graph_effect_font(Graph* graph, const char* font);
Err graph_effect_colour(Graph* graph, uint32_t colour);

// The marks of an effect entry from the selection's shared style: the
// alignment, bold and italic ticks; every effect shaded with no text frame
// selected.  False for other entries.
struct GraphEffectMark {
  bool tick = false, shade = false;
};
bool graph_effect_mark(Graph& graph, const char* entry, GraphEffectMark* mark);
// The selection's line spacing as "%g" points (empty: none, or not exact)
// and its font name (empty: none selected).
std::string graph_effect_spacing_text(Graph& graph);
std::string graph_effect_font_name(Graph& graph);

// The fonts of the font list: every family of the font map in its four
// looks (plain, bold, italic, bold italic) as the map names them, sorted,
// each once; the plain look stands as the family alone ("Trinity",
// "Trinity.Bold", "Trinity.Medium.Italic").
std::vector<std::string> graph_font_names();
// A font list entry as a font name for graph_effect_font: a whole name
// (`member` chosen) is that font ("Trinity" as "Trinity.Medium"); a family
// alone keeps the selection's look ("Homerton" over "Trinity.Bold" gives
// "Homerton.Bold").
std::string graph_font_choice(Graph& graph, const std::string& entry, bool member);
// A font name as the list shows it ("Trinity.Medium" as "Trinity").
std::string graph_font_listed(const std::string& name);

// The page's Edit entries: GRCut, GRCopy, GRPaste, GRDelete, GRSelectAl,
// GRClear feed their keys (24, 3, 22, 127, 1, 26) to the page; ClearPage
// empties it, keeping the data.  `handled` is false for other entries.
Err graph_select_edit(Graph* graph, const char* entry, bool* handled);

}  // namespace qb::graphs
