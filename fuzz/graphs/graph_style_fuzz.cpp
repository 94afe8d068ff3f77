// Random toolbox clicks and type and style menu choices on a graph's style
// word, with the allowed styles of random axis choices: the style and the
// drawing style never hold two kinds, two sub-types of one kind, or two
// shadings.
#include <cstdint>
#include <cstdlib>

#include "graphs/graph_draw.h"
#include "graphs/graph_menus.h"
#include "graphs/graph_record.h"
#include "graphs/graph_toolbox.h"

using namespace qb::graphs;

namespace {

bool at_most_one(uint32_t word, uint32_t mask) {
  const uint32_t bits = word & mask;
  return (bits & (bits - 1)) == 0;
}

bool sound(uint32_t word) {
  return at_most_one(word, 0xF) && at_most_one(word, 0x70) && at_most_one(word, 0x1F80) &&
         at_most_one(word, 0x6000) && at_most_one(word, 0x38000) && at_most_one(word, 0x3C0000);
}

const char* const kEntries[] = {"style_menu_a", "style_menu_b", "style_menu_c", "style_menu_d", "type_menu_a",
                                "type_menu_b",  "type_menu_c",  "type_menu_d",  "gtype_a",      "gtype_b",
                                "gtype_c",      "gtype_d",      "gtype_e",      "gtype_f",      "gtype_g",
                                "gtype_h",      "gtype_i",      "gtype_j",      "gtype_k",      "gtype_zv",
                                "gtype_zh"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  uint32_t style = kGraphDefaultStyle, drawing = 0, allowed = 0x3FFFFF;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const uint8_t op = data[i], arg = data[i + 1];
    switch (op % 3) {
      case 0:  // a toolbox click
        style = toolbox_click_style(style, drawing, allowed, arg % 20);
        break;
      case 1:  // a type or style menu choice
        graph_select_style(&style, kEntries[arg % (sizeof kEntries / sizeof kEntries[0])]);
        break;
      default:  // new axis choices: X, Y and Z kinds 0-3 (Z also 5)
        allowed = graph_allowed_styles(arg & 3, (arg >> 2) & 3, (arg >> 4) % 6);
        break;
    }
    drawing = graph_drawing_style(allowed, style, drawing);
    if (!sound(style) || !sound(drawing)) abort();
    if ((drawing & ~allowed) & 0xF) abort();  // never a kind not allowed
  }
  return 0;
}
