// The Draw file builder: writes a Draw file (render/drawfiles/drawfile_format.h)
// object by object into a growable block.
//
// Objects are addressed by their offset from the start of the data, never
// by pointer: the block moves when it grows.  An object is started, its
// contents appended, and then ended (`drawfile_end_object`), which sets its
// size and writes the placeholder box (1024, 1024, 0, 0): an inverted box
// that marks a box not yet computed.  The box pass (render/drawfiles/drawfile_bbox.h)
// computes the real boxes when the file is prepared for showing or
// measuring.  Groups of no member vanish when ended, and a group of one
// member becomes that member.
//
// Every operation fails only for want of memory ("flex2"); the buffer then
// keeps what was written before the failing call, `used` and `size`
// unchanged by it.
//
// An export runs: new buffer, create (header and creator), objects (font
// names entered into the buffer's own export font list), the font table,
// the box pass, hand-over of the data, free.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/base/error.h"
#include "host/base/flex.h"
#include "render/drawfiles/drawfile_fonts.h"
#include "render/drawfiles/drawfile_format.h"

struct DrawBuffer {
  FlexAnchor data;
  uint32_t used = 0;  // bytes written; the next object starts here
  uint32_t size = 0;  // bytes allocated
  DrawExportFonts fonts;
};

// The placeholder box of an object not yet measured.
inline constexpr DrawBox kDrawPlaceholderBox{1024, 1024, 0, 0};

// The look of a text: colours, style word (font number in bits 0-7), sizes
// and base point, all in Draw units.
struct DrawTextLook {
  uint32_t colour = 0;
  uint32_t background = 0xFFFFFF00;
  uint32_t style = 0;
  int32_t xsize = 0, ysize = 0;
  int32_t x = 0, y = 0;
};

// A new buffer with no data, and its release (returns `pending`).
Err drawfile_buffer_new(DrawBuffer** buffer_out);
Err drawfile_free(DrawBuffer* buffer, Err pending);

// Makes the data 256 bytes and writes the header: "Draw", 201, 0, the
// creator (at most 12 characters, padded with spaces), a zero box; used 40.
Err drawfile_create(DrawBuffer* buffer, std::string_view creator);

// Adds `n` bytes at `used` (their offset through `offset_out`), growing the
// block to used + n + 256, or half as large again when that is more,
// whenever used + n reaches its size.
Err drawfile_reserve(DrawBuffer* buffer, uint32_t n, uint32_t* offset_out = nullptr);
// Appends bytes as they are.
Err drawfile_append(DrawBuffer* buffer, const void* bytes, uint32_t n);

// Starts a path (40 bytes: type, fill, outline, width, style word); with
// style bit 7 the dash pattern follows at once (`drawfile_path_dash`).
Err drawfile_start_path(DrawBuffer* buffer, uint32_t* offset_out, uint32_t fill, uint32_t outline, int32_t width,
                        uint32_t style);
Err drawfile_path_dash(DrawBuffer* buffer, int32_t start, const int32_t* lengths, uint32_t count);
Err drawfile_path_move(DrawBuffer* buffer, int32_t x, int32_t y);
Err drawfile_path_line(DrawBuffer* buffer, int32_t x, int32_t y);
Err drawfile_path_bezier(DrawBuffer* buffer, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
Err drawfile_path_close(DrawBuffer* buffer);
Err drawfile_path_end(DrawBuffer* buffer);
// Close, end of path, then `drawfile_end_object`.
Err drawfile_close_path_object(DrawBuffer* buffer, uint32_t offset);
// A closed rectangle of width 0 and style 40 (mitre joins, square caps).
Err drawfile_add_box_path(DrawBuffer* buffer, const DrawBox& box, uint32_t fill, uint32_t outline);

// Starts a group (36 bytes, the name 12 spaces).
Err drawfile_start_group(DrawBuffer* buffer, uint32_t* offset_out);
// Starts a tagged object (28 bytes: header and tag word).  Its one object
// follows, then any tag data (`drawfile_append`), then the end.
Err drawfile_start_tagged(DrawBuffer* buffer, uint32_t tag, uint32_t* offset_out);

// Ends the object at `offset`: see the top of this file.
Err drawfile_end_object(DrawBuffer* buffer, uint32_t offset);

// A text object: 52 bytes, then the text, a NUL and zeros to a whole word.
Err drawfile_add_text(DrawBuffer* buffer, const DrawTextLook& look, std::string_view text);
// A transformed text object: as a text, after the 16.16 matrix (its
// translation is not used) and the font flags (bit 0 kern, bit 1 right to
// left).
Err drawfile_add_transformed_text(DrawBuffer* buffer, const int32_t matrix[6], uint32_t font_flags,
                                  const DrawTextLook& look, std::string_view text);

// A sprite object: the sprite at `sprite` (its first word its size, at most
// `available` bytes) followed by 48 zero bytes, with the given box.  A
// sprite whose size word is below its header's 44 bytes, not a whole number
// of words or beyond `available` is "BadSprite".
Err drawfile_add_sprite(DrawBuffer* buffer, const uint8_t* sprite, uint32_t available, const DrawBox& box);
// A transformed sprite object: the 16.16 matrix, then the sprite.
Err drawfile_add_transformed_sprite(DrawBuffer* buffer, const int32_t matrix[6], const uint8_t* sprite,
                                    uint32_t available);

// A font table (8 bytes) and its entries: each a number byte, the name and
// a NUL, packed; the table is padded to a whole word and sized after each.
Err drawfile_start_font_table(DrawBuffer* buffer, uint32_t* offset_out, uint32_t* entry_out);
Err drawfile_add_font_entry(DrawBuffer* buffer, uint32_t table, uint32_t* entry_inout, const char* name,
                            uint32_t number);
// Appends the font table of the buffer's export font list, when it holds a
// name.
Err drawexport_write_font_table(DrawBuffer* buffer);
