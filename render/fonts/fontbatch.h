// The paint batch: text of layout frames, record views and the join window
// is written as one run into a shared paint string (render/fonts/font_paint.h)
// and painted with one font_paint call when the next run begins or the
// batch is flushed.  Whatever draws something else between runs flushes
// first, so that the picture comes out in the order it was asked for; the
// primitives of render/graphics/graphics.h do not flush by themselves.
//
// The buffer is a flex block: its capacity is always 64 bytes less than its
// size (room past the limit for a colour change and the terminating NUL),
// and it grows in steps of 1088 bytes.  The block may move when it grows:
// writers keep offsets, or take the new pointer fontbatch_grow gives.  The
// batch remembers the last colour change it wrote and the last graphics
// colour it set, so that repeated requests cost nothing.  One batch for the
// program, used by the main thread only.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "render/fonts/fonts.h"

constexpr int32_t kFontBatchStep = 1088, kFontBatchSlack = 64;

// Paints any pending run, then starts one: the font, the font_paint flags,
// the origin, the rub-out box (OS units, or null) and the point placed
// after it with flag 1.  Answers where to write and the limit.
Err fontbatch_begin_run(FontHandle font, int flags, int32_t x, int32_t y, const int32_t* box, int32_t point_x,
                        int32_t point_y, int32_t unused_a, int32_t unused_b, char** write, char** limit);
// Grows the block by a step past *write (which moves with the block).
Err fontbatch_grow(char** write, char** limit);
// Where the run ends.
void fontbatch_set_end(char* end);
// The current write pointer.
char* fontbatch_end();
// Writes the colour change unless the pair is the last one written; the
// advanced pointer.
char* fontbatch_colour_code(uint32_t background, uint32_t foreground, char* write);
// Paints any pending run and sets the graphics colour (render/graphics/colours.h)
// unless it is the one set last; the colour number.
Err fontbatch_set_colour(uint32_t palette_word, int flags, int32_t action, int32_t* number_out);
// The colour number of the graphics colour last set, 0 for another colour.
int32_t fontbatch_colour_number(uint32_t palette_word);
// Paints any pending run and forgets the remembered colours.
Err fontbatch_flush();
// Paints the pending run, if any.
Err fontbatch_paint();

// For tests: whether a run waits, the block's size, and freeing the block.
bool fontbatch_pending();
long fontbatch_block_size();
void fontbatch_release();
