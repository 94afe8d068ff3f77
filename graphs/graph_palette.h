// Colour lists of charts: one for filled charts (pie and bar), one for
// point and line charts, one for the Outline shading.  Entries are palette
// words 0xBBGGRR00 (-1 no colour).  Entries 1 (key background, minor grid),
// 3 (major grid) and 7 (outlines, key frame) have fixed roles; series n
// (in order of first appearance) takes colour index 8 + n, and an index
// past the list wraps within the entries from 8 upwards.  A list of 8
// entries or fewer takes the missing ones from the built-in list.
//
// Palette text: "#" comment lines, blank lines, and "RR,GG,BB" lines in
// hexadecimal ("BadPal" for any other line).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphs/graph_record.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

struct GraphColourList {
  std::vector<uint32_t> entries;
  uint32_t colour(int32_t index) const;
};

struct GraphPalettes {
  GraphColourList fill, line, outline;  // F, L, O
  GraphPalettes();                      // the built-in lists
  // O for the Outline shading, F for pie and bar charts, else L.
  const GraphColourList& select(uint32_t drawing_style) const;
};

// The built-in list: 0-7 white to black (1 light grey, 3 grey, 7 black),
// 8-15 distinct colours.  `which` 0 F, 1 L, 2 O.
std::vector<uint32_t> graph_builtin_colours(int which);

// Reads palette text into `list`, replacing it only on success.  `filetype`
// must be &DFE, &FFF or &FED (a dropped palette); any other type changes
// nothing and succeeds.
Err graph_palette_load(GraphColourList* list, int filetype, const std::string& text);

// Fill and outline of a series: Outline (shading 3) fill -1, outline the
// colour; Pseudo3D (1) fill the colour, no outline; Flat and Pseudo3DEdged
// fill the colour, outline colour 7.
void graph_series_colours(const GraphColourList& list, int32_t shading, int32_t index, uint32_t* fill,
                          uint32_t* outline);

// While one lives, the bar drawer's colour hook answers from `list` on
// this thread (the drawing of one chart); the previous answer comes back
// when it ends.
class GraphBarColourScope {
 public:
  explicit GraphBarColourScope(const GraphColourList* list);
  ~GraphBarColourScope();
  GraphBarColourScope(const GraphBarColourScope&) = delete;
  GraphBarColourScope& operator=(const GraphBarColourScope&) = delete;

 private:
  const GraphColourList* previous_;
};
// Installs the palette rule as the bar drawer's colour hook (once at start-up).
void graph_install_bar_colours();

}  // namespace qb::graphs
