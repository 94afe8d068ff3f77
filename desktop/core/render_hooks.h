// The drawing services the desktop uses from the rendering layer above it.
//
// Rendering sits above the desktop (it draws on the desktop's current
// output, desktop/core/coords.h), so the desktop reaches it only through
// these hooks, which the rendering layer installs at start-up
// (render_install_desktop_services).  Until then every hook does nothing,
// so that the desktop's own tests and tools run without drawing.
//
// Coordinates are OS units of the current output; colours are palette words
// 0xBBGGRR00 or desktop colour numbers 0 to 15.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/base/error.h"

// A sprite: in an area by name, or a sprite block itself (area null).
struct SpriteRef {
  const uint8_t* area = nullptr;  // sprite area in memory form (size word first)
  const char* name = nullptr;     // ended by a control character, at most 12 characters
  const uint8_t* sprite = nullptr;
  // The bytes that may be read from the area or sprite; 0 trusts its own
  // size word (the program's own areas).
  size_t room = 0;
};

// A pane slot: a pane opened together with its window by its opener,
// (slot, the window's open block, the previous open block or null, a, b,
// data).  Tables of them live with their windows' owners; the rendering
// layer opens them (render/graphics/redraw_slots.h).
struct WindowOpen;
struct RedrawSlot;
using RedrawSlotOpener = Err (*)(RedrawSlot* slot, WindowOpen* open, void* previous, int a, int b, void* data);
struct RedrawSlot {
  int32_t pane = 0;    // the pane window to open, 0 for an empty slot
  int32_t opened = 0;  // the pane once opened (the opener fills it)
  RedrawSlotOpener opener = nullptr;
  void* data = nullptr;
};

struct SpriteSize {
  int32_t width = 0, height = 0;  // pixels
  int32_t mode = 0;               // screen mode number or sprite mode word
  bool mask = false;
};

struct RenderHooks {
  // The 16 palette words of the desktop colours.
  const uint32_t* (*desktop_palette)();
  // Graphics colour from a palette word: foreground, or background with flag
  // bit 7; plain plotting.
  void (*colour_set_gcol)(uint32_t palette_word, int flags, int action);
  // Plot action: 3 inverts, -1 leaves the pixels.
  void (*colour_set_gcol_action)(int action, int colour);
  // Text colours from two palette words.
  void (*colour_set_font_colours)(uint32_t background, uint32_t foreground);
  void (*bbc_move)(int32_t x, int32_t y);
  void (*bbc_draw)(int32_t x, int32_t y);
  void (*bbc_fill_rect)(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  void (*bbc_rect_outline)(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // The graphics clip (x0, y0 inside, x1, y1 outside).
  Err (*bbc_set_clip)(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // Up to two box outlines (x0, y0, x1, y1), dotted, inverting.
  void (*bbc_eor_boxes)(const int32_t* a, const int32_t* b);
  // Text colours from desktop colour numbers (255 leaves one), transparent
  // background, baseline-left.
  void (*bbc_text_setup)(int foreground, int background);
  void (*bbc_release_gdi)();
  Err (*bbc_beep)();
  // Mode variable `n` of a mode or sprite mode word (4, 5: eigen factors).
  int32_t (*bbc_modevar)(int32_t mode, int n);
  // A sprite's size; an error when it is missing.
  Err (*sprite_read_size)(const SpriteRef& sprite, SpriteSize* size);
  // Plots the sprite with its bottom left at (x, y); `shaded` greys it.
  Err (*sprite_plot_scaled)(const SpriteRef& sprite, int32_t x, int32_t y, bool shaded);
  // A font family with the style words of weight 700 (bold) or 500 and the
  // italic flag that the family has ("Trinity" -> "Trinity.Bold.Italic").
  std::string (*font_style_name)(const char* family, bool bold, bool italic);
  // The font of later scanning and painting (a font handle, 0 none).
  void (*font_setcurrent)(uint32_t font);
  // How many bytes of the text (up to its first control character) fit in
  // `width` millipoints of the current font, and how wide they are.
  Err (*font_scan_string)(const char* text, int32_t width, size_t* fits, int32_t* used);
  // Paints `length` bytes turned by the 16.16 matrix a, b, c, d; x and y
  // in millipoints (flags 16: OS units).
  Err (*font_paint_transformed)(const char* text, int flags, int32_t x, int32_t y, const int32_t matrix[4],
                                int32_t length);
  // Pane slots: sets slot `index`; opens the window as the open block asks
  // and then each slot's pane through its opener.
  void (*redraw_slot_set)(RedrawSlot* slots, size_t index, int32_t pane, RedrawSlotOpener opener, void* data);
  Err (*redraw_window_slots)(WindowOpen* open, RedrawSlot* slots, size_t n, int a, int b, void* data);
};

// The hooks in force (never null members).
const RenderHooks& render();
// Installs hooks; members left null keep doing nothing.
void set_render_hooks(const RenderHooks& hooks);
// What was installed, without the stand-ins (the start-up check).
const RenderHooks& render_installed();
