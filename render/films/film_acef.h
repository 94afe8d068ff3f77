// Decoding the frames of film files into the image of the frame sprite.
//
// A compressed frame: codes packed least significant bit first from word 1
// of its record; the first 9 bits are not read; codes start 9 bits wide;
// 0-255 are bytes, 256 ends the data, new codes are numbered from 257, one
// for every code read (the first code's entry has no prefix); when the next
// new code no longer fits the width, the width grows by one.  The decoded
// bytes fill the image's rows in order, top row first, each row only up to
// its last used byte; a difference frame XORs them into the image.
//
// The code table is sized from the frame sprite: 257 entries, plus 2^w for
// widths w = 9, 10, ... while a budget, starting at the sprite's size and
// less w x 2^w / 8 at each width, stays positive.  A film that needs more
// codes is "ErFilm1".
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "render/films/film_file.h"

// The frame sprite's image as the decoder sees it.
struct FilmCanvas {
  uint8_t* image;
  uint64_t row_bytes;   // a whole number of words
  uint64_t used_bytes;  // the bytes of each row that hold pixels
  uint64_t rows;
};

// The code table's number of entries for a frame sprite of `sprite_size` bytes.
uint64_t film_lzw_table_entries(uint64_t sprite_size);

// Decodes one compressed frame into the canvas (XOR-ing it in when asked).
// Decoding stops at the canvas's end.  Damaged data is "BadFilm2".
Err film_frame_decode(const uint8_t* data, int64_t length, const FilmCanvas& canvas, bool xor_frame,
                      uint64_t table_entries);

// What the canvas shows: the frame number (from 1; -1 none) and its record.
struct FilmPosition {
  int32_t frame = -1;
  int64_t record = -1;
};

// Brings the canvas to frame n (from 1) from what it shows: complete frames
// are decoded alone; difference films step forwards from the current frame,
// or backwards by undoing differences when that is no longer than starting
// again at frame 1.  A compression other than 1 is "ErFilm2".  After an
// error the position is none, so that the next seek starts afresh.
// `decoded`, when given, counts the frames decoded.
Err film_seek(const uint8_t* file, const FilmChunk& acef, const AcefHeader& header, int32_t n, FilmPosition* position,
              const FilmCanvas& canvas, uint64_t sprite_size, int* decoded);
