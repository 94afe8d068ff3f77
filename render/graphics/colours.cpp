/*
 * Turns palette words into the colours and plot action held in the shared GraphicsState. Setting a
 * graphics colour only writes that state; the device learns of a new plot action later, when a
 * primitive asks for it through graphics_device_with_rop. Font colours differ: the text colour
 * goes to the device at once.
 */
#include "render/graphics/colours.h"

#include "render/graphics/graphics.h"
#include "render/graphics/palette.h"

namespace {

int32_t channel(uint32_t word, int shift) { return static_cast<int32_t>((word >> shift) & 0xFF); }

}  // namespace

int32_t colour_set_gcol(uint32_t palette_word, int flags, int) {
  GraphicsState& g = graphics();
  ((flags & 0x80) ? g.bg_colour : g.fg_colour) = colour_palette_to_rgb(palette_word);
  g.plot_rop = kRopCopy;
  return 0;
}

uint32_t colour_contrast(uint32_t w) {
  // Red counts 2, green 4 and blue 1, so the sum is compared with 7 * 128. Grey 0x77 gives 833 and
  // answers white; grey 0x80 gives exactly 896 and answers black.
  return channel(w, 8) * 2 + channel(w, 16) * 4 + channel(w, 24) < 896 ? 0xFFFFFF00u : 0x00000000u;
}

int32_t colour_set_contrast_gcol(uint32_t palette_word, int flags, int action) {
  return colour_set_gcol(colour_contrast(palette_word), flags, action);
}

int32_t colour_contrast_number(uint32_t palette_word) { return colour_number(colour_contrast(palette_word)); }

int32_t colour_number(uint32_t palette_word) {
  const uint32_t* palette = desktop_palette();
  int32_t best = 0;
  int64_t best_distance = -1;
  for (int32_t i = 0; i < 16; ++i) {
    int64_t d = 0;
    for (int shift : {8, 16, 24}) {
      const int64_t c = channel(palette_word, shift) - channel(palette[i], shift);
      d += c * c;
    }
    // Strictly nearer wins, so of two equally near colours the lower index is kept; -1 marks that
    // nothing has been measured yet.
    if (best_distance < 0 || d < best_distance) best = i, best_distance = d;
  }
  return best;
}

// The mask wraps the number into the sixteen desktop colours, short of the border and pointer
// words.
int32_t colour_desktop_number(int desktop_colour) { return colour_number(desktop_palette()[desktop_colour & 15]); }

// An action other than -1 or 3 leaves the state as it was; colour_set_gcol brings back plain
// copying.
void colour_set_gcol_action(int action, int32_t) {
  GraphicsState& g = graphics();
  if (action == -1) {
    g.plot_rop = kRopLeave;
  } else if (action == 3) {
    g.fg_colour = 0x02FFFF00;
    g.plot_rop = kRopInvert;
  }
}

void colour_eor_action(int action, int a, int b) {
  colour_set_gcol_action(action, colour_desktop_number(a) ^ colour_desktop_number(b));
}

void colour_set_font_colours(uint32_t, uint32_t background, uint32_t foreground, int32_t) {
  GraphicsState& g = graphics();
  g.text_bg = colour_palette_to_rgb(background);
  g.text_fg = colour_palette_to_rgb(foreground);
  if (DeviceContext* d = output_state().device) d->set_text_colour(g.text_fg & 0xFFFFFF);
}
