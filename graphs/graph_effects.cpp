/*
 * Applies effect and edit menu entries to a graph's page. A style entry becomes a small change
 * function that change_selected runs on the text style of each selected item: page styles are
 * taken into the record, the record's texts are rewritten, and the page is made again with the
 * same selection. Entries that need more input open a box instead; the font and colour answers
 * come back through graph_effect_font and graph_effect_colour into that same path. Marks and the
 * spacing text are read from the first selected item, whose style stands for the selection.
 */
#include "graphs/graph_effects.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "desktop/classes/text_entry.h"
#include "desktop/core/font_names.h"
#include "graphs/graph_dialogues.h"
#include "graphs/graph_layout.h"
#include "graphs/graph_menus.h"
#include "graphs/graph_window.h"
#include "host/text/c_locale.h"
#include "host/text/messages.h"
#include "layouts/designer/designer_keys.h"
#include "layouts/dialogues/border_dialogue.h"
#include "layouts/designer/designer_select.h"
#include "layouts/dialogues/picformat_dialog.h"
#include "layouts/dialogues/textsize_dialog.h"
#include "render/fonts/fontmap.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {

// The first selected item's style, or -1.
int first_item(uint32_t items) {
  for (int i = 0; i < kGraphTextItems; ++i)
    if (items & (1u << i)) return i;
  return -1;
}

// Changes the graph text style of every selected item, then makes the page
// again with those items selected.
template <typename F>
Err change_selected(Graph* g, F change) {
  // The page may hold styles set by the layout's own boxes that the record lacks; unless they are
  // taken in first, the redraw from the record would lose them.
  graph_layout_adopt_styles(g);
  // Kept aside because the redraw makes the page again; the same bits select the items at the end.
  const uint32_t items = graph_layout_selected_items(*g);
  if (!items) return Err();
  GraphRecord& r = g->record;
  for (int i = 0; i < kGraphTextItems; ++i) {
    if (!(items & (1u << i))) continue;
    TextStyle st;
    QB_TRY(graph_text_to_style(r.text[i], &st));
    Err e = change(&st);
    if (!e) {
      graph_text_from_style(st, &r.text[i]);
      // The style's new size is its own: later scaling starts from it.
      r.base_x[i] = r.base_y[i] = r.base_spacing[i] = 0;
      r.text_scale[i] = 1;
    }
    // Released before the error is passed on, so a failed change leaves no style behind.
    textstyle_release(&st).ignore();
    QB_TRY(e);
  }
  QB_TRY(graph_set_modified(g, nullptr, true));
  QB_TRY(graph_redraw(g));
  return graph_layout_select_items(g, items);
}

// Flips from what the style's own font name says, so in a mixed selection each item turns from its
// own state: a bold and a plain item trade weights.
Err set_weight(TextStyle* st, bool toggle_bold, bool toggle_italic) {
  bool bold = false, italic = false;
  font_style_flags(st->name(), &bold, &italic);
  if (toggle_bold) bold = !bold;
  if (toggle_italic) italic = !italic;
  return textstyle_set_name(st, font_resolve(st->name(), &bold, &italic).c_str());
}

// The selection's style (the first selected item's), into a fresh style.
bool selection_style(Graph& g, TextStyle* out) {
  graph_layout_adopt_styles(&g);
  const int item = first_item(graph_layout_selected_items(g));
  if (item < 0) return false;
  // A style that cannot be made counts as no selection. It is released here, so the caller
  // releases the style only after a true result.
  if (graph_text_to_style(g.record.text[item], out)) {
    textstyle_release(out).ignore();
    return false;
  }
  return true;
}

// Sizes are in sixteenths of a point: 8 points is 8 x 16 = 128, 24 points is 384.
constexpr struct {
  const char* entry;
  int32_t size;
} kSizes[] = {{"GRPoint8", 128}, {"GRPoint10", 160}, {"GRPoint12", 192},
              {"GRPoint14", 224}, {"GRPoint18", 288}, {"GRPoint24", 384}};

// The position is the align value stored in the style, 0 to 3, so the order must stay.
constexpr const char* kAligns[] = {"GRAlignL", "GRAlignC", "GRAlignR", "GRAlignF"};

}  // namespace

// `handled` goes true first and back to false only when no name matched, so an entry that fails or
// finds nothing selected still counts as handled.
Err graph_select_effect(Graph* g, const char* entry, const char* text, bool* handled) {
  const std::string_view e(entry);
  *handled = true;
  for (int a = 0; a < 4; ++a)
    if (e == kAligns[a]) return change_selected(g, [a](TextStyle* st) { st->align = a; return Err(); });
  for (const auto& s : kSizes)
    if (e == s.entry)
      return change_selected(g, [&s](TextStyle* st) {
        // Fonts are let go before the size changes, and the leading is set last so that it sees
        // the new size.
        QB_TRY(textstyle_release_fonts(st));
        st->x_size = st->y_size = s.size;
        textstyle_set_leading(st);
        return Err();
      });
  if (e == "GRBold" || e == "GRItalic") {
    const bool bold = e == "GRBold";
    return change_selected(g, [bold](TextStyle* st) { return set_weight(st, bold, !bold); });
  }
  if (e == "GROtherSize") {
    // The layout's text size box on the selection; what it sets reaches
    // the graph's styles through the page's (graph_layout_adopt_styles).
    if (!graph_layout_selected_items(*g)) return Err();
    WindowHandle window = 0;
    return textsize_dialog_open(0, nullptr, g->layout, &window);
  }
  if (e == "GRTextFont") {
    // The font by name, the selection's shown first ("Homerton.Bold").
    const std::string now = graph_effect_font_name(*g);
    if (now.empty()) return Err();
    char name[128];
    std::snprintf(name, sizeof name, "%s", now.c_str());
    if (text_entry_run(msgs_lookup("GrFont"), name, sizeof name) != kDialogueOk) return Err();
    return graph_effect_font(g, name);
  }
  if (e == "GRPicture") {
    // The layout's picture format box on the selected frames (the chart's
    // and the key's pictures among them).
    if (!layout_count_selected(g->layout)) return Err();
    WindowHandle window = 0;
    return framedlg_open(g->layout, &window);
  }
  if (e == "GRBorder") {
    // The frame style box (border, margins, fill) on the selected frames;
    // what it sets stays with the page's styles across redraws.
    if (!layout_count_selected(g->layout)) return Err();
    return borderdlg_open(g->layout);
  }
  if (e == "GRTextFore") {
    TextStyle st;
    if (!selection_style(*g, &st)) return Err();
    const uint32_t initial = st.text_colour;
    textstyle_release(&st).ignore();
    return graph_colour_dialogue(g, initial, [](void* graph, uint32_t colour) {
      // The graph comes back as a bare pointer when a colour is chosen, so it is checked to be a
      // graph still before the cast.
      return graph_is_graph(graph) ? graph_effect_colour(static_cast<Graph*>(graph), colour) : Err();
    });
  }
  if (e == "GRLineSpcW") {
    int32_t mode = 0, value = 0;
    // A spacing below a thousandth of a point is ignored.
    if (!graph_line_spacing(text, &mode, &value)) return Err();
    return change_selected(g, [mode, value](TextStyle* st) {
      st->spacing_mode = static_cast<uint32_t>(mode);
      st->spacing_value = value;
      textstyle_set_leading(st);
      return Err();
    });
  }
  *handled = false;
  return Err();
}

Err graph_effect_font(Graph* g, const char* font) {
  // A name is one word: leading and trailing blanks go, and an empty or
  // control-character name changes nothing.
  std::string trimmed(font ? font : "");
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(0, 1);
  for (const char c : trimmed)
    if (static_cast<unsigned char>(c) < 32 || c == ' ') return Err();
  if (trimmed.empty()) return Err();
  font = trimmed.c_str();
  // A name that starts with a backslash is kept as it stands; others get \F in front, so
  // Homerton.Bold becomes \FHomerton.Bold.
  const std::string name = font[0] == '\\' ? std::string(font) : "\\F" + std::string(font);
  return change_selected(g, [&name](TextStyle* st) { return textstyle_set_name(st, name.c_str()); });
}

Err graph_effect_colour(Graph* g, uint32_t colour) {
  return change_selected(g, [colour](TextStyle* st) {
    // The low byte is cleared: 0x112233FF is stored as 0x11223300.
    st->text_colour = colour & 0xFFFFFF00u;
    return Err();
  });
}

bool graph_effect_mark(Graph& g, const char* entry, GraphEffectMark* m) {
  const std::string_view e(entry);
  *m = GraphEffectMark();
  if (e == "GRPicture" || e == "GRBorder") {
    m->shade = !g.layout || !layout_count_selected(g.layout);
    return true;
  }
  // The name is checked before the selection is read, so a foreign entry gives false without
  // touching the styles. GRLineSpace, GRTextSize and GRAlign can be shaded but get no tick.
  bool known = e == "GRBold" || e == "GRItalic" || e == "GRLineSpcW" || e == "GRLineSpace" || e == "GRTextFont" ||
               e == "GRTextSize" || e == "GRTextFore" || e == "GRAlign" || e == "GROtherSize";
  for (const char* a : kAligns) known = known || e == a;
  for (const auto& s : kSizes) known = known || e == s.entry;
  if (!known) return false;
  TextStyle st;
  if (!selection_style(g, &st)) {
    m->shade = true;
    return true;
  }
  for (int a = 0; a < 4; ++a)
    if (e == kAligns[a]) m->tick = st.align == a;
  bool bold = false, italic = false;
  font_style_flags(st.name(), &bold, &italic);
  if (e == "GRBold") m->tick = bold;
  if (e == "GRItalic") m->tick = italic;
  // Both sizes must match: a text with x_size 192 and y_size 160 ticks neither 12 nor 10 points.
  for (const auto& s : kSizes)
    if (e == s.entry) m->tick = st.x_size == s.size && st.y_size == s.size;
  textstyle_release(&st).ignore();
  return true;
}

std::string graph_effect_spacing_text(Graph& g) {
  TextStyle st;
  if (!selection_style(g, &st)) return "";
  std::string out;
  if (st.line_spacing > 0) {
    // Keeps the decimal sign a full stop whatever the locale: a spacing of 12500 thousandths gives
    // "12.5".
    CLocaleScope c_locale;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", st.line_spacing / 1000.0);
    out = buf;
  }
  textstyle_release(&st).ignore();
  return out;
}

std::string graph_effect_font_name(Graph& g) {
  const int item = first_item(graph_layout_selected_items(g));
  return item < 0 ? std::string() : g.record.text[item].font;
}

Err graph_select_edit(Graph* g, const char* entry, bool* handled) {
  const std::string_view e(entry);
  *handled = true;
  if (e == "ClearPage") {
    QB_TRY(graph_layout_clear(g));
    return g->window ? graph_window_force_redraw(g) : Err();
  }
  constexpr struct {
    const char* entry;
    int key;
  } kKeys[] = {{"GRClear", kKeyCtrlZ}, {"GRCopy", kKeyCtrlC},   {"GRCut", kKeyCtrlX},
               {"GRDelete", kKeyDelete}, {"GRPaste", kKeyCtrlV}, {"GRSelectAl", kKeyCtrlA}};
  for (const auto& k : kKeys)
    if (e == k.entry) {
      if (!g->layout) return Err();
      int claimed = 0;
      // What the page puts in `claimed` is not passed on, so the entry counts as handled whether
      // or not the key was used. A graph without a window sends all ones as its handle.
      return layout_designer_key(g->layout, g->window ? uint32_t(g->window) : 0xFFFFFFFFu, k.key, false, &claimed);
    }
  *handled = false;
  return Err();
}

std::string graph_font_listed(const std::string& name) {
  constexpr std::string_view kPlain = ".Medium";
  // The first dot must be the one that starts the ending: "Trinity.Medium" loses it, while
  // "A.B.Medium" and "Trinity.Medium.Italic" stay whole.
  if (name.size() > kPlain.size() && name.compare(name.size() - kPlain.size(), kPlain.size(), kPlain) == 0 &&
      name.find('.') == name.size() - kPlain.size())
    return name.substr(0, name.size() - kPlain.size());
  return name;
}

std::vector<std::string> graph_font_names() {
  std::vector<std::string> names;
  // Bit 0 of `look` is bold and bit 1 italic, so 0 is plain and 3 is both.
  for (const std::string& family : fontmap_families())
    for (int look = 0; look < 4; ++look)
      names.push_back(graph_font_listed(fontmap_style_name(family.c_str(), look & 1, look & 2)));
  // Sorting comes first because unique drops only neighbouring duplicates.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string graph_font_choice(Graph& g, const std::string& entry, bool member) {
  if (entry.empty()) return "";
  const std::string family = entry.substr(0, entry.find('.'));
  if (member) return entry.find('.') == std::string::npos ? fontmap_style_name(entry.c_str(), false, false) : entry;
  // The family alone: the selection's weight and style go with it.
  const std::string now = graph_effect_font_name(g);
  bool bold = false, italic = false;
  // The record keeps the bare font name, so \F is put in front as in a style's name. With nothing
  // selected both flags stay false and the family's plain look is given.
  if (!now.empty()) font_style_flags(("\\F" + now).c_str(), &bold, &italic);
  return fontmap_style_name(family.c_str(), bold, italic);
}

}  // namespace qb::graphs
