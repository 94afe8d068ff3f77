/*
 * Runs the column of icons through which a user picks a chart's kind, sub-type, shading and
 * fields. A click edits the record's wished style; toolbox_refresh then finds the styles the axes
 * allow, derives from both the style to be drawn, and turns that into icon looks, sending the
 * desktop what differs. Icon texts and validation strings live in the graph's own GraphToolbox,
 * registered as an address region, so the region must exist before icons are bound and outlive the
 * window. Files dropped on the window arrive through toolbox_handler.
 */
#include "graphs/graph_toolbox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop/core/desktop_services.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/transfer.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "graphs/graph_draw.h"
#include "graphs/graph_fields.h"
#include "graphs/graph_window.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/text/messages.h"
#include "host/files/resources.h"
#include "host/text/utf8.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {

constexpr uint32_t kPieGroup = 0x70, kBarGroup = 0x1F80, kPointGroup = 0x6000, kLineGroup = 0x38000;

// Fallback names; toolbox_init replaces those that have a message text.
std::string g_shading[4] = {"2D", "3D", "3D edged", "Outline"};
ToolboxMenuOpener g_menu_opener = nullptr;

// ~word + 1 is -word, so 0x6000 gives 0x2000. 0 gives 0, which callers take as no bit set.
uint32_t lowest_bit(uint32_t word) { return word & (~word + 1); }

// Counts the shifts down to 1, so 0x400 gives 10. 0 and 1 both give 0, hence the separate test for
// 0 in toolbox_look.
int bit_index(uint32_t bit) {
  int i = 0;
  while (bit > 1) bit >>= 1, ++i;
  return i;
}

// The XOR acts as an OR while bits lies within mask, because those bits were just cleared; a bit
// outside mask would be toggled.
uint32_t change(uint32_t style, uint32_t mask, uint32_t bits) { return (style & ~mask) ^ bits; }

// The next sub-type: `from` lists the bits in order, `to` what each steps
// to; a group holding none of them gives 0 (which clears the kind).
uint32_t next_bits(uint32_t drawing, uint32_t group, uint32_t kind, std::initializer_list<int> from,
                   std::initializer_list<int> to) {
  // The lowest bit counts if several are set. A bar drawing with 0x100 matches 8 in its from list
  // and takes the 9 at the same place in to, giving kind | 0x200, so both lists must be equally
  // long.
  const uint32_t current = lowest_bit(drawing & group);
  auto t = to.begin();
  for (int f : from) {
    if (current == (1u << f)) return kind | (1u << *t);
    ++t;
  }
  return 0;
}

// A kind the axes do not allow leaves the style as it was. Otherwise the sub-type bits stay, so
// returning to a kind finds its earlier sub-type.
uint32_t kind_choice(uint32_t style, uint32_t allowed, uint32_t kind) {
  return (allowed & kind) ? change(style, 0xF, kind) : style;
}

// The graph toolbox's own sprites, loaded once and kept; 1 (the
// desktop's) when they cannot be had.
uint32_t graph_sprites() {
  // Failure is remembered too: word becomes 1 and the resource is not tried again.
  static uint32_t word = 0;
  if (!word) {
    uint8_t* area = nullptr;
    uint32_t region = 0;
    if (sprite_load_resource("SpriteGr3D", nullptr, &area).ok() &&
        addr32_region_add(area, get_le32(area), &region).ok())
      word = addr32_make(region, 0);
    else
      word = 1;
  }
  return word;
}

bool square_pixels() {
  ScreenInfo s;
  screen_info_read(&s, -1);
  return s.x_eig == s.y_eig;
}

// The 32-bit address is the region plus the offset from the struct's start, so the region must be
// registered already and p must point inside g->toolbox.
uint32_t address(Graph* g, const char* p) {
  return addr32_make(g->toolbox.region, size_t(p - reinterpret_cast<const char*>(&g->toolbox)));
}

// Points icon i's text (`text`) or validation string at the graph's own
// buffer, filled with `initial`.
void bind_text(Graph* g, uint8_t* block, int i, const char* initial) {
  // The first data word is the text's address and the third its buffer size. An initial text that
  // is too long is cut to fit.
  uint8_t* ic = wimp::icon(block, i);
  char* buffer = g->toolbox.texts[i];
  std::snprintf(buffer, sizeof g->toolbox.texts[i], "%s", initial);
  put_le32(ic + wimp::kIconData, address(g, buffer));
  put_le32(ic + wimp::kIconData + 8, sizeof g->toolbox.texts[i]);
}

void bind_validation(Graph* g, uint8_t* block, int i) {
  uint8_t* ic = wimp::icon(block, i);
  const uint32_t flags = get_le32(ic + wimp::kIconFlags);
  // Without this flag the data words hold the text itself, not pointers.
  if (!(flags & wimp::kIconIndirected)) return;
  const char* old = static_cast<const char*>(addr32_resolve(get_le32(ic + wimp::kIconData + 4)));
  if (!old) return;
  char* buffer = g->toolbox.valid[i];
  // Copies up to the first control character, which ends strings on RISC OS, or until just the
  // terminator still fits.
  size_t n = 0;
  while (n + 1 < sizeof g->toolbox.valid[i] && old[n] >= 32) buffer[n] = old[n], ++n;
  buffer[n] = '\0';
  // The field icons open their menus on a Select click: no menu pointer.
  if (char* p = std::strstr(buffer, ";pptr_menu")) *p = '\0';
  put_le32(ic + wimp::kIconData + 4, address(g, buffer));
}

// Sets an icon's flags to `flags` under `mask` when they differ, and its
// validation string to `valid` (null: unchanged).
Err set_icon(Graph* g, int i, uint32_t mask, uint32_t flags, const char* valid) {
  GraphToolbox& t = g->toolbox;
  uint8_t ic[wimp::kIconSize];
  QB_TRY(wimp_get_icon_state(t.window, i, ic));
  const uint32_t now = get_le32(ic + wimp::kIconFlags);
  bool changed = (now & mask) != (flags & mask);
  if (valid && std::strcmp(t.valid[i], valid) != 0) {
    // The icon reads its validation string from this buffer, so the call below is then needed to
    // show the change.
    std::snprintf(t.valid[i], sizeof t.valid[i], "%s", valid);
    changed = true;
  }
  t.icons[i].flags = (now & ~mask) | (flags & mask);
  if (!changed) return Err();
  // The clear word is 0, so the call flips exactly the differing bits: a colour byte going from
  // 0x17 to 0xE7 sends 0xF0 in the top byte. If just the string changed, the word is 0 and the
  // call serves to redraw the icon.
  return wimp_set_icon_state(t.window, i, (now & mask) ^ (flags & mask), 0);
}

constexpr int32_t kPaletteType = 0xFED, kTextType = 0xFFF, kCsvType = 0xDFE, kGraphType = 0xC28;

// A palette dropped on the toolbox: read into a new list that replaces the
// one the graph's chart is drawn with, so a bad palette changes nothing;
// every graph is drawn again.
Err load_palette(void* caller, const char* path, int32_t type, int) {
  Graph* g = static_cast<Graph*>(caller);
  if (!graph_is_graph(g)) return Err();
  std::ifstream in(latin1_to_utf8(path), std::ios::binary);
  if (!in) return err_make(1, "ErNoFile", path);
  std::stringstream bytes;
  bytes << in.rdbuf();
  GraphPalettes& palettes = graph_palettes_edit();
  // select gives a read-only reference, so its address is compared to find which list to edit.
  const GraphColourList& current = palettes.select(graph_drawn_style(g->record));
  GraphColourList& target = &current == &palettes.fill ? palettes.fill
                            : &current == &palettes.line ? palettes.line
                                                         : palettes.outline;
  QB_TRY(graph_palette_load(&target, type, bytes.str()));
  // Stops at the first redraw that fails; the new palette stays in place.
  for (int i = 0; Graph* each = graph_at(i); ++i) QB_TRY(graph_redraw(each));
  return Err();
}

Err toolbox_handler(WimpEvent* e, void* handle, int* claimed) {
  Graph* g = static_cast<Graph*>(handle);
  if (!graph_is_graph(g)) return Err();
  if (e->word[0] == wimp::kUserMessage || e->word[0] == wimp::kUserMessageRecorded) {
    // Message words: 4 is the action, 5 the window of a data transfer, 8 the window of a help
    // request, 10 the file type.
    const int32_t* m = e->data();
    // Help for the toolbox: the help service answers nothing here.
    if (m[4] == wimp::kActionHelpRequest && m[8] == g->toolbox.window) {
      *claimed = 1;
      return Err();
    }
    // Messages for other windows or actions are left unclaimed.
    if ((m[4] != xfer::kDataSave && m[4] != xfer::kDataLoad) || m[5] != g->toolbox.window) return Err();
    // Whatever is dropped on the toolbox is the graph's: a palette recolours,
    // graph, CSV and text files bring their data, any other type is refused.
    *claimed = 1;
    if (m[10] == kPaletteType) return xfer_reply(e, load_palette, nullptr, nullptr, nullptr, g);
    if (m[10] == kTextType || m[10] == kCsvType || m[10] == kGraphType)
      return xfer_reply(e, graph_load_data_file, nullptr, nullptr, nullptr, g);
    return err_make(1, "badftype");
  }
  if (e->word[0] != wimp::kMouseClick || e->word[4] != g->toolbox.window) return Err();
  *claimed = 1;
  return toolbox_click(g, e->word[5], e->word[3]);
}

}  // namespace

void toolbox_init() {
  const char* tokens[4] = {"Style2D", "Style3D", "Style3De", "StyleOut"};
  for (int i = 0; i < 4; ++i) {
    const char* text = msgs_lookup(tokens[i]);
    // A lookup that gives back the token itself counts as not found.
    if (text && *text && std::strcmp(text, tokens[i]) != 0) g_shading[i] = text;
  }
}

const char* toolbox_shading_name(int index) { return index >= 0 && index < 4 ? g_shading[index].c_str() : ""; }

// Replaces the kind and that kind's own sub-type group, leaving other groups alone. n must be 0-2
// for pie (kind 0) and 0-5 for bar (kind 1), where a negative n sets no sub-type. For other kinds
// 0-1 are points and 2-4 lines: n = 3 sets bit 16.
void graph_style_set_subtype(uint32_t* style, int32_t kind, int32_t n) {
  switch (kind) {
    case 0:
      *style = (*style & ~0x7Fu) | kGraphPie | (1u << (4 + n));
      break;
    case 1:
      *style = (*style & ~0x1F8Fu) | kGraphBar | (n < 0 ? 0 : 1u << (7 + n));
      break;
    default:
      if (n < 2)
        *style = (*style & ~0x600Fu) | kGraphPoint | (1u << (13 + n));
      else
        *style = (*style & ~0x3800Fu) | kGraphLine | (1u << (15 + n - 2));
      break;
  }
}

// Icons 4-7 choose a kind. Icons 8-11 do the same until that kind is being drawn, and from then on
// step its sub-type, starting from drawing rather than style so that the step follows what the
// icons show.
uint32_t toolbox_click_style(uint32_t style, uint32_t drawing, uint32_t allowed, int32_t icon) {
  switch (icon) {
    case 4: return kind_choice(style, allowed, kGraphPie);
    case 5: return kind_choice(style, allowed, kGraphPoint);
    case 6: return kind_choice(style, allowed, kGraphBar);
    case 7: return kind_choice(style, allowed, kGraphLine);
    case 8:
      if (!(drawing & kGraphPie)) return kind_choice(style, allowed, kGraphPie);
      return change(style, 0x7F, next_bits(drawing, kPieGroup, kGraphPie, {4, 5, 6}, {5, 6, 4}));
    case 9:
      if (!(drawing & kGraphPoint)) return kind_choice(style, allowed, kGraphPoint);
      return change(style, 0x600F, next_bits(drawing, kPointGroup, kGraphPoint, {13, 14}, {14, 13}));
    case 10:
      if (!(drawing & kGraphBar)) return kind_choice(style, allowed, kGraphBar);
      // Two separate cycles: 7 and 10 swap, while 8, 9, 11 and 12 go round. They match the two
      // sets graph_drawing_style chooses between, so a step never crosses from one set to the
      // other.
      return change(style, 0x1F8F,
                    next_bits(drawing, kBarGroup, kGraphBar, {7, 10, 8, 9, 11, 12}, {10, 7, 9, 11, 12, 8}));
    case 11:
      if (!(drawing & kGraphLine)) return kind_choice(style, allowed, kGraphLine);
      return change(style, 0x3800F, next_bits(drawing, kLineGroup, kGraphLine, {15, 16, 17}, {16, 17, 15}));
    case 12:
    case 13: {
      uint32_t next = lowest_bit(style & kGraphShadingBits) << 1;
      // A step past the last shading, or a style with none, starts at bit 18.
      if (!(next & kGraphShadingBits)) next = 1u << 18;
      return change(style, kGraphShadingBits, next);
    }
    default:
      return style;
  }
}

// Cuts the wished style down to what the axes allow; if no kind is left, the lowest allowed one is
// taken. With no kind allowed the result has none, which turns the Draw icon off.
uint32_t graph_drawing_style(uint32_t allowed, uint32_t style, uint32_t previous) {
  uint32_t d = allowed & style;
  if (!(d & kGraphKindBits) && (allowed & kGraphKindBits)) d |= lowest_bit(allowed & kGraphKindBits);
  if (lowest_bit(d & kGraphKindBits) == kGraphBar) {
    // Bars need a sub-type from the set in force: 0x1B00 (bits 8, 9, 11, 12) when 0x80 is not
    // allowed, else 0x480 (bits 7, 10). If the wish has none, the last drawing decides: 0x400
    // becomes 0x800, anything else 0x100.
    if (!(allowed & 0x80)) {
      if (!(d & 0x1B00)) d = (d & ~kBarGroup) | ((previous & 0x400) ? 0x800 : 0x100);
    } else if (!(d & 0x480)) {
      // The way back: 0x800 or 0x1000 becomes 0x400, anything else 0x80.
      d = (d & ~kBarGroup) | ((previous & 0x1800) ? 0x400 : 0x80);
    }
  }
  return d;
}

void toolbox_look(uint32_t drawing, uint32_t allowed, bool square, ToolboxLook* out) {
  struct Group {
    const char* prefix;
    uint32_t group;
    int first;
  };
  const Group groups[5] = {{"pie", kPieGroup, 4},
                           {"scat", kPointGroup, 13},
                           {"bar", kBarGroup, 7},
                           {"line", kLineGroup, 15},
                           {"style", kGraphShadingBits, 18}};
  for (int i = 0; i < 5; ++i) {
    const uint32_t bit = lowest_bit(drawing & groups[i].group);
    // Letters count from the group's first bit: bar 0x400 is bit 10, and 10 - 7 = 3 gives d, so
    // sbar27d on square pixels. An empty group shows a.
    const char letter = char('a' + (bit ? bit_index(bit) - groups[i].first : 0));
    std::snprintf(out->sprite[i], sizeof out->sprite[i], "s%s%s%c;r2", groups[i].prefix, square ? "27" : "12", letter);
  }
  // Icons 4-7 and 8-11 are pie, scatter, bar, line.
  const uint32_t kinds[4] = {kGraphPie, kGraphPoint, kGraphBar, kGraphLine};
  for (int i = 0; i < 4; ++i) {
    out->shaded[i] = !(allowed & kinds[i]);
    // toolbox_refresh puts this byte in bits 24-31 of the icon flags, background in the high half
    // and foreground in the low: 0x12 for a kind not allowed, 0xE7 for the one drawn, 0x17 for one
    // on offer.
    out->kind_colour[i] = !(allowed & kinds[i]) ? 0x12 : (drawing & kinds[i]) ? 0xE7 : 0x17;
  }
  out->draw_enabled = (drawing & kGraphKindBits) != 0;
  const int shading = graph_style_shading(drawing);
  out->shading = toolbox_shading_name(shading < 0 ? 0 : shading);
}

// Right minus left edge in the stored template, so no toolbox need exist; 0 when the template is
// missing.
int32_t toolbox_width() {
  const uint8_t* b = template_find_block("toolboxgr");
  return b ? wimp::word(b, 8) - wimp::word(b, 0) : 0;
}

Err toolbox_create(Graph* g) {
  GraphToolbox& t = g->toolbox;
  const uint8_t* stored = template_find_block("toolboxgr");
  if (!stored) return err_make(1, "ErrListTempl", "toolboxgr");
  const int32_t count = wimp::icon_count(stored);
  // Icons are addressed by fixed numbers throughout, so a template with another count is refused
  // before anything is built.
  if (count != kToolboxIcons) return err_make(1, "ErToolBox", count);
  t.block.assign(wimp::window_size(count), 0);
  QB_TRY(template_copy(t.block.data(), t.block.size(), stored));
  // Must precede the bind calls, which build addresses from t.region. A region left by an earlier
  // failed attempt is used again.
  if (!t.region) QB_TRY(addr32_region_add(&t, sizeof t, &t.region));
  uint8_t* b = t.block.data();
  put_le32(b + wimp::kSpriteArea, graph_sprites());
  // The column runs down the whole of its graph window, however tall
  // (maximised) that is: its work area reaches far below its icons.
  put_le32(b + wimp::kExtent + 4, static_cast<uint32_t>(std::min(get_le32s(b + wimp::kExtent + 4), kToolboxDepth)));
  // The axis buttons show only their letter.
  for (int i : {1, 2}) bind_text(g, b, i, i == 1 ? "Y" : "X");
  bind_text(g, b, 3, "Z");
  bind_text(g, b, 13, "");
  for (int i : {14, 15, 16}) bind_text(g, b, i, "");
  for (int i : {0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16}) bind_validation(g, b, i);
  for (int i = 0; i < kToolboxIcons; ++i) {
    t.icons[i].icon = i;
    t.icons[i].flags = get_le32(wimp::icon(b, i) + wimp::kIconFlags);
    t.icons[i].text[0] = '\0';
  }
  QB_TRY(wimp_create_window(b, &t.window));
  // A window without its handler could not react to clicks, so it is deleted and its handle
  // zeroed, which the other methods take as no window.
  if (Err e = wind_register_event_handler(t.window, nullptr, nullptr, toolbox_handler, g)) {
    wind_delete_window(t.window).ignore();
    t.window = 0;
    return e;
  }
  return toolbox_refresh(g);
}

void toolbox_delete(Graph* g) {
  GraphToolbox& t = g->toolbox;
  // The window goes first because its icons point into the region. The zeroed handles make a
  // second call do nothing.
  if (t.window) wind_delete_window(t.window).ignore();
  t.window = 0;
  if (t.region) addr32_region_remove(t.region);
  t.region = 0;
}

Err toolbox_refresh(Graph* g) {
  GraphRecord& r = g->record;
  // 1-3.
  r.allowed = graph_allowed_styles(graph_axis_kind(r, 0), graph_axis_kind(r, 1), graph_axis_kind(r, 2));
  // The old drawing serves as previous before it is overwritten. This happens even without a
  // window, so the record stays current.
  r.drawing = graph_drawing_style(r.allowed, r.style, r.drawing);
  GraphToolbox& t = g->toolbox;
  if (!t.window) return Err();
  // 4.
  ToolboxLook look;
  toolbox_look(r.drawing, r.allowed, square_pixels(), &look);
  const int sprite_icons[5] = {8, 9, 10, 11, 12};
  for (int k = 0; k < 5; ++k) {
    const int i = sprite_icons[k];
    const std::string valid = std::string("S") + look.sprite[k];
    // Icon 12 shows the shading and belongs to no kind, so it is never shaded.
    const bool shaded = k < 4 && look.shaded[k];
    QB_TRY(set_icon(g, i, wimp::kIconShaded, shaded ? wimp::kIconShaded : 0, valid.c_str()));
    std::snprintf(t.icons[i].text, sizeof t.icons[i].text, "%s", look.sprite[k]);
  }
  if (std::strcmp(t.texts[13], look.shading) != 0) QB_TRY(window_set_icon_text(t.window, 13, look.shading));
  for (int k = 0; k < 4; ++k) {
    const uint8_t c = look.kind_colour[k];
    QB_TRY(set_icon(g, 4 + k, 0xFF000000u, uint32_t(c) << 24, c == 0x17 ? "r1" : "r2"));
  }
  // The mask covers the colours and the button type in bits 12-15. Type 3 reports clicks; type 0
  // ignores Select while there is nothing to draw.
  if (look.draw_enabled)
    QB_TRY(set_icon(g, 0, 0xFF00F000u, 0x17003000u, "r5"));
  else
    QB_TRY(set_icon(g, 0, 0xFF00F000u, 0x12000000u, "r2"));
  // The chosen fields' names.
  const int field_icons[3] = {14, 15, 16};
  for (int axis = 0; axis < 3; ++axis) {
    std::string names = graph_axis_names(r, axis == 0 ? 0 : axis == 1 ? 1 : 2, ", ", false, 0);
    // Cut to 31 bytes before comparing, since a longer list compared whole would differ from the
    // icon's text at each refresh.
    char cut[32];
    std::snprintf(cut, sizeof cut, "%s", names.c_str());
    if (std::strcmp(cut, t.texts[field_icons[axis]]) != 0)
      QB_TRY(window_set_icon_text(t.window, field_icons[axis], cut));
  }
  return Err();
}

Err toolbox_click(Graph* g, int32_t icon, int32_t buttons) {
  // Axis 0 is X, 1 is Y and 2 is Z; -1 stands for a click on no particular axis. Without an opener
  // nothing happens.
  auto field_menu = [&](int32_t axis) { return g_menu_opener ? g_menu_opener(g, axis) : Err(); };
  if (buttons == 2) {
    switch (icon) {
      case 2: case 14: return field_menu(0);
      case 1: case 15: return field_menu(1);
      case 3: case 16: return field_menu(2);
      default: return field_menu(-1);
    }
  }
  // 4 is Select and 2 above is Menu. Adjust reaches the refresh below without changing the style.
  if (buttons == 4) {
    switch (icon) {
      case 0: return graph_redraw(g);
      case 2: case 14: return field_menu(0);
      case 1: case 15: return field_menu(1);
      case 3: case 16: return field_menu(2);
      case 17:
        // Carries on to the refresh; toolbox_click_style leaves the style alone for icon 17.
        graph_axis_reset(&g->record);
        break;
      default:
        break;
    }
  }
  GraphRecord& r = g->record;
  // The drawn style is compared, not the wished one, so a click that leaves the drawing as it was
  // does not mark the graph modified.
  const uint32_t before = r.drawing;
  if (buttons == 4) r.style = toolbox_click_style(r.style, r.drawing, r.allowed, icon);
  QB_TRY(toolbox_refresh(g));
  // The chart is drawn again by the Draw icon.
  return r.drawing != before ? graph_set_modified(g, nullptr, true) : Err();
}

void toolbox_set_menu_opener(ToolboxMenuOpener opener) { g_menu_opener = opener; }
// Tells whether an opener is set; it changes nothing.
bool toolbox_set_menu_opener_installed() { return g_menu_opener != nullptr; }

}  // namespace qb::graphs
