/*
 * Holds the built-in colour lists, reads palette text and turns a colour index into the fill and
 * outline of a series. The bar drawer asks through a hook with no room for a list, so
 * GraphBarColourScope leaves the chart's list in a thread-local pointer and palette_bar_colours
 * picks it up there. Other callers pass a list straight to graph_series_colours. The hook must be
 * installed before a scope has any effect on bars.
 */
#include "graphs/graph_palette.h"

#include <cstdio>
#include <cstring>

#include "render/drawfiles/chart_bars.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {
constexpr uint32_t kGreys[8] = {0xFFFFFF00, 0xDDDDDD00, 0xBBBBBB00, 0x99999900,
                                0x77777700, 0x55555500, 0x33333300, 0x00000000};
// Distinct colours as BBGGRR00: blue, red, green, orange, purple, teal, gold, pink.
constexpr uint32_t kFillSeries[8] = {0xB4782800, 0x2828D200, 0x3CA03C00, 0x1E8CF000,
                                     0xA0508C00, 0xA0A01E00, 0x14BED200, 0xB48CF000};
constexpr uint32_t kLineSeries[8] = {0x96501400, 0x1414B400, 0x288C2800, 0x0078DC00,
                                     0x8C3C7800, 0x8C8C0000, 0x00A0BE00, 0x9664DC00};

thread_local const GraphColourList* g_current = nullptr;

// With no scope alive on this thread, the built-in filled list answers.
void palette_bar_colours(int32_t style, int32_t colour, uint32_t* fill, uint32_t* outline) {
  GraphColourList builtin;
  const GraphColourList* list = g_current;
  if (!list) {
    builtin.entries = graph_builtin_colours(0);
    list = &builtin;
  }
  // The bar drawer's styles are the shadings: 0 Flat, 1 Pseudo3D, 2 edged, 3 Outline.
  graph_series_colours(*list, style, colour, fill, outline);
}
}  // namespace

std::vector<uint32_t> graph_builtin_colours(int which) {
  std::vector<uint32_t> out(kGreys, kGreys + 8);
  const uint32_t* series = which == 1 ? kLineSeries : kFillSeries;
  out.insert(out.end(), series, series + 8);
  return out;
}

// An index the list has is used as it is, one below 8 falls back to the built-in entry, and the
// rest wrap. With 16 entries, index 17 gives 8 + 9 % 8 = 9.
uint32_t GraphColourList::colour(int32_t index) const {
  static const std::vector<uint32_t> builtin = graph_builtin_colours(0);
  // The wrap below divides by n - 8, so it needs a list with more than 8 entries; a shorter one
  // wraps in the built-in list instead.
  const std::vector<uint32_t>& e = entries.size() > 8 ? entries : builtin;
  if (index < 0) index = 0;
  if (index < static_cast<int32_t>(entries.size())) return entries[index];
  if (index < 8) return builtin[index];
  int32_t n = static_cast<int32_t>(e.size());
  return e[8 + (index - 8) % (n - 8)];
}

GraphPalettes::GraphPalettes() {
  fill.entries = graph_builtin_colours(0);
  line.entries = graph_builtin_colours(1);
  outline.entries = graph_builtin_colours(0);
}

const GraphColourList& GraphPalettes::select(uint32_t style) const {
  // Tested before the kind, so an outlined pie or bar chart takes the outline list too.
  if (graph_style_shading(style) == 3) return outline;
  if (style & (kGraphPie | kGraphBar)) return fill;
  return line;
}

Err graph_palette_load(GraphColourList* list, int filetype, const std::string& text) {
  if (filetype != 0xDFE && filetype != 0xFFF && filetype != 0xFED) return Err();
  std::vector<uint32_t> entries;
  size_t at = 0;
  // `<=` lets the text end with or without a line end. Any byte under 32 ends a line, so CR LF
  // just adds a blank one.
  while (at <= text.size()) {
    size_t end = at;
    while (end < text.size() && static_cast<unsigned char>(text[end]) >= 32) end++;
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line.size() > 15) return err_make(1, "BadPal");
    unsigned r = 0, g = 0, b = 0;
    char extra = 0;
    // The %c catches anything after the third number, even a space: the count is then 4 and the
    // line is refused.
    if (sscanf(line.c_str(), "%x,%x,%x%c", &r, &g, &b, &extra) != 3 || r > 255 || g > 255 || b > 255)
      return err_make(1, "BadPal");
    // "FF,80,00" becomes 0x0080FF00.
    entries.push_back((r << 8) | (g << 16) | (b << 24));
    if (entries.size() > 4096) return err_make(1, "BadPal");
  }
  // Text with no colour lines leaves an empty list, for which colour() gives built-in entries.
  list->entries = std::move(entries);
  return Err();
}

void graph_series_colours(const GraphColourList& list, int32_t shading, int32_t index, uint32_t* fill,
                          uint32_t* outline) {
  uint32_t c = list.colour(index);
  if (shading == 3) {
    *fill = 0xFFFFFFFF;
    *outline = c;
  } else if (shading == 1) {
    *fill = c;
    *outline = 0xFFFFFFFF;
  } else {
    *fill = c;
    *outline = list.colour(7);
  }
}

// Keeps only the pointer, so the list must outlive the scope. Scopes nest, provided they end in
// reverse order on the thread that made them.
GraphBarColourScope::GraphBarColourScope(const GraphColourList* list) : previous_(g_current) { g_current = list; }
GraphBarColourScope::~GraphBarColourScope() { g_current = previous_; }

void graph_install_bar_colours() { graph_set_bar_colours_hook(palette_bar_colours); }

}  // namespace qb::graphs
