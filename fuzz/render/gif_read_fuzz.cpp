// Any bytes as a GIF picture: the reader hands over frames of the canvas's
// size whose every pixel can be read, or fails with a message; a film made
// from it (with and without the 256-colour map) expands every frame and
// mask back to the canvas's size (for canvases of up to 4 Mpixels).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "render/films/film_builder.h"
#include "render/films/film_message.h"
#include "render/films/gif_reader.h"
#include "render/films/lzw_picture.h"

namespace {

struct Seen {
  uint32_t width = 0, height = 0;
  unsigned sum = 0;
};

int screen(void* c, uint32_t w, uint32_t h, int) {
  auto* s = static_cast<Seen*>(c);
  if (s->width || w == 0 || h == 0 || uint64_t{w} * h > kGifMaxCanvas) __builtin_trap();
  s->width = w;
  s->height = h;
  return 1;
}

int frame(void* c, const FilmImage* image, int transparent, const FilmImage* mask, const uint32_t* palette) {
  auto* s = static_cast<Seen*>(c);
  if (image->width != s->width || image->height != s->height || transparent != -1) __builtin_trap();
  if ((image->bpp != 8 && image->bpp != 32) || image->stride != image->width * image->bpp / 8) __builtin_trap();
  if (mask->bpp != 8 || mask->stride != image->width) __builtin_trap();
  // Touch the last pixel of each row and the last palette entry.
  for (uint32_t y = 0; y < image->height; ++y) {
    s->sum += image->pixels[size_t{y} * image->stride + image->stride - 1];
    s->sum += mask->pixels[size_t{y} * mask->stride + mask->stride - 1];
  }
  s->sum += palette[255];
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Seen seen;
  if (!picture_load_film(data, size, screen, frame, &seen) && !builder_message()) __builtin_trap();
  // Films of canvases up to 4 Mpixels: the builder runs no differently on
  // larger ones, and compressing them would take most of the fuzzing time.
  if (uint64_t{seen.width} * seen.height > (1u << 22)) return 0;

  for (const ColourMap* reducer : {static_cast<const ColourMap*>(nullptr), colour_map_riscos256()}) {
    Film* film = film_from_picture(data, size, reducer);
    if (!film) {
      if (!builder_message()) __builtin_trap();
      continue;
    }
    const size_t plane = size_t{film->width} * film->height;
    const size_t padded = ((size_t{film->width} + 3) & ~size_t{3}) * film->height;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[padded + 1]);
    if (out) {
      for (uint32_t i = 0; i < film->frame_count; ++i) {
        const FilmFrame& f = film->frames[i];
        if (!f.palette || f.palette->count() == 0 || f.palette->count() > 256) __builtin_trap();
        size_t produced = 0;
        if (!lzwd(f.pixels, f.pixels_length, out.get(), 0, plane, &produced, 9) || produced != plane) __builtin_trap();
        if (!frame_expand_rows(f.pixels, f.pixels_length, film->width, film->height, out.get())) __builtin_trap();
        if (f.mask && !frame_expand(f.mask, f.mask_length, plane, out.get())) __builtin_trap();
      }
    }
    film_free(&film);
  }
  return 0;
}
