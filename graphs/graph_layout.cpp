#include "graphs/graph_layout.h"

#include <algorithm>
#include <cmath>

#include "dbwindows/views/window_chain.h"
#include "desktop/core/font_names.h"
#include "layouts/designer/designer_place.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_window_hooks.h"
#include "layouts/model/style_lookup.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {

// The page in millipoints: 25/16 of a Draw unit.
constexpr int32_t kPageWidthMp = static_cast<int32_t>((int64_t(kGraphPageWidth) * 25 + 8) / 16);
constexpr int32_t kPageHeightMp = static_cast<int32_t>((int64_t(kGraphPageHeight) * 25 + 8) / 16);

// What the graph part put in place of the layers' own calls, so that it can
// hand on what is not its own.
struct Installed {
  LayoutStyleLookup style_lookup = nullptr;
  LayoutWindowHooks hooks;
  bool lookup_done = false;
};
Installed& installed() {
  static Installed i;  // the program's one graph part
  return i;
}

Graph* graph_of_layout(const WindowRecord* record) {
  if (!record) return nullptr;
  const WindowRecord* head = record->head ? record->head : record;
  for (int i = 0; Graph* g = graph_at(i); ++i)
    if (g->layout && g->layout == head) return g;
  return nullptr;
}

TextStyle* style_lookup(WindowRecord* record, int slot) {
  if (slot >= kGraphStyleBase && slot <= kGraphPictureStyle)
    if (Graph* g = graph_of_layout(record)) return &g->layout_styles[slot - kGraphStyleBase];
  return installed().style_lookup ? installed().style_lookup(record, slot) : layout_style_lookup_default(record, slot);
}

// The document windows the layers know of, then the graph windows that
// show the head.
void enumerate(WindowRecord* head, LayoutWindowVisit visit, void* context) {
  if (installed().hooks.enumerate) installed().hooks.enumerate(head, visit, context);
  for (int i = 0; Graph* g = graph_at(i); ++i)
    if (g->layout == head && g->window) visit(head, uint32_t(g->window), graph_layout_scale(*g), context);
}

void install() {
  Installed& in = installed();
  if (!in.lookup_done) {
    in.style_lookup = layout_set_style_lookup(style_lookup);
    in.lookup_done = true;
  }
  // The database windows may install their hooks after the graph part:
  // ours wrap whatever is there now.
  if (layout_window_hooks().enumerate != enumerate) {
    in.hooks = layout_window_hooks();
    LayoutWindowHooks h = in.hooks;
    h.enumerate = enumerate;
    layout_set_window_hooks(h);
  }
}

int32_t round_draw(double v) {
  return static_cast<int32_t>(std::clamp(std::lround(v), long(INT32_MIN / 2), long(INT32_MAX / 2)));
}

// Sets one style slot from a graph text style.  With `keep_look` the
// frame look the frame style box gave the slot (border, its scale and
// colour, margins, fill) stays while the graph is open: the graph's text
// styles do not hold it (their background is the text's, not a fill).
Err set_slot(TextStyle* slot, const GraphTextStyle& text, bool keep_look = true) {
  TextStyle fresh;
  QB_TRY(graph_text_to_style(text, &fresh));
  if (keep_look) {
    border_desc_release(&fresh.border);
    border_desc_copy(&fresh.border, &slot->border);
    fresh.border_colour = slot->border_colour;
    std::copy(slot->line_box, slot->line_box + 4, fresh.line_box);
    fresh.paper_colour = slot->paper_colour;
  }
  Err e = textstyle_release(slot);
  Err c = textstyle_copy(slot, &fresh);
  textstyle_release(&fresh).ignore();
  QB_TRY(e);
  return c;
}

// One label as a text frame whose text's baseline sits where the chart
// would have drawn it.
Err add_label(Graph* g, const GraphLabel& label) {
  TextStyle& slot = g->layout_styles[label.item];
  // Pie and key texts are drawn scaled: the slot takes the size drawn.
  if (slot.x_size != label.x_size || slot.y_size != label.y_size) {
    QB_TRY(textstyle_release_fonts(&slot));
    slot.x_size = label.x_size;
    slot.y_size = label.y_size;
    textstyle_set_leading(&slot);
  }
  if (slot.line_spacing < 1) textstyle_set_leading(&slot);
  // The text area in Draw units (16/25 of a millipoint): one line whose
  // baseline is the label's, wide enough for its text with room to spare,
  // so that a font measured at the window's scale never breaks it.
  const double spacing = slot.line_spacing * 16.0 / 25.0, descent = slot.descent * 16.0 / 25.0;
  const double spare = std::max(960.0, label.width * 0.06);
  double x0 = label.x, x1 = label.x + label.width;
  if (label.halign == 1) x0 -= spare / 2, x1 += spare / 2;
  else if (label.halign == 2) x0 -= spare;
  else x1 += spare;
  const double y0 = label.y - descent;
  const int32_t box[4] = {round_draw(x0), round_draw(y0), round_draw(x1), round_draw(y0 + spacing)};
  // The frame's alignment follows how the chart placed it, unless the
  // style asks for its own.
  const int32_t align = slot.align;
  if (align == 0) slot.align = label.halign;
  Err e = layout_add_text_frame(g->layout, kGraphStyleBase + label.item, label.text.c_str(), box);
  slot.align = align;
  return e;
}

}  // namespace

double graph_layout_scale(const Graph& g) {
  return double(g.zoom) * 0.0025 / double(g.reference_zoom > 0 ? g.reference_zoom : 100);
}

Err graph_text_to_style(const GraphTextStyle& t, TextStyle* out) {
  QB_TRY(textstyle_copy(out, nullptr));
  QB_TRY(textstyle_set_name(out, ("\\F" + t.font).c_str()));
  out->x_size = std::clamp(t.x_size, 1, 16000);
  out->y_size = std::clamp(t.y_size, 1, 16000);
  out->spacing_mode = static_cast<uint32_t>(std::clamp(t.spacing_mode, 0, 2));
  out->spacing_value = t.spacing_value;
  out->align = std::clamp(t.align, 0, 3);
  out->text_colour = t.text_colour == 0xFFFFFFFF ? 0 : t.text_colour;
  // Labels lie over the chart as its texts did: no ground, no margins.
  out->paper_colour = (t.background & 0xFFFFFF00u) | 0xFF;
  for (int32_t& m : out->line_box) m = 0;
  textstyle_set_leading(out);
  // Bold and italic come from the font found; a font the font map does not
  // know leaves them off and is drawn as the map's fallback.
  textstyle_font_weight_flags(out).ignore();
  return Err();
}

void graph_text_from_style(const TextStyle& s, GraphTextStyle* t) {
  const char* f = font_field(s.name(), 'F');
  if (f && *f) t->font.assign(f, font_field_length(f));
  t->x_size = std::clamp(s.x_size, 1, 16000);
  t->y_size = std::clamp(s.y_size, 1, 16000);
  t->spacing_mode = static_cast<int32_t>(s.spacing_mode);
  t->spacing_value = s.spacing_value;
  t->align = s.align;
  t->text_colour = s.text_colour & 0xFFFFFF00u;
}

Err graph_layout_create(Graph* g) {
  install();
  if (g->layout) return Err();
  const int32_t box[4] = {0, -kPageHeightMp, kPageWidthMp, 0};
  WindowRecord* r = nullptr;
  QB_TRY(dbwin_chain_new(&r, nullptr, nullptr, box));
  r->flags |= kGraphLayoutModes;
  g->layout = r;
  for (int i = 0; i < kGraphTextItems; ++i) QB_TRY(set_slot(&g->layout_styles[i], g->record.text[i], false));
  // The pictures' style: no margins, no ground of its own.
  TextStyle& pic = g->layout_styles[kGraphPictureStyle - kGraphStyleBase];
  QB_TRY(textstyle_release(&pic));
  QB_TRY(textstyle_copy(&pic, nullptr));
  pic.kind = kStylePicture;
  pic.paper_colour = 0xFFFFFFFF;
  for (int32_t& m : pic.line_box) m = 0;
  return Err();
}

void graph_layout_delete(Graph* g) {
  if (g->layout) dbwin_delete_chain(g->layout, Err()).ignore();
  g->layout = nullptr;
  for (TextStyle& s : g->layout_styles) textstyle_release(&s).ignore();
}

Err graph_layout_clear(Graph* g) {
  if (!g->layout) return Err();
  while (LayoutObject* o = g->layout->objects) QB_TRY(dbwin_remove_child(o));
  return Err();
}

Err graph_layout_build(Graph* g, const GraphParts& parts) {
  QB_TRY(graph_layout_create(g));
  QB_TRY(graph_layout_clear(g));
  auto fill = [&]() -> Err {
    for (int i = 0; i < kGraphTextItems; ++i) QB_TRY(set_slot(&g->layout_styles[i], g->record.text[i]));
    // Pictures go to the front of the drawing order: the key, then the
    // chart before it, both behind every label.
    if (!parts.key.empty())
      QB_TRY(layout_add_picture_frame(g->layout, kGraphPictureStyle, parts.key.data(), long(parts.key.size()),
                                      parts.key_box));
    if (!parts.chart.empty())
      QB_TRY(layout_add_picture_frame(g->layout, kGraphPictureStyle, parts.chart.data(),
                                      long(parts.chart.size()), parts.chart_box));
    for (const GraphLabel& label : parts.labels) QB_TRY(add_label(g, label));
    return Err();
  };
  Err e = fill();
  // The slots keep the graph's own sizes for the effects to start from,
  // also when a frame could not be made (the labels change their sizes).
  for (int i = 0; i < kGraphTextItems; ++i) {
    if (Err s = set_slot(&g->layout_styles[i], g->record.text[i]); s && !e) e = s;
    g->layout_built[i] = g->record.text[i];
    graph_text_from_style(g->layout_styles[i], &g->layout_built[i]);
  }
  return e;
}

bool graph_layout_adopt_styles(Graph* g) {
  if (!g->layout) return false;
  bool changed = false;
  for (int i = 0; i < kGraphTextItems; ++i) {
    GraphTextStyle now = g->layout_built[i];
    graph_text_from_style(g->layout_styles[i], &now);
    if (now == g->layout_built[i]) continue;
    // Only what the page's style changed goes to the graph's.
    GraphTextStyle& t = g->record.text[i];
    const GraphTextStyle& was = g->layout_built[i];
    if (now.font != was.font) t.font = now.font;
    if (now.x_size != was.x_size || now.y_size != was.y_size) {
      t.x_size = now.x_size;
      t.y_size = now.y_size;
      g->record.base_x[i] = g->record.base_y[i] = g->record.base_spacing[i] = 0;
      g->record.text_scale[i] = 1;
    }
    if (now.spacing_mode != was.spacing_mode || now.spacing_value != was.spacing_value) {
      t.spacing_mode = now.spacing_mode;
      t.spacing_value = now.spacing_value;
    }
    if (now.align != was.align) t.align = now.align;
    if (now.text_colour != was.text_colour) t.text_colour = now.text_colour;
    g->layout_built[i] = now;
    changed = true;
  }
  if (changed) graph_set_modified(g, nullptr, true).ignore();
  return changed;
}

uint32_t graph_layout_selected_items(Graph& g) {
  uint32_t items = 0;
  if (!g.layout) return 0;
  for (LayoutObject* o = g.layout->objects; o; o = o->next)
    if ((o->flags & kObjSelected) && o->style_number >= kGraphStyleBase && o->style_number < kGraphPictureStyle)
      items |= 1u << (o->style_number - kGraphStyleBase);
  return items;
}

Err graph_layout_select_items(Graph* g, uint32_t items) {
  if (!g->layout || !items) return Err();
  for (LayoutObject* o = g->layout->objects; o; o = o->next) {
    const int n = o->style_number - kGraphStyleBase;
    if (n >= 0 && n < kGraphTextItems && (items & (1u << n)))
      QB_TRY(layout_object_set_flags(o, kObjSelected, kObjSelected));
  }
  return Err();
}

Err graph_layout_select_all(Graph* g, bool on) {
  if (!g->layout) return Err();
  return layout_set_selection(g->layout, on ? 1 : 0, 1);
}

int graph_layout_frame_count(const Graph& g) {
  int n = 0;
  for (const LayoutObject* o = g.layout ? g.layout->objects : nullptr; o; o = o->next) ++n;
  return n;
}

}  // namespace qb::graphs
