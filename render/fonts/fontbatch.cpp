/*
 * Collects text in one growing buffer and paints it later, keeping the font, flags, origin and box
 * of the waiting run beside it. A writer begins a run, writes between the two pointers it gets,
 * asks for growth at the limit and then sets the end; without that last step the text is not
 * counted. Beginning another run, setting a colour or flushing paints what waits. The colour
 * caches outlive single runs and are forgotten on a flush or release.
 */
#include "render/fonts/fontbatch.h"

#include <algorithm>
#include <cstdlib>

#include "host/base/flex.h"
#include "render/graphics/colours.h"
#include "render/fonts/font_paint.h"
#include "render/graphics/graphics.h"

namespace {

struct Batch {
  FlexAnchor buffer;
  // An empty block has capacity -64, so even offset 0 lies beyond it and the first run allocates.
  long capacity = -kFontBatchSlack;
  long write_offset = 0;
  bool pending = false;
  FontHandle run_font = 0;
  int run_flags = 0;
  int32_t run_x = 0, run_y = 0;
  int32_t run_box[4] = {};
  int32_t run_point[2] = {};
  // 64 bits wide so that -1 can mean "none": no 32-bit palette word equals it.
  int64_t cached_bg = -1, cached_fg = -1;
  int64_t cached_colour = -1;
  int cached_colour_flags = -1;
  int32_t cached_colour_answer = 0;
  bool exit_handler = false;
};

Batch g;

Err extend_to(long size) {
  QB_TRY(flex_extend(&g.buffer, size));
  g.capacity = flex_size(&g.buffer) - kFontBatchSlack;
  if (!g.exit_handler) {
    g.exit_handler = true;
    std::atexit(fontbatch_release);
  }
  return Err();
}

void forget_colours() {
  g.cached_bg = g.cached_fg = -1;
  g.cached_colour = -1;
  g.cached_colour_flags = -1;
}

}  // namespace

Err fontbatch_paint() {
  if (!g.pending) return Err();
  // Cleared before any painting, so a run whose painting fails is not tried again.
  g.pending = false;
  char* text = g.buffer.bytes();
  // Keeps the NUL inside the block; with no block this gives -1 and nothing is painted.
  const long end = std::min(g.write_offset, flex_size(&g.buffer) - 1);
  g.write_offset = 0;
  if (!text || end < 0) return Err();
  text[end] = '\0';
  if (g.run_flags & kPaintRubOut) {
    bbc_move(g.run_box[0], g.run_box[1]);
    bbc_move(g.run_box[2], g.run_box[3]);
  }
  // Moved to last, this point pushes the box corners back to second and third latest, where flag 1
  // looks for them.
  if (g.run_flags & kPaintOldBox) bbc_move(g.run_point[0], g.run_point[1]);
  font_setcurrent(g.run_font);
  return font_paint_n(text, static_cast<size_t>(end), g.run_flags, g.run_x, g.run_y);
}

Err fontbatch_begin_run(FontHandle font, int flags, int32_t x, int32_t y, const int32_t* box, int32_t point_x,
                        int32_t point_y, int32_t, int32_t, char** write, char** limit) {
  QB_TRY(fontbatch_paint());
  if (g.write_offset > g.capacity) QB_TRY(extend_to(g.write_offset + kFontBatchStep));
  g.run_font = font;
  g.run_flags = flags;
  g.run_x = x;
  g.run_y = y;
  g.pending = true;
  if (box)
    for (int i = 0; i < 4; ++i) g.run_box[i] = box[i];
  g.run_point[0] = point_x;
  g.run_point[1] = point_y;
  *write = g.buffer.bytes() + g.write_offset;
  *limit = g.buffer.bytes() + g.capacity;
  return Err();
}

Err fontbatch_grow(char** write, char** limit) {
  // Taken before growing, as the old pointer may be stale afterwards. Offset 1024 asks for 2112
  // bytes, giving a capacity of 2048.
  const long offset = *write - g.buffer.bytes();
  QB_TRY(extend_to(offset + kFontBatchStep));
  *write = g.buffer.bytes() + offset;
  *limit = g.buffer.bytes() + g.capacity;
  return Err();
}

void fontbatch_set_end(char* end) { g.write_offset = end - g.buffer.bytes(); }

char* fontbatch_end() { return g.buffer.bytes() + g.write_offset; }

char* fontbatch_colour_code(uint32_t background, uint32_t foreground, char* write) {
  if (g.cached_bg == background && g.cached_fg == foreground) return write;
  *write++ = 19;
  // The shifts give red, green, blue: 0x11223300 is written as 0x33, 0x22, 0x11.
  for (uint32_t word : {background, foreground})
    for (int shift : {8, 16, 24}) *write++ = static_cast<char>((word >> shift) & 0xFF);
  *write++ = 14;
  g.cached_bg = background;
  g.cached_fg = foreground;
  return write;
}

Err fontbatch_set_colour(uint32_t palette_word, int flags, int32_t action, int32_t* number_out) {
  QB_TRY(fontbatch_paint());
  if (g.cached_colour != palette_word || g.cached_colour_flags != flags) {
    g.cached_colour_answer = colour_set_gcol(palette_word, flags, action);
    g.cached_colour = palette_word;
    g.cached_colour_flags = flags;
  }
  if (number_out) *number_out = g.cached_colour_answer;
  return Err();
}

int32_t fontbatch_colour_number(uint32_t palette_word) {
  return g.cached_colour == palette_word ? g.cached_colour_answer : colour_number_stub(palette_word);
}

Err fontbatch_flush() {
  Err e = fontbatch_paint();
  forget_colours();
  return e;
}

bool fontbatch_pending() { return g.pending; }
long fontbatch_block_size() { return flex_size(&g.buffer); }

void fontbatch_release() {
  flex_free(&g.buffer).ignore();
  // Back to the empty state, so a later run allocates anew. The exit handler stays registered and
  // is not added twice.
  g.capacity = -kFontBatchSlack;
  g.write_offset = 0;
  g.pending = false;
  forget_colours();
}
