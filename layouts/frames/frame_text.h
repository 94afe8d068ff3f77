// Frame values and their text layout.
//
// A frame keeps the value it shows (a field's value, a label's text, a
// picture's bytes) with its type word, and for a text frame a line table:
// where each shown line starts and ends, how wide it is, how many spaces it
// has and where its baseline lies.  Lines are broken at spaces, else
// anywhere, else after one character; a one-line frame without fit bits
// never wraps.  Bytes below 32 other than newline are control codes shown
// as the text of the live-field table; an expansion split by a break shows
// its first part at one line's end (cut) and the rest at the next line's
// start (skip).  After an edit the text is laid out from two lines before
// the change and stops as soon as a line starts where it started before.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

namespace qb::layouts {

// Value types the frame code tells apart.
enum : int32_t {
  kValueText = 0xFFF,
  kValueIndirect = 0x42F86,
  kValueLayoutData = 0x42F80,
  kValueDraw = 0xAFF,
  kValueSprite = 0xFF9,
  kValueSpriteB = 0xAE7,
  kValueGif = 0x695,
  kValueFilm = 0xC2A,
  kValueFilmB = 0xD6A,
  kValueBmp = 0x69C,
  kValueJpeg = 0xC85,
  kValuePicture = 0xD94,
  kValueEmf = 0x1666D65,
  kValueWmf = 0x1666D77,
  kValueWmfB = 0x3666D77,
};

// The size of a value block of `capacity` bytes after storing `length`
// bytes: grown in steps 16, 32, 64, else to what is needed + 128; shrunk to
// what is needed + 64 when more than 256 bytes would be spare.
int32_t frame_text_block_size(int32_t capacity, int64_t length);

// frame_set_text (layouts/model/layout_object.h) stores a value: null `value`
// changes only the length (new bytes are NUL); on a memory error the old
// value stays.
// frame_set_text, then repaints the changed lines in the window (0: none);
// given a window, a film value in a picture frame starts playing.
Err frame_refresh(LayoutFrame* frame, int32_t value_type, const char* value, long length, uint32_t window);
// frame_refresh only when the type or the bytes differ; otherwise, given a
// window, only starts a film value playing (a still one).
Err frame_update_if_changed(LayoutFrame* frame, int32_t value_type, const char* value, long length, uint32_t window);
// The value type; the bytes and length.
int32_t frame_text(const LayoutFrame* frame, const char** text, long* length);
// The display kind that suits a value type.
uint32_t frame_value_kind(const LayoutFrame* frame, int32_t value_type);

// Lays out the whole text.
Err frame_relayout(LayoutFrame* frame, uint32_t window = 0);
// Lays out after `delta` bytes were inserted (or removed, negative) at
// `from`: from two lines before the change until a line starts where it
// did before.  A frame of another kind gets one line and no table.
Err frame_layout_text(LayoutFrame* frame, int32_t from, int32_t delta, uint32_t window = 0);
// Lines laid out by the layouts since the program started (a counter for
// tests and the benchmark).
int64_t frame_lines_laid_out();

// Growing frames: the frame's box handed to its store callback or its
// object's resize (layouts/model/layout_object_box.h).
Err frame_fit_box(LayoutFrame* frame, int32_t width, int32_t lines, uint32_t window);

// A position in the text: offset, line index, x and y (layout millipoints).
struct FramePosition {
  int32_t offset = 0, line = 0, x = 0, y = 0;
};
// The character boundary nearest to the layout point.
Err frame_text_offset_at(LayoutFrame* frame, int32_t x, int32_t y, FramePosition* out);
// x and y of the character at out->offset on out->line.
Err frame_offset_position(LayoutFrame* frame, FramePosition* pos);
// Whether the point lies inside the selected text.
Err frame_in_selection(LayoutFrame* frame, int32_t x, int32_t y, bool* inside);
// The origin of a line: x from the alignment within the inner box and the
// text scroll, y the line's baseline.
void frame_line_origin(const LayoutFrame* frame, const FrameLine& line, int32_t* x, int32_t* y);

// --- Live-field codes -------------------------------------------------------------------

// The activity hook: code 1 reports a film starting or stopping.
using FrameActivityHook = void (*)(void* handle, int code, LayoutFrame* frame);
// Installs the texts of the 32 control codes (null entries: empty) and the
// activity hook.  Control characters inside a text are shown as "?".
void frame_set_hooks(const char* const texts[32], FrameActivityHook hook, void* handle);
// Text just put into the frame (typed or pasted): each live code (1 to 9)
// among the bytes goes to the activity hook, once per code.
void frame_report_codes(LayoutFrame* frame, const char* bytes, int32_t count);
// Changes one code's text (the live-field service's refresh).
void frame_set_code_text(int code, const char* text);
const char* frame_code_text(int code);
// With a mask: ORs bit n for each live code n (1 to 9) in the text, bit 0
// for a playing film.
void frame_live_codes(const LayoutFrame* frame, uint32_t* mask);
// Lays out again a text frame holding a code of the mask and repaints its
// changed lines.  A picture frame playing a film, given a window and mask
// bit 0, moves to the film's next frame once it is due and repaints it; a
// mask of 0 puts a playing film back to its still picture.
Err frame_refresh_codes(LayoutFrame* frame, uint32_t mask, uint32_t window);
// The film state: 1 still, -1 playing forwards, -2 backwards.  A change
// between playing and still goes to the activity hook with code 1.
void frame_set_film_state(LayoutFrame* frame, int32_t state);

}  // namespace qb::layouts
