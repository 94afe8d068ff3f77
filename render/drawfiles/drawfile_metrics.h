// What the Draw box pass and transformer need of the font and sprite layers.
//
// Boxes of text depend on the fonts' metrics, and a sprite turned into a
// transformed sprite needs its size in pixels; the layers that know them are
// built above this one and install their answers here at start-up.  Tests
// install their own.  An answer of false means "cannot be measured": the
// walkers then estimate text from its sizes and take a sprite as 0 pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "render/drawfiles/drawfile_format.h"

// A sprite's size in pixels and the eigen factors of its mode (a pixel is
// 1 << eig OS units).
struct DrawSpriteSize {
  int32_t width = 0, height = 0;
  int xeig = 1, yeig = 1;
};

struct DrawMetrics {
  // The box of `text` in OS units, relative to its base point, in the font
  // `name` at x and y sizes in sixteenths of a point.
  std::function<bool(std::string_view name, int32_t xsize16, int32_t ysize16, std::string_view text,
                     DrawBox* os_box)>
      text_box;
  // The box of `text` in millipoints, relative to its base point, painted
  // under the 16.16 matrix a b c d (translation ignored) with the font flags
  // of a transformed text (bit 0 kern, bit 1 right to left).
  std::function<bool(std::string_view name, int32_t xsize16, int32_t ysize16, uint32_t font_flags,
                     const int32_t matrix[4], std::string_view text, DrawBox* millipoint_box)>
      transformed_text_box;
  // The size of the sprite at `sprite`, of which `bytes` bytes may be read.
  std::function<bool(const uint8_t* sprite, uint32_t bytes, DrawSpriteSize* out)> sprite_size;
};

// Installs the answers; an empty member restores its stand-in.  Returns the
// answers it replaced, so that a test can put them back.
DrawMetrics set_draw_metrics(DrawMetrics metrics);
// What was last installed, without the stand-ins (the start-up check).
const DrawMetrics& draw_metrics_installed();

bool draw_measure_text(std::string_view name, int32_t xsize16, int32_t ysize16, std::string_view text,
                       DrawBox* os_box);
bool draw_measure_transformed_text(std::string_view name, int32_t xsize16, int32_t ysize16,
                                   uint32_t font_flags, const int32_t matrix[4], std::string_view text,
                                   DrawBox* millipoint_box);
bool draw_sprite_size(const uint8_t* sprite, uint32_t bytes, DrawSpriteSize* out);

// The sprite size as its header gives it, for new-format mode words and the
// usual old screen modes (the stand-in's answer).
bool draw_sprite_size_from_header(const uint8_t* sprite, uint32_t bytes, DrawSpriteSize* out);
