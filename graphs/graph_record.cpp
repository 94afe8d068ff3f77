/*
 * Works on the parts of a graph's model: the bits of the style word, the text sizes at the current
 * zoom of the drawing, and the text store behind data cells. The style functions share one table
 * of bit groups, so setting and reading a sub-type agree on where it lives. The two text functions
 * share the base sizes kept in the record, one updating them and the other only reading. Cells
 * point into one growing string by offset, which stays right when the string moves.
 */
#include "graphs/graph_record.h"

#include <cmath>
#include "graphs/layer.h"

namespace qb::graphs {

namespace {
// Each kind's sub-type group: first bit and number of bits.
struct Group {
  int first, count;
};
constexpr Group kPieGroup{4, 3}, kBarGroup{7, 6}, kPointGroup{13, 2}, kLineGroup{15, 3};

// For the bar group, six bits from bit 7, this is 0x3F << 7 = 0x1F80.
uint32_t group_mask(Group g) { return ((1u << g.count) - 1) << g.first; }
}  // namespace

// Clears all the kind bits but only the chosen kind's sub-type group, which is how the other
// groups survive. A bad index returns before the style is touched.
bool graph_style_set_kind(uint32_t* style, int32_t kind, int32_t subtype) {
  Group g;
  uint32_t kind_bit;
  if (kind == 0 && subtype >= 0 && subtype < 3) {
    g = kPieGroup, kind_bit = kGraphPie;
  } else if (kind == 1 && subtype >= 0 && subtype < 6) {
    g = kBarGroup, kind_bit = kGraphBar;
  } else if (kind == 2 && subtype >= 0 && subtype < 2) {
    g = kPointGroup, kind_bit = kGraphPoint;
  } else if (kind == 2 && subtype >= 2 && subtype < 5) {
    // Line sub-types follow the two Point ones in the same numbering: kind 2, sub-type 3 becomes
    // the second line bit, 1 << 16.
    g = kLineGroup, kind_bit = kGraphLine, subtype -= 2;
  } else {
    return false;
  }
  *style &= ~(kGraphKindBits | group_mask(g));
  *style |= kind_bit | (1u << (g.first + subtype));
  return true;
}

int32_t graph_style_kind(uint32_t style) {
  if (style & kGraphPie) return 0;
  if (style & kGraphBar) return 1;
  if (style & (kGraphPoint | kGraphLine)) return 2;
  return -1;
}

// Looks at the kind bits in the same order as graph_style_kind, so the two agree when several are
// set. Line answers from 2 upwards, matching what graph_style_set_kind takes.
int32_t graph_style_subtype(uint32_t style) {
  Group g;
  int32_t base = 0;
  if (style & kGraphPie)
    g = kPieGroup;
  else if (style & kGraphBar)
    g = kBarGroup;
  else if (style & kGraphPoint)
    g = kPointGroup;
  else if (style & kGraphLine)
    g = kLineGroup, base = 2;
  else
    return 0;
  for (int i = 0; i < g.count; i++)
    if (style & (1u << (g.first + i))) return base + i;
  return base;
}

void graph_style_set_shading(uint32_t* style, int32_t shading) {
  *style &= ~kGraphShadingBits;
  // An index outside 0 to 3 leaves no shading bit set, which graph_style_shading reports as -1.
  if (shading >= 0 && shading < 4) *style |= 1u << (kGraphShadingShift + shading);
}

int32_t graph_style_shading(uint32_t style) {
  for (int i = 0; i < 4; i++)
    if (style & (1u << (kGraphShadingShift + i))) return i;
  return -1;
}

GraphDefaults::GraphDefaults() {
  // Titles larger and centred, labels smaller: what the default graph file
  // also says, so that a program without it still draws tidily.
  for (int i = 0; i < kGraphTextItems; i++) {
    text[i].x_size = text[i].y_size = (i == kTextTitle || i == kTextPieTitle) ? 14 * 16 : 10 * 16;
    text[i].align = 1;
    text[i].background = 0xFFFFFFFFu;
  }
}

GraphRecord::GraphRecord(const GraphDefaults& d)
    : style(d.style), grid(d.grid), y_treatment(d.y_treatment), zoom(d.zoom), print_copies(d.print_copies),
      key(d.key), pie_labels(d.pie_labels) {
  for (int i = 0; i < kGraphTextItems; i++) text[i] = d.text[i];
}

namespace {
// Written as !(v >= 1) so that a NaN also gives 1; 16000 is the ceiling.
int32_t scaled(double base, double scale) {
  double v = std::round(base * scale);
  return !(v >= 1) ? 1 : v > 16000 ? 16000 : static_cast<int32_t>(v);
}
}  // namespace

// Scaling from the kept base stops rounding errors from building up. Size 160 at scale 0.5 becomes
// 80, and at 2 it becomes 320, still from base 160. If the 80 was edited to 100 in between, the
// new base is 100 / 0.5 = 200 and scale 2 gives 400.
void graph_text_rescale(GraphRecord* g, int item, double scale) {
  if (item < 0 || item >= kGraphTextItems || !std::isfinite(scale) || !(scale > 0)) return;
  GraphTextStyle& s = g->text[item];
  double current = g->text_scale[item] > 0 ? g->text_scale[item] : 1;
  bool edited = g->base_x[item] == 0 || s.x_size != scaled(g->base_x[item], current) ||
                s.y_size != scaled(g->base_y[item], current);
  if (edited) {
    g->base_x[item] = s.x_size / current;
    g->base_y[item] = s.y_size / current;
    g->base_spacing[item] = s.spacing_value / current;
  }
  s.x_size = scaled(g->base_x[item], scale);
  s.y_size = scaled(g->base_y[item], scale);
  if (s.spacing_mode != 0) s.spacing_value = scaled(g->base_spacing[item], scale);
  g->text_scale[item] = scale;
}

// Makes the same edit test as graph_text_rescale, and it must stay the same, or a saved size would
// differ from the base the next rescale uses.
GraphTextStyle graph_text_unscaled(const GraphRecord& g, int item) {
  GraphTextStyle s = g.text[item];
  double current = g.text_scale[item];
  if (current == 1 || !(current > 0)) return s;
  bool edited = g.base_x[item] == 0 || s.x_size != scaled(g.base_x[item], current) ||
                s.y_size != scaled(g.base_y[item], current);
  double bx = edited ? s.x_size / current : g.base_x[item], by = edited ? s.y_size / current : g.base_y[item];
  double bs = edited ? s.spacing_value / current : g.base_spacing[item];
  s.x_size = scaled(bx, 1);
  s.y_size = scaled(by, 1);
  if (s.spacing_mode != 0) s.spacing_value = scaled(bs, 1);
  return s;
}

bool GraphDataSet::make_cell(std::string_view text, int32_t kind, DataCell* out) {
  // Checked before anything changes, so a refusal leaves both the store and `out` as they were.
  if (text.size() > UINT32_MAX - texts.size()) return false;
  out->offset = static_cast<uint32_t>(texts.size());
  out->length = static_cast<uint32_t>(text.size());
  out->kind = kind;
  texts.append(text);
  return true;
}

// The old text stays in the store and the cell just points at the new range, so each real change
// makes the store longer. Appending can move the store, after which views taken earlier from
// text() or name() must not be used.
bool GraphDataSet::set_cell(int32_t r, int32_t c, std::string_view text, int32_t kind) {
  if (this->text(r, c) == text) return true;
  DataCell cell;
  if (!make_cell(text, kind, &cell)) return false;
  at(r, c) = cell;
  return true;
}

}  // namespace qb::graphs
