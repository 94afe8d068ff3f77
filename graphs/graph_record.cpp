#include "graphs/graph_record.h"

namespace {
// Each kind's sub-type group: first bit and number of bits.
struct Group {
  int first, count;
};
constexpr Group kPieGroup{4, 3}, kBarGroup{7, 6}, kPointGroup{13, 2}, kLineGroup{15, 3};

uint32_t group_mask(Group g) { return ((1u << g.count) - 1) << g.first; }
}  // namespace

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
