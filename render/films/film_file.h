// Film files: their chunks, the film chunk's header and frame records, frame
// times and palettes.
//
// A chunked film (file type &C2A) is, from a start offset to an end offset,
// a run of chunks {tag (4 bytes: "ACEF", "RATE", "FADE", "PALE"), length of
// the chunk including this 8-byte header (32-bit)}, each followed by its
// data.  A bare film (&D6A) is the data of an "ACEF" chunk alone.  All
// words are 32-bit little-endian; offsets and sizes are kept in 64 bits.
//
// ACEF data: words at 16 the offset of the first frame record, 20 and 24 the
// picture's width and height in OS units, 28 the screen mode of the frames,
// 32 the compression (1 = LZW, the only one played), 36 flags (bits 0-1 the
// frame kind: 0 every frame complete, 1 the first complete and each later
// one an XOR difference from the one before, others nothing; bits 2-3 the
// play mode).  Frame records follow one another from the first: word 0 the
// record's length (the distance to the next), the compressed frame from
// word 1, and the record's last word its length again, so that the list can
// be walked both ways; a length below 1 ends the list.
//
// RATE: word 0 the kind; kind 0: word 1 centiseconds a frame; kind 1: word 1
// frames a second; kind 2: word 1 x 1000 / word 2 milliseconds.  FADE: runs
// of {count byte, number a, number b} ended by a count of 0; a number is
// 7 bits a byte, least significant first, bit 7 set on all but its last
// byte (at most 5 bytes).  PALE: palette words from byte 28 of its data.
//
// Every chunk, record and number is checked against the data: one that runs
// past it, is shorter than its header, or a number of more than 5 bytes is
// "BadFilm2".
#pragma once

#include <cstdint>

#include "host/base/error.h"

inline constexpr int kFiletypeFilm = 0xD6A;
inline constexpr int kFiletypeChunkedFilm = 0xC2A;
inline constexpr int kFiletypeGif = 0x695;

// Where a chunk's data lies in the file; offset -1 when there is none.
struct FilmChunk {
  int64_t offset = -1;
  int64_t length = 0;
  bool found() const { return offset >= 0; }
};

// Finds the chunk tagged `tag` (four characters) between `start` and `end`.
// A bare film answers its whole range for "ACEF" and nothing else.  File
// types other than the two films answer nothing.
Err film_chunk_find(int type, const uint8_t* file, int64_t start, int64_t end, const char* tag, FilmChunk* chunk);
// As film_chunk_find for "ACEF"; no chunk is "BadFilm1".
Err film_acef_find(int type, const uint8_t* file, int64_t start, int64_t end, FilmChunk* acef);

struct AcefHeader {
  uint32_t first_record;
  uint32_t width;   // OS units
  uint32_t height;  // OS units
  uint32_t mode;
  uint32_t compression;
  uint32_t flags;
  int frame_kind() const { return flags & 3; }
  int play_mode() const { return (flags >> 2) & 3; }
};

Err acef_header_read(const uint8_t* file, const FilmChunk& acef, AcefHeader* header);

// The record after the one at `at` (offsets from the ACEF data), or -1 when
// the list ends there.  `at` -1 asks for the first record.
Err film_record_next(const uint8_t* file, const FilmChunk& acef, const AcefHeader& header, int64_t at,
                     int64_t* next);
// The record before the one at `at`, read through the length word that ends
// it; -1 before the first.
Err film_record_previous(const uint8_t* file, const FilmChunk& acef, const AcefHeader& header, int64_t at,
                         int64_t* previous);
// The compressed data of the record at `at`: from its word 1 to its last word.
void film_record_data(const uint8_t* file, const FilmChunk& acef, int64_t at, const uint8_t** data, int64_t* length);
Err film_count_frames(const uint8_t* file, const FilmChunk& acef, const AcefHeader& header, int32_t* count);

// The frame time in milliseconds; 80 without a RATE chunk, or when it gives
// no usable time (no frames a second, a divisor of 0, an unknown kind).
Err film_rate_ms(const uint8_t* file, const FilmChunk& rate, uint32_t* ms);
// The extra delay of frame n (from 1) in milliseconds: (a - 2) x 10 of the
// FADE run that holds it, 1000 when that is negative, 0 past every run or
// without a FADE chunk.
Err film_fade_extra_ms(const uint8_t* file, const FilmChunk& fade, int32_t frame, int64_t* ms);
// `count` palette words of a PALE chunk.
Err film_pale_palette(const uint8_t* file, const FilmChunk& pale, uint32_t count, uint32_t* words);

// The old screen mode of `exponent` (log2 bits a pixel, 0-3) and eigen
// factors, or "NoMode"; the flags byte must have bit 7 clear.
Err sprite_mode_for(int exponent, int flags, int x_eigen, int y_eigen, int32_t* mode);
