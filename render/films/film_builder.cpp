/*
 * Builds a film of compressed frames from a picture, and expands such frames again.
 * film_from_picture gives the picture loader two callbacks that share a FilmHolder:
 * film_screen_callback makes the film, and has to come first, then animmaker turns an image into a
 * plane of one byte a pixel, with a palette and perhaps a mask, for addframe to compress and
 * append. The steps report failure by returning 0, and a film left half built is freed by
 * film_from_picture.
 */
#include "render/films/film_builder.h"

#include <cstdlib>
#include <cstring>

#include "render/films/film_message.h"
#include "render/films/gif_reader.h"
#include "render/films/lzw_picture.h"

namespace {

// Frees what the frame holds, not the frame itself, which lies in the film's array or is a local
// of addframe.
void frame_free(FilmFrame* f) {
  palrelease(&f->palette);
  std::free(f->pixels);
  std::free(f->mask);
  f->pixels = f->mask = nullptr;
  f->pixels_length = f->mask_length = 0;
}

struct WholePlane {
  const uint8_t* plane;
  size_t length;
};

void whole_plane_source(void* context, const uint8_t** piece, size_t* length) {
  auto* w = static_cast<WholePlane*>(context);
  *piece = w->plane;
  *length = w->length;
  w->length = 0;  // one piece, then the end
}

// Any value but 0 counts as opaque.
bool all_opaque(const uint8_t* mask, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (mask[i] == 0) return false;
  return true;
}

// Fills `indices` (and `mask_plane`, when given, from the mask picture) with
// one byte a pixel from the picture.
void image_to_indices(const FilmImage* image, const FilmImage* mask, const ColourMap* reducer, uint8_t* indices,
                      uint8_t* mask_plane) {
  const uint32_t w = image->width, h = image->height, bpp = image->bpp;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = image->pixels + static_cast<size_t>(y) * image->stride;
    uint8_t* out = indices + static_cast<size_t>(y) * w;
    if (bpp == 8) {
      std::memcpy(out, row, w);
    } else if (bpp < 8) {
      const uint32_t bits = (1u << bpp) - 1;
      uint32_t bit = 0;
      const uint8_t* in = row;
      for (uint32_t x = 0; x < w; ++x) {
        // Pixels come from the low bits up: at 4 bits, a byte of 0x21 gives 1, then 2.
        out[x] = static_cast<uint8_t>((*in >> bit) & bits);
        bit += bpp;
        if (bit >= 8) {
          bit = 0;
          ++in;
        }
      }
    } else if (bpp == 16) {
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
        out[x] = static_cast<uint8_t>(colour_map_number(reducer, colour16_to_word(v)));
      }
    } else {
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t v = row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16) |
                           (static_cast<uint32_t>(row[4 * x + 3]) << 24);
        // The shift puts the first byte in bits 8 to 15, where colour16_to_word puts red, and
        // drops the fourth byte.
        out[x] = static_cast<uint8_t>(colour_map_number(reducer, v << 8));
      }
    }
  }
  if (mask && mask_plane) {
    for (uint32_t y = 0; y < h; ++y)
      std::memcpy(mask_plane + static_cast<size_t>(y) * w, mask->pixels + static_cast<size_t>(y) * mask->stride, w);
  }
}

}  // namespace

uint32_t colour16_to_word(uint32_t pixel) {
  // Repeating the top bits below fills the whole range: 31 becomes 248 + 7 = 255 and 16 becomes
  // 132.
  auto widen = [](uint32_t v) { return (v << 3) + (v >> 2); };
  const uint32_t r = widen(pixel & 31), g = widen((pixel >> 5) & 31), b = widen((pixel >> 10) & 31);
  return (b << 24) | (g << 16) | (r << 8);
}

Film* animcreate() {
  // Zeroed memory matters: addframe takes a width or height of 0 as not yet set.
  auto* film = static_cast<Film*>(std::calloc(1, sizeof(Film)));
  if (!film) builder_error_nomem("animcreate");
  return film;
}

void film_free(Film** film) {
  Film* f = *film;
  if (!f) return;
  for (uint32_t i = 0; i < f->frame_count; ++i) frame_free(&f->frames[i]);
  std::free(f->frames);
  std::free(f);
  *film = nullptr;
}

int animcompress(void (*source)(void*, const uint8_t**, size_t*), void* context, size_t length, uint8_t** block,
                 size_t* block_length) {
  *block = nullptr;
  *block_length = 0;
  // Empty input counts as success with a null block; 0 is returned only when memory runs out.
  if (length == 0) return 1;
  auto* out = static_cast<uint8_t*>(std::malloc(lzwe_bound(length)));
  if (!out) {
    builder_error_nomem("animcompress");
    return 0;
  }
  const size_t n = lzwe(source, context, length, out);
  if (n == 0) {
    std::free(out);
    return 1;
  }
  // Shrinking never fails in practice; keep the larger block if it does.
  if (void* smaller = std::realloc(out, n)) out = static_cast<uint8_t*>(smaller);
  *block = out;
  *block_length = n;
  return 1;
}

int frame_compress(const uint8_t* plane, size_t length, uint8_t** block, size_t* block_length) {
  // A null plane is compressed as an empty one, which leaves the block null.
  if (!plane) length = 0;
  WholePlane whole{plane, length};
  return animcompress(whole_plane_source, &whole, length, block, block_length);
}

int frame_expand(const uint8_t* compressed, size_t length, size_t expected, uint8_t* output) {
  return lzwd(compressed, length, output, 0, expected, nullptr, 9);
}

int frame_expand_rows(const uint8_t* compressed, size_t length, uint32_t width, uint32_t rows, uint8_t* output) {
  // The output needs room for padded * rows bytes, not just for the plain pixels.
  const size_t padded = (static_cast<size_t>(width) + 3) & ~size_t{3};
  const size_t plain = static_cast<size_t>(width) * rows;
  // Decompress into the end of the area, then spread the rows out from the
  // first: each row moves down (or stays), never over one not yet moved.
  uint8_t* staged = output + (padded - width) * rows;
  if (!frame_expand(compressed, length, plain, staged)) return 0;
  if (padded == width) return 1;
  // With width 5 and 3 rows, the 15 bytes start at 9 and the rows move from 9, 14 and 19 to 0, 8
  // and 16; the last overlaps its old place, hence memmove.
  for (uint32_t y = 0; y < rows; ++y) std::memmove(output + y * padded, staged + static_cast<size_t>(y) * width, width);
  return 1;
}

int addframe(Film* film, uint32_t width, uint32_t height, const uint8_t* pixels, const uint8_t* mask,
             uint32_t colour_count, const uint32_t* palette) {
  if ((film->width && film->width != width) || (film->height && film->height != height)) {
    builder_error("FilmSize", static_cast<int>(film->frame_count));
    return 0;
  }
  film->width = width;
  film->height = height;
  const size_t plane = static_cast<size_t>(width) * height;

  // The local frame owns its palette and blocks until it is copied into the array, so each failure
  // before that has to free it.
  FilmFrame frame{};
  frame.palette = palcreate(palette, colour_count);
  if (!frame.palette) return 0;
  if (!frame_compress(pixels, plane, &frame.pixels, &frame.pixels_length)) {
    frame_free(&frame);
    return 0;
  }
  // A mask without a 0 byte is not stored, and the frame's mask stays null.
  if (mask && !all_opaque(mask, plane) && !frame_compress(mask, plane, &frame.mask, &frame.mask_length)) {
    frame_free(&frame);
    return 0;
  }
  // Kept apart from film->frames until checked: a failed realloc leaves the old array valid and
  // still owned by the film.
  auto* grown = static_cast<FilmFrame*>(std::realloc(film->frames, (film->frame_count + 1) * sizeof(FilmFrame)));
  if (!grown) {
    builder_error_nomem("addframe");
    frame_free(&frame);
    return 0;
  }
  film->frames = grown;
  film->frames[film->frame_count++] = frame;
  return 1;
}

int film_screen_callback(void* holder, uint32_t width, uint32_t height, int loop) {
  auto* h = static_cast<FilmHolder*>(holder);
  // Only the first call makes a film; later ones leave its size and loop count alone.
  if (!h->film) {
    h->film = animcreate();
    if (!h->film) return 0;
    h->film->width = width;
    h->film->height = height;
    h->film->loop = static_cast<uint32_t>(loop);
  }
  return 1;
}

int animmaker(void* holder, const FilmImage* image, int transparent, const FilmImage* mask, const uint32_t* palette) {
  auto* h = static_cast<FilmHolder*>(holder);
  Film* film = h->film;
  if (!film || image->width != film->width || image->height != film->height) {
    builder_error("FilmSame");
    return 0;
  }
  const uint32_t bpp = image->bpp;
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 32) {
    builder_error("FilmFmt");
    return 0;
  }
  if (bpp > 8 && !h->reducer) {
    builder_error("FilmDeep");
    return 0;
  }
  const uint64_t plane = uint64_t{image->width} * image->height;
  if (plane > kFilmMaxPlane) {
    builder_error_nomem("animmaker");
    return 0;
  }
  const bool masked = transparent >= 0 || mask;
  // malloc(0) may return null, which would pass for memory running out.
  auto* indices = static_cast<uint8_t*>(std::malloc(plane ? plane : 1));
  auto* mask_plane = masked ? static_cast<uint8_t*>(std::malloc(plane ? plane : 1)) : nullptr;
  if (!indices || (masked && !mask_plane)) {
    std::free(indices);
    std::free(mask_plane);
    builder_error_nomem("animmaker");
    return 0;
  }
  image_to_indices(image, mask, h->reducer, indices, mask_plane);
  // A transparent number wins over the mask picture, whose values are overwritten here.
  if (transparent >= 0) {
    for (size_t i = 0; i < plane; ++i) mask_plane[i] = indices[i] == transparent ? 0 : 255;
  }

  uint32_t colours[256];
  uint32_t count;
  // Indices up to 8 bits were taken as they are, so the palette's entries are mapped instead, and
  // palette must hold 1 << bpp of them; deeper pixels already carry the reducer's numbers.
  if (bpp <= 8) {
    count = 1u << bpp;
    for (uint32_t i = 0; i < count; ++i) colours[i] = colour_map_apply(h->reducer, palette[i]);
  } else {
    count = static_cast<uint32_t>(colour_map_palette(h->reducer, colours));
  }

  const int ok = addframe(film, image->width, image->height, indices, mask_plane, count, colours);
  if (ok) film->frames[film->frame_count - 1].delay = image->delay;
  std::free(indices);
  std::free(mask_plane);
  return ok;
}

Film* film_from_picture(const uint8_t* data, size_t length, const ColourMap* reducer) {
  FilmHolder holder{nullptr, reducer};
  if (!picture_load_film(data, length, film_screen_callback, animmaker, &holder)) {
    film_free(&holder.film);
    return nullptr;
  }
  if (!holder.film || holder.film->frame_count == 0) {
    // A picture without a single image has nothing to show.
    film_free(&holder.film);
    builder_error("FilmFmt");
    return nullptr;
  }
  // The caller now owns the film and frees it with film_free.
  return holder.film;
}
