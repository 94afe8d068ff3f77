// Films: animations held in memory as compressed 8-bit frames, and the
// builder that makes them from pictures.
//
// A frame is a plane of one byte a pixel (rows top first, `width` bytes a
// row, no padding), compressed by lzwe (render/films/lzw_picture.h), with an
// optional compressed mask plane (one byte a pixel, nonzero = opaque; no
// mask when every pixel is opaque), a shared palette and a delay in
// centiseconds.  Frames stay compressed until they are shown.
//
// Operations answer 1 (or a pointer) on success and 0 (or null) on failure,
// leaving the reason in the builder message (render/films/film_message.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/images/colour_map.h"
#include "render/films/film_palette.h"

struct FilmFrame {
  SharedPalette* palette;  // one counted use
  uint8_t* pixels;         // compressed plane
  size_t pixels_length;
  uint8_t* mask;  // compressed mask plane, null when the frame is opaque
  size_t mask_length;
  uint32_t delay;  // centiseconds
};

struct Film {
  uint32_t width;  // pixels
  uint32_t height;
  uint32_t frame_count;
  FilmFrame* frames;  // frame_count entries
  uint32_t loop;      // nonzero when the source asked to loop
};

// A picture handed to the builder: `bpp` 1, 2, 4, 8, 16 or 32 bits a pixel,
// rows top first, `stride` bytes apart.  Pixels of 1 to 8 bits are colour
// numbers, least significant bits first within a byte; 16-bit pixels are
// 5-5-5 red in the low bits; 32-bit pixels 0x00BBGGRR.  A mask is an 8-bit
// picture (nonzero = opaque) with stride = width.
struct FilmImage {
  uint32_t width;
  uint32_t stride;
  uint32_t height;
  uint32_t bpp;
  uint32_t delay;  // centiseconds
  const uint8_t* pixels;
};

// The largest plane a film holds: 256 MiB.
inline constexpr uint64_t kFilmMaxPlane = uint64_t{1} << 28;

// A zeroed film; null with "animcreate" out of memory.
Film* animcreate();
// Appends a frame of `pixels` (width x height bytes), `mask` (or null) and
// `colour_count` palette words.  A film that already has a size takes only
// frames of that size ("Frame %d incompatible: wrong size").  The new
// frame's delay is 0 for the caller to set.
int addframe(Film* film, uint32_t width, uint32_t height, const uint8_t* pixels, const uint8_t* mask,
             uint32_t colour_count, const uint32_t* palette);
// Frees the film and every frame, and nulls the pointer.
void film_free(Film** film);

// Compresses `length` bytes read piece by piece (see LzwSource) into a new
// block (malloc) of the stream's exact length; empty input gives a null
// block of length 0.  0 with "animcompress" out of memory.
int animcompress(void (*source)(void*, const uint8_t**, size_t*), void* context, size_t length, uint8_t** block,
                 size_t* block_length);
// One plane; a null plane gives a null block of length 0.
int frame_compress(const uint8_t* plane, size_t length, uint8_t** block, size_t* block_length);
// Decompresses a plane of `expected` bytes into `output`.
int frame_expand(const uint8_t* compressed, size_t length, size_t expected, uint8_t* output);
// Decompresses `rows` rows of `width` bytes into rows padded to a multiple
// of 4 bytes (`output` holds rows x padded width bytes).
int frame_expand_rows(const uint8_t* compressed, size_t length, uint32_t width, uint32_t rows, uint8_t* output);

// Reads a picture (a GIF file) into a new film; null with the builder
// message set when it cannot (what was made is freed).  Pictures of more than
// 256 colours need a palette reducer.
Film* film_from_picture(const uint8_t* data, size_t length, const ColourMap* reducer);

// The callbacks that film_from_picture hands the picture reader; `holder` is
// a FilmHolder.
struct FilmHolder {
  Film* film;
  const ColourMap* reducer;
};
int film_screen_callback(void* holder, uint32_t width, uint32_t height, int loop);
int animmaker(void* holder, const FilmImage* image, int transparent, const FilmImage* mask, const uint32_t* palette);

// A 16-bit pixel (5 bits each of red, green, blue from bit 0) as a palette
// word 0xBBGGRR00.
uint32_t colour16_to_word(uint32_t pixel);
