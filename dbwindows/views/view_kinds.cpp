#include "dbwindows/views/view_kinds.h"
#include "dbwindows/records/page_strips.h"

#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/views/view_frames.h"

#include "dbwindows/queries/query_toolbox.h"
#include "dbwindows/design/section_column.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/design/design_tools.h"
#include "dbwindows/views/window_services.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_modes.h"
#include "desktop/core/handlers.h"
#include "desktop/core/redraw.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "fields/field_desc.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/text/messages.h"
#include "host/files/resources.h"
#include "render/fonts/fonts.h"
#include "render/graphics/redraw_slots.h"
#include "render/images/sprite_dib.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

using namespace wimp;

const int32_t kTemplateOf[11] = {0, 1, 2, 1, 3, 4, 5, 6, 7, 7, 2};
const char* const kTemplateNames[8] = {"ToolBox", "ToolData", "ToolData", "ToolSort",
                                       "ToolFind", "ToolUpdate", "ToolSQL", "ToolTables"};

// The emulated windows' outlines are their visible areas: no frame inside.
constexpr int32_t kFrameWidth = 0, kFrameHeight = 0;

// Window-word tables: icon byte, one 16-bit value (two when bit 7 is set),
// ended by 0xFF.  The dialogue object keeps them; nothing reads the values.
#define W1(i) uint8_t(i), 0, 0
#define W2(i) uint8_t(0x80 | (i)), 0, 0, 0, 0
const uint8_t kWords0[] = {W1(0),  W1(1),  W1(2),  W1(3),  W1(4),  W1(5),  W1(6),  W1(7),  W1(8),  W1(9),
                           W1(10), W1(11), W1(12), W1(13), W1(15), W1(16), W1(17), W1(18), W1(20), 0xFF};
const uint8_t kWords1[] = {W2(1), W2(2), W1(3), W2(4), W2(5), W1(7), W1(10), W1(11), W1(12), W1(13), 15, 1, 0, 0xFF};
const uint8_t kWords2[] = {W2(1), W2(2), W1(3), W2(4), W2(5), W1(7), W1(10), W1(11), W1(12), W1(13), 15, 2, 0, 0xFF};
const uint8_t kWords3[] = {W1(1), W1(2), W1(5), 0xFF};
const uint8_t kWords4[] = {W1(1), W1(2), W1(3), W1(7), W1(10), 0xFF};
const uint8_t kWords5[] = {W1(1), 0xFF};
#undef W1
#undef W2
const uint8_t* const kWordTables[8] = {kWords0, kWords1, kWords2, kWords3, kWords4, kWords5, nullptr, nullptr};
const int kWordEntries[8] = {19, 11, 11, 3, 5, 1, 0, 0};

bool g_rulers = true;
bool g_print_borders = false;

// The program's own sprites, for the pieces of the gadgets drawn in the
// main windows (loaded once, never changed); 1 (the desktop's) when they
// cannot be had.
uint32_t program_sprites() {
  static uint32_t word = 0;
  if (!word) {
    uint8_t* area = nullptr;
    uint32_t region = 0;
    if (sprite_load_resource("Sprites3D", nullptr, &area).ok() &&
        addr32_region_add(area, get_le32(area), &region).ok()) {
      word = addr32_make(region, 0);
      // The gadgets plot these at every repaint: their conversions to
      // device pixels are made once and kept.
      sprite_cache_add_resident(area);
    } else
      word = 1;
  }
  return word;
}

const uint8_t* find_template(const char* name) {
  if (const uint8_t* b = template_find_block(name)) return b;
  return template_named(name);
}

// A private copy of a stored template, kept with the document window.
Err copy_template(const char* name, std::unique_ptr<uint8_t[]>* out) {
  const uint8_t* stored = find_template(name);
  if (!stored) return err_make(0x81A07, "NoTemp", name);
  const size_t size = window_size(icon_count(stored));
  out->reset(new (std::nothrow) uint8_t[size]);
  if (!*out) return err_make(1, "flex2");
  std::memcpy(out->get(), stored, size);
  return Err();
}

int32_t ibox(const uint8_t* b, int i, int k) { return word(icon(b, i), kIconBox + 4 * k); }
void set_ibox(uint8_t* b, int i, int k, int32_t v) { set_word(icon(b, i), kIconBox + 4 * k, v); }
uint32_t iflags(const uint8_t* b, int i) { return uword(icon(b, i), kIconFlags); }
void set_iflags(uint8_t* b, int i, uint32_t f) { put_le32(icon(b, i) + kIconFlags, f); }

void set_deleted(uint8_t* b, int i, bool on) {
  if (i >= icon_count(b)) return;
  set_iflags(b, i, on ? iflags(b, i) | kIconDeleted : iflags(b, i) & ~kIconDeleted);
}
// Shading sets bit 22 and foreground colour 2; unshading clears it with 7.
void set_shaded(uint8_t* b, int i, bool on) {
  if (i >= icon_count(b)) return;
  uint32_t f = iflags(b, i) & ~(0xFu << 24);
  f = on ? (f | kIconShaded | (2u << 24)) : ((f & ~kIconShaded) | (7u << 24));
  set_iflags(b, i, f);
}

// Makes the window's text buffers addressable (once per window).
Err texts_region(DocumentWindow* w) {
  if (w->text_region) return Err();
  return addr32_region_add(w, sizeof *w, &w->text_region);
}
uint32_t text_address(DocumentWindow* w, const char* p) {
  return addr32_make(w->text_region, size_t(p - reinterpret_cast<const char*>(w)));
}
// Points an indirected text icon at a buffer of the window, filled first
// with the text (the icon's own when null).
void point_icon(DocumentWindow* w, uint8_t* b, int i, char* buffer, size_t size, const char* text) {
  if (i >= icon_count(b)) return;
  uint8_t* ic = icon(b, i);
  if (!text) text = (iflags(b, i) & kIconIndirected) ? nullptr : "";
  if (text) {
    std::snprintf(buffer, size, "%s", text);
  } else {
    const char* old = static_cast<const char*>(addr32_resolve(uword(ic, kIconData)));
    size_t n = 0;
    if (old)
      while (n + 1 < size && old[n] >= 32) buffer[n] = old[n], ++n;
    buffer[n] = '\0';
  }
  set_iflags(b, i, iflags(b, i) | kIconText | kIconIndirected);
  put_le32(ic + kIconData, text_address(w, buffer));
  if (!(iflags(b, i) & kIconIndirected)) put_le32(ic + kIconData + 4, uint32_t(-1));
  put_le32(ic + kIconData + 8, uint32_t(size));
}
void point_title(DocumentWindow* w, uint8_t* b) {
  put_le32(b + kTitleFlags, uword(b, kTitleFlags) | kIconText | kIconIndirected);
  put_le32(b + kTitleData, text_address(w, w->title));
  put_le32(b + kTitleData + 4, uint32_t(-1));
  put_le32(b + kTitleData + 8, sizeof w->title);
}

int32_t visible_width(const uint8_t* b) { return word(b, kVisible + 8) - word(b, kVisible); }
int32_t visible_height(const uint8_t* b) { return word(b, kVisible + 12) - word(b, kVisible + 4); }

DocumentWindow* owner(void* data) { return static_cast<DocumentWindow*>(data); }

// A `parent` other than 0 holds the pane inside it, so that the pane moves,
// clips and stacks with it wherever the parent is shown.
Err open_pane(WindowHandle pane, const int32_t box[4], int32_t sx, int32_t sy, WindowHandle behind,
              WindowHandle parent = 0) {
  WindowState st;
  QB_TRY(wimp_get_window_state(pane, &st));
  WindowOpen o{pane, {box[0], box[1], box[2], box[3]}, sx, sy, behind};
  return parent ? wimp_open_window_nested(&o, parent) : wimp_open_window(&o);
}

int32_t template_width(const char* name) {
  const uint8_t* b = find_template(name);
  return b ? visible_width(b) : 0;
}

}  // namespace

int32_t dbwin_template_kind(int32_t k) { return k >= 0 && k <= 10 ? kTemplateOf[k] : -1; }
const char* dbwin_template_name(int32_t t) { return t >= 0 && t < 8 ? kTemplateNames[t] : nullptr; }

const char* dbwin_kind_label(int32_t k, int32_t* icon_out) {
  *icon_out = -1;
  switch (k) {
    case 1: *icon_out = 15; return "Data1";
    case 2: case 10: *icon_out = 15; return "Data2";
    case 3: *icon_out = 15; return "Data3";
    case 8: *icon_out = 4; return "Tables";
    case 9: *icon_out = 4; return "Relationships";
    default: return nullptr;
  }
}

const uint8_t* dbwin_window_words(int32_t t, int* entries) {
  *entries = t >= 0 && t < 8 ? kWordEntries[t] : 0;
  return t >= 0 && t < 8 ? kWordTables[t] : nullptr;
}

void dbwin_set_rulers(bool on) { g_rulers = on; }
void dbwin_set_print_borders(bool on) { g_print_borders = on; }
bool dbwin_print_borders() { return g_print_borders; }
bool dbwin_rulers() { return g_rulers; }
Err dbwin_design_choices_changed(bool rulers) {
  g_rulers = rulers;
  Err first;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (!w->handle || w->view_kind < 0) continue;
    Err e = w->view_kind == 0 ? dbwin_open_kind(w, 0) : wimp_force_redraw(w->handle, nullptr);
    if (e && !first) first = std::move(e);
  }
  return first;
}

int32_t dbwin_ruler_band() { return g_rulers ? template_width("LeftRuler") + kFrameWidth : 0; }

Err dbwin_force_redraw(DocumentWindow* w) {
  if (!w || !w->handle) return Err();
  ++w->forced_redraws;
  const int32_t everything[4] = {-0x1000000, -0x1000000, 0x1000000, 0x1000000};
  return wimp_force_redraw(w->handle, everything);
}

Err dbwin_open_kind(DocumentWindow* w, int32_t k) {
  // 1.
  if (!w || !w->handle) return Err();
  const char* name = dbwin_template_name(k);
  if (!name) return err_make(0x81A07, "NoTemp", "?");
  DocumentViewData* v = w->view;
  const int32_t vk = w->view_kind;
  const bool layout = v && view_has_layout(v);
  const TableDesc* table = v ? view_current_table_def(v) : nullptr;
  const bool fields = view_table_has_fields(table);
  const bool header = fields && (vk == 2 || vk == 10);
  // 2.
  WindowState before;
  QB_TRY(wimp_get_window_state(w->handle, &before));
  const bool was_open = (before.flags & kWindowOpen) != 0;
  // 3.
  QB_TRY(texts_region(w));
  std::unique_ptr<uint8_t[]> owned;
  QB_TRY(copy_template(name, &owned));
  uint8_t* b = owned.get();
  set_word(b, kExtent + 4, -15000);
  // A page or list larger than the window is reached by its scroll bars
  // (the wheel and the keys scroll it too).
  put_le32(b + kFlags, uword(b, kFlags) | kWindowVScroll | kWindowHScroll);
  put_le32(b + kSpriteArea, program_sprites());
  const bool read_only = v && v->read_only;
  const bool writable = !read_only && !(v && !layout && v->query_read_only && dbwin_is_query_kind(vk));
  const LayoutEntry* entry = v ? view_current_layout(v) : nullptr;
  const uint32_t access = entry ? entry->mask : kLayoutAllRights;
  point_title(w, b);
  // 4.
  if (dbwin_is_browse_kind(vk)) {
    for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14}) set_deleted(b, i, !fields);
    if (fields) {
      set_shaded(b, 11, !(writable && (access & 4)));
      set_shaded(b, 12, !(writable && (access & 16)));
    }
  }
  // 5.
  int32_t label_icon = -1;
  if (const char* token = dbwin_kind_label(vk, &label_icon)) point_icon(w, b, label_icon, w->label, sizeof w->label, msgs_lookup(token));
  if (k == 1 || k == 2) point_icon(w, b, 10, w->sort_state, sizeof w->sort_state, nullptr);
  // 6.
  // A design window with rulers keeps a band of the work area left of the
  // page free for the vertical ruler, which stands beside the tool column:
  // the column moves left by the band, so that a new window shows the whole
  // column, the ruler and then the page's left edge.
  const int32_t ruler_band = k == 0 ? dbwin_ruler_band() : 0;
  if (ruler_band) {
    for (int i = 0; i < icon_count(b); ++i)
      for (int edge : {0, 2}) set_ibox(b, i, edge, ibox(b, i, edge) - ruler_band);
    set_word(b, kScrollX, word(b, kScrollX) - ruler_band);
    set_word(b, kExtent, word(b, kExtent) - ruler_band);
  }
  const int32_t scroll_x = word(b, kScrollX);
  switch (k) {
    case 0: {
      set_ibox(b, 20, 0, ibox(b, 20, 0) | 0x1000);
      const int32_t width9 = ibox(b, 9, 2) - ibox(b, 9, 0);
      const int32_t mid = (ibox(b, 10, 2) + ibox(b, 9, 0)) / 2;
      set_ibox(b, 17, 0, mid - width9 / 2);
      set_ibox(b, 17, 2, mid - width9 / 2 + width9);
      set_ibox(b, 14, 1, -10000);
      set_ibox(b, 15, 1, -10000);
      w->design_layout = entry ? entry->number : 0;
      const int32_t edge = w->design_layout ? ibox(b, 14, 2) - kFrameWidth : ibox(b, 14, 0);
      set_word(b, kVisible + 8, word(b, kVisible) + edge - scroll_x);
      break;
    }
    case 1:
    case 2: {
      const int32_t edge = header ? ibox(b, 0, 2) - kFrameWidth : ibox(b, 0, 0);
      set_word(b, kVisible + 8, word(b, kVisible) + edge - scroll_x);
      if (header) {
        set_ibox(b, 0, 1, -10000);
        set_ibox(b, 0, 3, 10000);
      }
      // The page lies right of the tool column: without a list the bar
      // would show beside it.
      set_deleted(b, 0, !header);
      // The program paints the records itself (the record window's handler).
      put_le32(b + kFlags, uword(b, kFlags) & ~kWindowAutoRedraw);
      point_icon(w, b, 3, w->record_number, sizeof w->record_number, nullptr);
      point_icon(w, b, 7, w->record_count, sizeof w->record_count, nullptr);
      point_icon(w, b, 14, w->subset_text, sizeof w->subset_text, nullptr);
      break;
    }
    case 4: {
      point_icon(w, b, 1, w->search_button, sizeof w->search_button, layout ? "OK" : "Search");
      const bool steps = !layout && v && v->second_chain && (!v->multi_step || v->steps >= 2);
      for (int i : {2, 3}) set_shaded(b, i, !steps);
      // The next search step is not offered where no record view runs it.
      set_shaded(b, 7, !steps || !window_services().search_step);
      break;
    }
    default: break;
  }
  if (dbwin_kind_paints_itself(vk)) put_le32(b + kFlags, uword(b, kFlags) & ~kWindowAutoRedraw);
  // 7.
  WindowHandle made = 0;
  QB_TRY(wimp_create_window(b, &made));
  // The layout's own handler (its clicks: scripts, portals, the pointer's
  // shape) goes with the window made again, offered what the window's
  // handler leaves (handlers are offered newest first).  Design hands the
  // layout its events itself.
  Err registered;
  if (k != 0) registered = wind_register_event_handler(made, nullptr, nullptr, dbwin_layout_redraw_handler, w);
  if (!registered) registered = wind_register_event_handler(made, nullptr, nullptr, dbwin_window_events, w);
  if (registered) {
    wind_delete_window(made).ignore();
    return registered;
  }
  const WindowHandle old = w->handle;
  w->handle = made;
  // The program's frame: made for a new window, or taking the window made
  // again in place of the old one (before that goes, and before it opens).
  void* frame = nullptr;
  Err framed = dbview_create_hook(name, &frame);
  if (!framed && !frame) framed = dbview_window_remade(w);
  w->old_main_block = std::move(w->slot_blocks[kPaneMain]);
  w->slot_blocks[kPaneMain] = std::move(owned);
  redraw_slot_set(w->panes, kPaneMain, made, dbwin_place_main, w);
  w->main_size[0] = visible_width(b) + kFrameWidth;
  w->main_size[1] = visible_height(b) + kFrameHeight;
  w->left_extent = std::max(w->main_size[0], -word(b, kExtent) - ruler_band);
  w->pane_offset = w->main_size[0];
  if (header) w->pane_offset = ibox(b, 0, 0) - scroll_x + kFrameWidth;
  // 8.
  w->template_kind = k;
  w->tool_icons[0] = w->tool_icons[1] = -1;
  w->field_mode = 0;
  Err pending = wind_delete_window(old);
  if (framed && !pending) pending = framed;
  // The tool column of the design and record windows stays at the window's
  // left while the page scrolls under it.
  if (Err fixed = window_set_fixed_column(made, k <= 2 ? visible_width(b) : 0); fixed && !pending) pending = fixed;
  w->old_main_block.reset();
  int entries = 0;
  if (const uint8_t* table_words = dbwin_window_words(k, &entries)) {
    static uint32_t region[6] = {};
    if (!region[k]) QB_TRY(addr32_region_add(const_cast<uint8_t*>(table_words), 128, &region[k]));
    QB_TRY(wimp_set_dialog_word(made, int32_t(addr32_make(region[k], 0))));
  }
  // 9.
  w->record_slider = Slider{};
  w->list_bar = Slider{};
  w->shown_record = w->shown_count = INT32_MIN;
  // 10.
  WindowRecord* chain = v ? v->first_chain : nullptr;
  switch (k) {
    case 0:
      QB_TRY(dbwin_tool_font_open(w));
      // The bands of the report sections beside the page.
      QB_TRY(dbwin_section_column_open(w, icon(b, 15)));
      // Designing starts with the pointer tool, which also takes the
      // layout out of record entry.
      QB_TRY(dbwin_design_tool(w, 0));
      break;
    case 1:
    case 2: {
      const uint8_t* sliders = find_template("Sliders");
      const uint8_t* pieces = sliders && icon_count(sliders) > 24 ? icon(sliders, 20) : nullptr;
      if (pieces && header)
        QB_TRY(vslider_create(&w->list_bar, made, 0, pieces, dbwin_list_bar_moved, w, 100, 100, -1));
      if (pieces && fields)
        QB_TRY(vslider_create(&w->record_slider, made, 13, pieces, dbwin_record_slider_moved, w, 100, 100, -1));
      QB_TRY(dbwin_set_mode(chain, 4, 0xAF8377FF, uint32_t(made)));
      // After the gadgets, so that the records are painted before them.
      QB_TRY(wind_register_event_handler(made, nullptr, nullptr, dbwin_record_redraw_events, w));
      break;
    }
    case 3: QB_TRY(dbwin_set_mode(chain, 0x401, 0xAF8377FF, uint32_t(made))); break;
    case 4:
    case 5: QB_TRY(dbwin_set_mode(chain, 4, 0xAF8377FF, uint32_t(made))); break;
    default: break;
  }
  // 11: every step runs; the last error wins.
  auto keep = [&](Err e) {
    if (e) pending = e;
  };
  if (k != 0) keep(dbwin_open_panes(w));
  // Re-opened where it was; a new window as wide as a page.
  int32_t place[4] = {before.visible[0], before.visible[1], before.visible[2], before.visible[3]};
  if (!was_open) place[2] = place[0] + std::max(place[2] - place[0], std::min<int32_t>(1200, w->main_size[0] +
                                                int32_t(double(w->page_box[2] - w->page_box[0]) * w->scale)));
  keep(dbwin_open_with_panes(w, place, true));
  keep(dbwin_after_open(w));
  return pending;
}

Err dbwin_open_with_panes(DocumentWindow* w, const int32_t* visible, bool reset_scroll) {
  if (!w->handle) return Err();
  int32_t extent[4];
  dbwin_extent(w, extent);
  QB_TRY(wimp_set_extent(w->handle, extent));
  WindowState st;
  QB_TRY(wimp_get_window_state(w->handle, &st));
  WindowOpen open{w->handle, {st.visible[0], st.visible[1], st.visible[2], st.visible[3]}, st.scroll_x, st.scroll_y,
                  -1};
  if (visible) std::copy(visible, visible + 4, open.visible);
  // A new main window shows its tool column at the left (with the band of
  // the vertical ruler after it) and the page's top below the panes.
  if (reset_scroll) {
    open.scroll_x = extent[0];
    open.scroll_y = extent[3];
  }
  // The main window is at least as wide as its tool column with the
  // toolbox beside it.
  const int32_t least = w->main_size[0] + w->toolbox_width;
  if (open.visible[2] - open.visible[0] < least) open.visible[2] = open.visible[0] + least;
  QB_TRY(redraw_window_slots(&open, w->panes + 1, kPaneSlots - 1, 0, 0, w));
  std::copy(open.visible, open.visible + 4, w->visible);
  w->scroll[0] = open.scroll_x;
  w->scroll[1] = open.scroll_y;
  return dbwin_list_bar_fit(w, open.visible);
}

Err dbwin_open_panes(DocumentWindow* w) {
  // 1.
  w->toolbox_width = 0;
  const int32_t k = w->view_kind;
  const bool layout = w->view && view_has_layout(w->view);
  bool rulers = false, strips = true, toolbox = false;
  switch (k) {
    case 0: rulers = g_rulers; strips = false; break;
    case 3: case 9: strips = false; break;
    case 4: case 5: case 6: toolbox = true; strips = !layout; break;
    case 7: case 8: toolbox = true; strips = false; break;
    default: break;
  }
  if (toolbox) w->toolbox_width = template_width("ToolBar");
  // 2.
  QB_TRY(dbwin_pane_open(w, kPaneHRuler, rulers ? "TopRuler" : nullptr, &w->margins[kMarginHRuler]));
  QB_TRY(dbwin_pane_open(w, kPaneVRuler, rulers ? "LeftRuler" : nullptr, &w->margins[kMarginVRuler]));
  QB_TRY(dbwin_pane_open(w, kPaneToolbox, toolbox ? "ToolBar" : nullptr, &w->margins[kMarginToolbox]));
  if (toolbox) QB_TRY(dbwin_toolbox_icons(w));
  // 3.
  // The strips show the header and footer sections the view keeps apart
  // in its pane set, else those of the record or list window's layout (a
  // list draws only its body, a record window its layout without them); a
  // view without them has no strips.
  QB_TRY(dbwin_strips_update(w, strips && (k == 1 || k == 2 || k == 10)));
  QB_TRY(dbwin_strip_open(w, kPaneHeader, strips ? dbwin_strip_section(w, kPaneHeader) : nullptr,
                          &w->margins[kMarginHeader]));
  QB_TRY(dbwin_strip_open(w, kPaneFooter, strips ? dbwin_strip_section(w, kPaneFooter) : nullptr,
                          &w->margins[kMarginFooter]));
  // 4.
  WindowState st;
  QB_TRY(wimp_get_window_state(w->handle, &st));
  if (st.flags & kWindowOpen) QB_TRY(dbwin_open_with_panes(w, st.visible, false));
  return Err();
}

Err dbwin_pane_open(DocumentWindow* w, int slot, const char* template_name, int32_t* size_out) {
  RedrawSlot& s = w->panes[slot];
  if (s.pane) {
    Err e = wind_delete_window(s.pane);
    s = RedrawSlot{};
    w->slot_blocks[slot].reset();
    QB_TRY(e);
  }
  *size_out = 0;
  if (!template_name) return Err();
  QB_TRY(texts_region(w));
  std::unique_ptr<uint8_t[]> owned;
  QB_TRY(copy_template(template_name, &owned));
  uint8_t* b = owned.get();
  if (slot == kPaneToolbox) {
    point_icon(w, b, 1, w->query_name, sizeof w->query_name, nullptr);
    point_icon(w, b, 6, w->tool6, sizeof w->tool6, msgs_lookup("Delete"));
    put_le32(b + kSpriteArea, program_sprites());  // the ticks beside the switches
  }
  *size_out = slot == kPaneVRuler ? visible_width(b) + kFrameWidth : visible_height(b) + kFrameHeight;
  WindowHandle made = 0;
  QB_TRY(wimp_create_window(b, &made));
  WindHandler handler = slot == kPaneVRuler ? dbwin_vruler_events
                        : slot == kPaneHRuler ? dbwin_hruler_events
                                              : dbwin_toolbox_events;
  if (Err e = wind_register_event_handler(made, nullptr, nullptr, handler, w)) {
    wind_delete_window(made).ignore();
    return e;
  }
  RedrawSlotOpener place = slot == kPaneVRuler ? dbwin_place_vruler
                           : slot == kPaneHRuler ? dbwin_place_hruler
                                                 : dbwin_place_toolbox;
  redraw_slot_set(w->panes, size_t(slot), made, place, w);
  w->slot_blocks[slot] = std::move(owned);
  if (slot == kPaneToolbox) wind_claim_null_events();
  return Err();
}

Err dbwin_strip_open(DocumentWindow* w, int slot, WindowRecord* strip, int32_t* size_out) {
  RedrawSlot& s = w->panes[slot];
  if (!strip) {
    *size_out = 0;
    if (!s.pane) return Err();
    Err e = wind_delete_window(s.pane);
    s = RedrawSlot{};
    w->slot_blocks[slot].reset();
    return e;
  }
  int32_t box[4];
  layout_object_box(box, strip);
  layout_object_set_extent(strip, box, 1);
  *size_out = int32_t((double(box[3]) - double(box[1])) * w->scale);
  if (s.pane) return dbwin_force_redraw(w);
  std::unique_ptr<uint8_t[]> owned;
  QB_TRY(copy_template(slot == kPaneHeader ? "Header" : "Footer", &owned));
  uint8_t* b = owned.get();
  set_word(b, kExtent, -100);
  set_word(b, kExtent + 12, 100);
  // Deep enough for the whole section, or the window's scroll is held
  // above it.
  set_word(b, kExtent + 4, std::min(word(b, kExtent + 4), -*size_out - 100));
  set_word(b, kVisible + 4, word(b, kVisible + 12) - *size_out);
  // The strips lie over their window: panes of it.
  put_le32(b + kFlags, uword(b, kFlags) | kWindowPane);
  WindowHandle made = 0;
  QB_TRY(wimp_create_window(b, &made));
  if (Err e = wind_register_event_handler(made, nullptr, nullptr,
                                          slot == kPaneHeader ? dbwin_header_events : dbwin_footer_events, w)) {
    wind_delete_window(made).ignore();
    return e;
  }
  redraw_slot_set(w->panes, size_t(slot), made, slot == kPaneHeader ? dbwin_place_header : dbwin_place_footer, w);
  w->slot_blocks[slot] = std::move(owned);
  return Err();
}

Err dbwin_strips_rescale(DocumentWindow* w) {
  const int32_t everything[4] = {-0x1000000, -0x1000000, 0x1000000, 0x1000000};
  bool any = false;
  for (int slot : {kPaneHeader, kPaneFooter}) {
    if (!w->panes[slot].pane) continue;
    any = true;
    QB_TRY(dbwin_strip_open(w, slot, dbwin_strip_section(w, slot),
                            &w->margins[slot == kPaneHeader ? kMarginHeader : kMarginFooter]));
    if (w->panes[slot].pane) QB_TRY(wimp_force_redraw(w->panes[slot].pane, everything));
  }
  if (!any || !w->handle) return Err();
  // Placed again at their new heights, the work area's margins with them.
  WindowState st;
  QB_TRY(wimp_get_window_state(w->handle, &st));
  return st.flags & kWindowOpen ? dbwin_open_with_panes(w, st.visible, false) : Err();
}

Err dbwin_place_main(RedrawSlot*, WindowOpen* open, void*, int a, int, void* data) {
  DocumentWindow* w = owner(data);
  if (open->visible[2] < open->visible[0] + w->main_size[0] - a) open->visible[2] = open->visible[0] + w->main_size[0] - a;
  return wimp_open_window(open);
}

Err dbwin_place_vruler(RedrawSlot* slot, WindowOpen* open, void*, int, int, void* data) {
  DocumentWindow* w = owner(data);
  const int32_t* m = open->visible;
  const int32_t x0 = m[0] + w->pane_offset;
  const int32_t box[4] = {x0, m[1], std::min(m[2], x0 + w->margins[kMarginVRuler]), m[3]};
  slot->opened = slot->pane;
  return open_pane(slot->pane, box, 0, open->scroll_y, open->behind);
}

Err dbwin_place_hruler(RedrawSlot* slot, WindowOpen* open, void*, int, int, void* data) {
  DocumentWindow* w = owner(data);
  const int32_t* m = open->visible;
  const int32_t box[4] = {m[0] + w->pane_offset, std::max(m[1], m[3] - w->margins[kMarginHRuler]), m[2], m[3]};
  slot->opened = slot->pane;
  return open_pane(slot->pane, box, open->scroll_x + w->pane_offset, 0, open->behind);
}

Err dbwin_place_toolbox(RedrawSlot* slot, WindowOpen* open, void*, int, int, void* data) {
  DocumentWindow* w = owner(data);
  const int32_t* m = open->visible;
  const int32_t top = std::max(m[1], m[3] - w->margins[kMarginHRuler]);
  const int32_t bottom = std::max(m[1], top - w->margins[kMarginToolbox] - kFrameHeight);
  const int32_t box[4] = {m[0] + w->pane_offset, bottom, m[2], top};
  slot->opened = slot->pane;
  return open_pane(slot->pane, box, 0, 0, open->behind);
}

void dbwin_strip_boxes(const DocumentWindow* w, int32_t y0, int32_t y1, int32_t header[3], int32_t footer[2]) {
  const int32_t top = y1 - w->margins[kMarginToolbox] - w->margins[kMarginHRuler];
  int32_t h = w->margins[kMarginHeader], f = w->margins[kMarginFooter];
  const int32_t room = top - y0;
  int32_t reduced = 0;
  if (room < h + f) {
    const int32_t shortfall = h + f - room;
    const int32_t half = shortfall / 2;
    reduced = half;
    h -= half;
    f -= shortfall - half;
    if (h < 0) h = 0;
    if (f < 0) f = 0;
  }
  header[1] = std::max(y0, top);
  header[0] = std::min(header[1], std::max(y0, top - h + kFrameHeight));
  header[2] = -reduced;
  footer[0] = y0;
  footer[1] = std::min(top, y0 + std::max(0, f - kFrameHeight));
}

Err dbwin_list_bar_fit(DocumentWindow* w, const int32_t visible[4]) {
  Slider& bar = w->list_bar;
  if (!bar.window || bar.window != w->handle) return Err();
  int32_t hb[3], fb[2];
  dbwin_strip_boxes(w, visible[1], visible[3], hb, fb);
  // The tool column is seen unscrolled: y 0 is the window's top.
  constexpr int32_t kGap = 8;
  const int32_t top = (w->panes[kPaneHeader].pane ? hb[0] : visible[3]) - visible[3] - kGap;
  // Nothing is drawn below the work area's end (a short list's rows).
  int32_t extent[4];
  dbwin_extent(w, extent);
  const int32_t bottom = std::max((w->panes[kPaneFooter].pane ? fb[1] : visible[1]) - visible[3], extent[1] - extent[3]) + kGap;
  if (top - bottom < 4 * kGap) return Err();
  const int32_t box[4] = {bar.box[0], bottom, bar.box[2], top};
  if (std::equal(box, box + 4, bar.box)) return Err();
  // The place it leaves is drawn again.
  const int32_t left[4] = {bar.box[0], std::max(bar.box[1], -0x1000000), bar.box[2], std::min(bar.box[3], 0x1000000)};
  QB_TRY(wimp_resize_icon(w->handle, 0, box));
  QB_TRY(wimp_force_redraw(w->handle, left));
  return slider_refit(&bar);
}

Err dbwin_place_header(RedrawSlot* slot, WindowOpen* open, void*, int, int, void* data) {
  DocumentWindow* w = owner(data);
  int32_t hb[3], fb[2];
  dbwin_strip_boxes(w, open->visible[1], open->visible[3], hb, fb);
  const int32_t box[4] = {open->visible[0] + w->pane_offset, hb[0], open->visible[2], hb[1]};
  slot->opened = slot->pane;
  return open_pane(slot->pane, box, open->scroll_x + w->pane_offset, hb[2], open->behind, w->handle);
}

Err dbwin_place_footer(RedrawSlot* slot, WindowOpen* open, void*, int, int, void* data) {
  DocumentWindow* w = owner(data);
  int32_t hb[3], fb[2];
  dbwin_strip_boxes(w, open->visible[1], open->visible[3], hb, fb);
  const int32_t box[4] = {open->visible[0] + w->pane_offset, fb[0], open->visible[2], fb[1]};
  slot->opened = slot->pane;
  return open_pane(slot->pane, box, open->scroll_x + w->pane_offset, 0, open->behind, w->handle);
}

Err dbwin_tool_font_open(DocumentWindow* w) {
  if (!w->tool_font) {
    FontHandle f = 0;
    Err e = font_create(msgs_lookup("ToolFont"), 192, 192, 0, 0, &f);
    if (e) {
      e = font_create(msgs_lookup("FontSub"), 192, 192, 0, 0, &f);
      if (e) return e;
    }
    w->tool_font = int32_t(f);
  }
  return dbwin_open_panes(w);
}

Err dbwin_tool_font_close(DocumentWindow* w) {
  if (!w->tool_font) return Err();
  const FontHandle f = FontHandle(w->tool_font);
  w->tool_font = 0;
  return font_delete(f);
}

Err dbwin_after_open(DocumentWindow* w) {
  if ((w->template_kind == 1 || w->template_kind == 2) && (w->view_kind == 2 || w->view_kind == 10)) {
    const TableDesc* t = w->view ? view_current_table_def(w->view) : nullptr;
    if (view_table_has_fields(t)) return window_set_icon_text(w->handle, 3, w->record_number[0] ? w->record_number : "1");
  }
  return Err();
}

Err dbwin_reopen_design(DocumentWindow* w) {
  if (w->view_kind != 0) return Err();
  const LayoutEntry* e = w->view ? view_current_layout(w->view) : nullptr;
  if ((e ? e->number : 0) != w->design_layout) return dbwin_open_kind(w, 0);
  return Err();
}

}  // namespace qb::dbwindows
