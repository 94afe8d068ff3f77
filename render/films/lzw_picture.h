// The LZW codec of pictures: the decoder of GIF image data and of film
// frames, and the encoder of film frames.
//
// Stream: codes packed least significant bit first into consecutive bytes,
// with no length byte and no sub-blocks.  For an initial code width w > 0
// the codes 0 to 2^(w-1) - 1 are literals, 2^(w-1) clears the table,
// 2^(w-1) + 1 ends the data and new entries are numbered from 2^(w-1) + 2;
// codes start w bits wide and widen by one, up to 12 bits, when the next
// free code no longer fits; the table holds at most 4096 codes.  For w <= 0:
// 9-bit codes, no clear code, 256 ends the data and entries start at 257.
// Film frames are written with w = 9: clear 256, end 257, first entry 258.
//
// Both report failure with 0 and the builder message (render/films/film_message.h).
#pragma once

#include <cstddef>
#include <cstdint>

// Gives the next piece of the input to compress: its address and length; a
// length of 0 ends the input.
using LzwSource = void (*)(void* context, const uint8_t** piece, size_t* length);

// The largest stream lzwe writes for `length` input bytes.
size_t lzwe_bound(size_t length);

// Compresses `length` bytes, read piece by piece from `source`, into
// `output` (lzwe_bound(length) bytes) as a stream of initial width 9:
//  - the clear code first; the table is a 5003-slot hash of keys
//    (byte << 12) + prefix probed by the difference 5003 - slot;
//  - at 4096 codes the table is cleared and a clear code written;
//  - the end: the last prefix, the end code, the last partial byte;
//  - each code is as wide as a counter of written codes needs (at least 2
//    bits, 12 above 2047): the counter starts at 256, is 257 after every
//    clear code and grows by one after every other code.
// Empty input writes nothing.  Answers the stream's length.
size_t lzwe(LzwSource source, void* context, size_t length, uint8_t* output);

// Decodes `input` into `output` (null: only counts), keeping at most
// `expected` bytes: output beyond it is cut and decoding ends well.  The end
// of the input or the end code ends the data.  Stores the number of bytes
// produced in *produced when it is given.  Answers 1, or 0 with "Bad
// compressed data" for a first code that is no literal, a code above the
// next free code, a broken prefix chain, or a width above 12.  `unused` is
// ignored.
int lzwd(const uint8_t* input, size_t input_length, uint8_t* output, uint32_t unused, size_t expected,
         size_t* produced, int initial_width);
