/*
 * Decides how the graph menu's entries look and what choosing one does. The chart style is one
 * word of bits: the kind in bits 0 to 3, each kind's sub-types in a group above them, and the
 * style_menu_ choice in bits 18 to 21. graph_menu_mark reads ticks and shades from the record,
 * graph_select_style works out a new style word without touching a graph, and graph_menu_select
 * applies an entry, trying styles first, then the record's switches and dialogues, and last the
 * page's edit entries and effects.
 */
#include "graphs/graph_menus.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "graphs/graph_dialogues.h"
#include "graphs/graph_effects.h"
#include "graphs/graph_fields.h"
#include "graphs/graph_toolbox.h"
#include "graphs/graph_window.h"
#include "host/text/c_locale.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {

// Each horizontal sub-type lies three bits above its vertical twin, so a shift by 3 turns the
// bars: 0x80 becomes 0x400.
constexpr uint32_t kVerticalBars = 0x380, kHorizontalBars = 0x1C00, kBarGroup = 0x1F80;

// The entries that clear a mask and set bits.
struct StyleEntry {
  // `clear` holds the kind bits and that kind's own sub-types, so the sub-types last chosen for
  // other kinds survive. The type_menu_ entries clear only the kind, which brings back its former
  // sub-type. The bar sub-types d to f are missing because their bits depend on the direction of
  // the bars.
  const char* name;
  uint32_t clear, set;
};
constexpr StyleEntry kStyleEntries[] = {
    {"style_menu_a", 0x3C0000, 0x40000}, {"style_menu_b", 0x3C0000, 0x80000},
    {"style_menu_c", 0x3C0000, 0x100000}, {"style_menu_d", 0x3C0000, 0x200000},
    {"type_menu_a", 0xF, 0x1},            {"type_menu_b", 0xF, 0x2},
    {"type_menu_c", 0xF, 0x4},            {"type_menu_d", 0xF, 0x8},
    {"gtype_a", 0x7F, 0x11},              {"gtype_b", 0x7F, 0x21},
    {"gtype_c", 0x7F, 0x41},              {"gtype_g", 0x600F, 0x2004},
    {"gtype_h", 0x600F, 0x4004},          {"gtype_i", 0x3800F, 0x8008},
    {"gtype_j", 0x3800F, 0x10008},        {"gtype_k", 0x3800F, 0x20008},
};

// The bit an entry stands for in the update pass.
uint32_t entry_bit(std::string_view e, uint32_t drawing) {
  // The exact lengths keep longer names such as "gtype_zv" out; they give 0 and are matched by
  // name later.
  if (e.size() == 12 && e.substr(0, 11) == "style_menu_" && e[11] >= 'a' && e[11] <= 'd')
    return 0x40000u << (e[11] - 'a');
  if (e.size() == 11 && e.substr(0, 10) == "type_menu_" && e[10] >= 'a' && e[10] <= 'd') return 1u << (e[10] - 'a');
  if (e.size() == 7 && e.substr(0, 6) == "gtype_" && e[6] >= 'a' && e[6] <= 'k') {
    const int n = e[6] - 'a';
    // Bar sub-types name the horizontal bits when the bars are horizontal.
    if (n >= 3 && n <= 5 && (drawing & kHorizontalBars)) return 0x400u << (n - 3);
    // a-f are bits 4-9; g-k (scatter and line) bits 13-17.
    return n < 6 ? 0x10u << n : 1u << (n + 7);
  }
  return 0;
}

// The sub-type group of the kind the style selects.
uint32_t selected_group(uint32_t style) {
  // The lowest kind bit set wins; with none set no sub-type is ticked.
  if (style & 0x1) return 0x70;
  if (style & 0x2) return kBarGroup;
  if (style & 0x4) return 0x6000;
  if (style & 0x8) return 0x38000;
  return 0;
}

bool has_value(const GraphGrouping& g) { return g.steps || g.list; }

}  // namespace

bool graph_menu_mark(const GraphRecord& g, const char* entry, GraphMenuMark* m) {
  const std::string_view e(entry);
  const uint32_t drawing = graph_drawn_style(g);
  *m = GraphMenuMark();
  if (const uint32_t bit = entry_bit(e, drawing)) {
    m->tick = (drawing & bit) != 0;
    // The style word can still hold sub-types of kinds not in use, so a sub-type is ticked only
    // when it belongs to the selected kind.
    if (e.substr(0, 6) == "gtype_") m->tick = m->tick && (selected_group(g.style) & bit);
    m->shade = !(g.allowed & bit);
    return true;
  }
  if (e == "gtype_zv" || e == "gtype_zh") {
    // Without a horizontal bit the vertical entry is ticked, whatever the kind.
    m->tick = ((drawing & kHorizontalBars) != 0) == (e == "gtype_zh");
    return true;
  }
  // The comma form sets the mark first and then returns true, meaning the entry is known.
  if (e == "GRGrid") return m->tick = g.grid != 0, true;
  if (e == "GRKey") return m->tick = g.key != 0, true;
  if (e == "Y_sum") return m->tick = g.y_treatment == 1, true;
  if (e == "Y_average") return m->tick = g.y_treatment == 2, true;
  if (e == "PieNone") return m->tick = g.pie_labels == 0, true;
  if (e == "PieVals") return m->tick = g.pie_labels == 1, true;
  if (e == "PiePerc") return m->tick = g.pie_labels == 2, true;
  if (e == "Scale") {
    m->tick = !g.automatic_limits;
    // Shaded when the graph's axes do not pass graph_axis_check.
    m->shade = !graph_axis_check(g).ok();
    return true;
  }
  if (e == "GroupBox" || e == "GroupBox2") {
    const bool second = e == "GroupBox2";
    m->tick = has_value(second ? g.z_grouping : g.x_grouping);
    // A grouping needs its axis's field.
    m->shade = (second ? g.z_field : g.x_field) == 0;
    return true;
  }
  if (e == "DataBox") return m->shade = g.data_sets.empty(), true;
  if (e == "Graphs") return m->tick = true, true;
  // Known entries that carry neither tick nor shade; returning true sets them apart from unknown
  // ones.
  if (e == "EdLayout" || e == "Browse" || e == "TogList" || e == "JnStats" || e == "EdQuery" || e == "EdSort")
    return true;
  return false;
}

bool graph_select_style(uint32_t* style, const char* entry) {
  const std::string_view e(entry);
  if (e == "gtype_zh" || e == "gtype_zv") {
    const bool horizontal = e == "gtype_zh";
    // Moves the sub-type to the other direction: style 0x82 turned horizontal gives 0x80 << 3 =
    // 0x400 and so 0x402, and turning it back gives 0x82 again. The mask 0x1F8D drops all bar
    // sub-types and the other three kinds.
    uint32_t moved = horizontal ? (*style & kVerticalBars) << 3 : (*style & kHorizontalBars) >> 3;
    // Already that way: the sub-type stays.
    if (!moved) moved = *style & (horizontal ? kHorizontalBars : kVerticalBars);
    *style = (*style & ~0x1F8Du) | moved | 0x2;
    return true;
  }
  if (e == "gtype_d" || e == "gtype_e" || e == "gtype_f") {
    const int n = e[6] - 'd';
    // Keeps the present direction: "gtype_e" on 0x402 gives 0x802. With no vertical bit set the
    // horizontal one is taken.
    const uint32_t bit = (*style & kVerticalBars) ? 0x80u << n : 0x400u << n;
    *style = (*style & ~0x1F8Du) | bit | 0x2;
    return true;
  }
  // An entry in neither form leaves *style unchanged and returns false, so the caller can try its
  // other meanings.
  for (const StyleEntry& s : kStyleEntries)
    if (e == s.name) {
      *style = (*style & ~s.clear) | s.set;
      return true;
    }
  return false;
}

bool graph_line_spacing(const char* text, int32_t* mode, int32_t* value) {
  // strtod follows the locale, so this holds it to the point as decimal sign while the text is
  // read.
  CLocaleScope c_locale;
  char* end = nullptr;
  double points = text ? std::strtod(text, &end) : NAN;
  // Null, text with no number in front, and numbers that are not finite all count as the default
  // and succeed. Trailing text is ignored, so "14pt" reads as 14.
  if (!text || end == text || !std::isfinite(points)) {
    *mode = 0;
    *value = 120;
    return true;
  }
  // Capped before scaling, which keeps the result at 1200000 or below, well inside 32 bits. "12.5"
  // gives mode 1 and 12500.
  if (points > 1200) points = 1200;
  const double thousandths = std::round(points * 1000);
  // Zero, negative numbers and those that round to no thousandth are refused, with both outputs
  // untouched.
  if (!(thousandths >= 1)) return false;
  *mode = 1;
  *value = static_cast<int32_t>(thousandths);
  return true;
}

Err graph_menu_select(Graph* g, const char* entry, bool* handled, const char* text) {
  const std::string_view e(entry);
  GraphRecord& r = g->record;
  GraphDefaults& d = graph_defaults_edit();
  *handled = true;
  uint32_t style = r.style;
  if (graph_select_style(&style, entry)) {
    const uint32_t before = graph_drawn_style(r);
    r.style = style;
    QB_TRY(toolbox_refresh(g));
    // r.drawing is read after the toolbox refresh. When the chart drawn is the same as before, the
    // new style is kept but the graph is neither marked modified nor redrawn.
    if (r.drawing == before) return Err();
    QB_TRY(graph_set_modified(g, nullptr, true));
    return graph_redraw(g);
  }
  // The common ending of the entries that change the record at once; those that open a dialogue
  // return without it.
  auto settle = [&]() -> Err {
    QB_TRY(graph_set_modified(g, nullptr, true));
    return graph_redraw(g);
  };
  if (e == "GRGrid") {
    // Assigned from right to left: the graph's value is flipped and the default takes the result,
    // so new graphs start as this one now is.
    d.grid = r.grid = r.grid ? 0 : 1;
    return settle();
  }
  if (e == "GRKey") {
    d.key = r.key = r.key ? 0 : 1;
    return settle();
  }
  if (e == "PieNone" || e == "PieVals" || e == "PiePerc") {
    d.pie_labels = r.pie_labels = e == "PieNone" ? 0 : e == "PieVals" ? 1 : 2;
    return settle();
  }
  if (e == "Y_sum" || e == "Y_average") {
    d.y_treatment = r.y_treatment = e == "Y_sum" ? 1 : 2;
    return settle();
  }
  if (e == "GroupBox" || e == "GroupBox2") {
    GraphGrouping& grouping = e == "GroupBox2" ? r.z_grouping : r.x_grouping;
    // A grouping set is cleared; none is set in the grouping box.
    if (!has_value(grouping))
      return graph_dialogue_open(g, e == "GroupBox2" ? GraphDialogue::kGroupingZ : GraphDialogue::kGroupingX);
    // Only the two flags are cleared; the rest of the grouping stays in the record.
    grouping.steps = grouping.list = false;
    return settle();
  }
  if (e == "Scale") {
    // Automatic limits become fixed ones, set in the "Scaling" box.
    if (r.automatic_limits) {
      r.automatic_limits = 0;
      return graph_dialogue_open(g, GraphDialogue::kScaling);
    }
    r.automatic_limits = 1;
    return settle();
  }
  if (e == "DataBox") return graph_dialogue_open(g, GraphDialogue::kDataTreat);
  if (e == "FInfo") return graph_dialogue_open(g, GraphDialogue::kFileInfo);
  // The page: its Edit entries and the effects on its selected texts.
  QB_TRY(graph_select_edit(g, entry, handled));
  // graph_select_edit has overwritten *handled, so the effects are tried only for entries it did
  // not take.
  if (*handled) return Err();
  return graph_select_effect(g, entry, text, handled);
}

}  // namespace qb::graphs
