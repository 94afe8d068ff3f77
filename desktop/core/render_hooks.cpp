#include "desktop/core/render_hooks.h"

namespace {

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
  h.bbc_modevar = [](int32_t, int) { return int32_t{1}; };
  h.sprite_read_size = [](const SpriteRef&, SpriteSize* s) {
    *s = SpriteSize{};
    return Err();
  };
  h.sprite_plot_scaled = [](const SpriteRef&, int32_t, int32_t, bool) { return Err(); };
  h.font_style_name = [](const char* family, bool bold, bool italic) {
    return std::string(family) + (bold ? ".Bold" : ".Medium") + (italic ? ".Italic" : "");
  };
  h.font_setcurrent = [](uint32_t) {};
  h.font_scan_string = [](const char*, int32_t, size_t* fits, int32_t* used) {
    *fits = 0;
    *used = 0;
    return Err();
  };
  h.font_paint_transformed = [](const char*, int, int32_t, int32_t, const int32_t*, int32_t) { return Err(); };
  h.redraw_slot_set = [](RedrawSlot* slots, size_t index, int32_t pane, RedrawSlotOpener opener, void* data) {
    slots[index] = RedrawSlot{pane, 0, opener, data};
  };
  h.redraw_window_slots = [](WindowOpen*, RedrawSlot*, size_t, int, int, void*) { return Err(); };
  return h;
}

RenderHooks g_hooks = defaults();
RenderHooks g_render_installed{};

template <class F>
void take(F& into, F from) {
  if (from) into = from;
}

}  // namespace

const RenderHooks& render() { return g_hooks; }

const RenderHooks& render_installed() { return g_render_installed; }

void set_render_hooks(const RenderHooks& h) {
  g_render_installed = h;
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
