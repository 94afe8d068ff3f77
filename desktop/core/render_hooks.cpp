/*
 * Keeps one table of drawing function pointers that can be called through from start-up, before a
 * rendering layer has installed anything. set_render_hooks rebuilds the table from the defaults
 * and lays the caller's non-null members over them, so users of render() need no null tests.
 * render_installed works backwards, comparing the table with a fresh set of defaults. A new hook
 * therefore needs a line in defaults, in set_render_hooks and in render_installed.
 */
#include "desktop/core/render_hooks.h"

namespace {

// Sixteen zero words, so a caller may index colours 0 to 15 without a null test.
const uint32_t kNoPalette[16] = {};

RenderHooks defaults() {
  RenderHooks h{};
  h.desktop_palette = [] { return kNoPalette; };
  h.colour_set_gcol = [](uint32_t, int, int) {};
  h.colour_set_gcol_action = [](int, int) {};
  h.colour_set_font_colours = [](uint32_t, uint32_t) {};
  h.bbc_move = [](int32_t, int32_t) {};
  h.bbc_draw = [](int32_t, int32_t) {};
  h.bbc_fill_rect = [](int32_t, int32_t, int32_t, int32_t) {};
  h.bbc_rect_outline = [](int32_t, int32_t, int32_t, int32_t) {};
  h.bbc_set_clip = [](int32_t, int32_t, int32_t, int32_t) { return Err(); };
  h.bbc_eor_boxes = [](const int32_t*, const int32_t*) {};
  h.bbc_text_setup = [](int, int) {};
  h.bbc_release_gdi = [] {};
  h.bbc_beep = [] { return Err(); };
  // Answers 1 whatever the variable; read as an eigen factor that is 1 << 1 = 2 OS units per
  // pixel.
  h.bbc_modevar = [](int32_t, int) { return int32_t{1}; };
  // Succeeds with a cleared size, so the caller reads defined values (0 by 0 pixels) and gets no
  // error for a missing sprite.
  h.sprite_read_size = [](const SpriteRef&, SpriteSize* s) {
    *s = SpriteSize{};
    return Err();
  };
  h.sprite_plot_scaled = [](const SpriteRef&, int32_t, int32_t, bool) { return Err(); };
  // Joins the words without asking whether the family has the style: "Trinity" with neither flag
  // gives "Trinity.Medium". The family must not be null.
  h.font_style_name = [](const char* family, bool bold, bool italic) {
    return std::string(family) + (bold ? ".Bold" : ".Medium") + (italic ? ".Italic" : "");
  };
  h.font_setcurrent = [](uint32_t) {};
  // Nothing fits and no width is used, so a loop that advances by *fits must stop on 0.
  h.font_scan_string = [](const char*, int32_t, size_t* fits, int32_t* used) {
    *fits = 0;
    *used = 0;
    return Err();
  };
  h.font_paint_transformed = [](const char*, int, int32_t, int32_t, const int32_t*, int32_t) { return Err(); };
  // This default does store the slot, resetting opened to 0 whatever was there. The index is not
  // checked against the table's size.
  h.redraw_slot_set = [](RedrawSlot* slots, size_t index, int32_t pane, RedrawSlotOpener opener, void* data) {
    slots[index] = RedrawSlot{pane, 0, opener, data};
  };
  h.redraw_window_slots = [](WindowOpen*, RedrawSlot*, size_t, int, int, void*) { return Err(); };
  return h;
}

RenderHooks g_hooks = defaults();

template <class F>
void take(F& into, F from) {
  if (from) into = from;
}

}  // namespace

const RenderHooks& render() { return g_hooks; }

// What the layers above installed: the members that are not the defaults.
const RenderHooks& render_installed() {
  // Rebuilt on each call, so a reference kept from an earlier call shows the newer result.
  static RenderHooks out;
  // The comparisons work because each captureless lambda converts to the same function pointer
  // every time defaults runs. With just bbc_beep installed, out has bbc_beep set and null
  // elsewhere.
  const RenderHooks standins = defaults();
  out = RenderHooks{};
  if (g_hooks.desktop_palette != standins.desktop_palette) out.desktop_palette = g_hooks.desktop_palette;
  if (g_hooks.colour_set_gcol != standins.colour_set_gcol) out.colour_set_gcol = g_hooks.colour_set_gcol;
  if (g_hooks.colour_set_gcol_action != standins.colour_set_gcol_action) out.colour_set_gcol_action = g_hooks.colour_set_gcol_action;
  if (g_hooks.colour_set_font_colours != standins.colour_set_font_colours) out.colour_set_font_colours = g_hooks.colour_set_font_colours;
  if (g_hooks.bbc_move != standins.bbc_move) out.bbc_move = g_hooks.bbc_move;
  if (g_hooks.bbc_draw != standins.bbc_draw) out.bbc_draw = g_hooks.bbc_draw;
  if (g_hooks.bbc_fill_rect != standins.bbc_fill_rect) out.bbc_fill_rect = g_hooks.bbc_fill_rect;
  if (g_hooks.bbc_rect_outline != standins.bbc_rect_outline) out.bbc_rect_outline = g_hooks.bbc_rect_outline;
  if (g_hooks.bbc_set_clip != standins.bbc_set_clip) out.bbc_set_clip = g_hooks.bbc_set_clip;
  if (g_hooks.bbc_eor_boxes != standins.bbc_eor_boxes) out.bbc_eor_boxes = g_hooks.bbc_eor_boxes;
  if (g_hooks.bbc_text_setup != standins.bbc_text_setup) out.bbc_text_setup = g_hooks.bbc_text_setup;
  if (g_hooks.bbc_release_gdi != standins.bbc_release_gdi) out.bbc_release_gdi = g_hooks.bbc_release_gdi;
  if (g_hooks.bbc_beep != standins.bbc_beep) out.bbc_beep = g_hooks.bbc_beep;
  if (g_hooks.bbc_modevar != standins.bbc_modevar) out.bbc_modevar = g_hooks.bbc_modevar;
  if (g_hooks.sprite_read_size != standins.sprite_read_size) out.sprite_read_size = g_hooks.sprite_read_size;
  if (g_hooks.sprite_plot_scaled != standins.sprite_plot_scaled) out.sprite_plot_scaled = g_hooks.sprite_plot_scaled;
  if (g_hooks.font_style_name != standins.font_style_name) out.font_style_name = g_hooks.font_style_name;
  if (g_hooks.font_setcurrent != standins.font_setcurrent) out.font_setcurrent = g_hooks.font_setcurrent;
  if (g_hooks.font_scan_string != standins.font_scan_string) out.font_scan_string = g_hooks.font_scan_string;
  if (g_hooks.font_paint_transformed != standins.font_paint_transformed) out.font_paint_transformed = g_hooks.font_paint_transformed;
  if (g_hooks.redraw_slot_set != standins.redraw_slot_set) out.redraw_slot_set = g_hooks.redraw_slot_set;
  if (g_hooks.redraw_window_slots != standins.redraw_window_slots) out.redraw_window_slots = g_hooks.redraw_window_slots;
  return out;
}

// Replaces the previous set and does not merge with it: installing bbc_move and then, in a second
// call, only bbc_draw puts bbc_move back to its default. h must not be the table render() returns,
// because that is reset before h is read.
void set_render_hooks(const RenderHooks& h) {
  g_hooks = defaults();
  take(g_hooks.desktop_palette, h.desktop_palette);
  take(g_hooks.colour_set_gcol, h.colour_set_gcol);
  take(g_hooks.colour_set_gcol_action, h.colour_set_gcol_action);
  take(g_hooks.colour_set_font_colours, h.colour_set_font_colours);
  take(g_hooks.bbc_move, h.bbc_move);
  take(g_hooks.bbc_draw, h.bbc_draw);
  take(g_hooks.bbc_fill_rect, h.bbc_fill_rect);
  take(g_hooks.bbc_rect_outline, h.bbc_rect_outline);
  take(g_hooks.bbc_set_clip, h.bbc_set_clip);
  take(g_hooks.bbc_eor_boxes, h.bbc_eor_boxes);
  take(g_hooks.bbc_text_setup, h.bbc_text_setup);
  take(g_hooks.bbc_release_gdi, h.bbc_release_gdi);
  take(g_hooks.bbc_beep, h.bbc_beep);
  take(g_hooks.bbc_modevar, h.bbc_modevar);
  take(g_hooks.sprite_read_size, h.sprite_read_size);
  take(g_hooks.sprite_plot_scaled, h.sprite_plot_scaled);
  take(g_hooks.font_style_name, h.font_style_name);
  take(g_hooks.font_setcurrent, h.font_setcurrent);
  take(g_hooks.font_scan_string, h.font_scan_string);
  take(g_hooks.font_paint_transformed, h.font_paint_transformed);
  take(g_hooks.redraw_slot_set, h.redraw_slot_set);
  take(g_hooks.redraw_window_slots, h.redraw_window_slots);
}
