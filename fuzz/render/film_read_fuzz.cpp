// Any bytes as a film file (&C2A or &D6A, as the first byte says): chunks,
// frame times, fades and palettes are read within the data or reported as
// damage, and frames decode into an image of the film's own size (up to a
// bound), stepping forwards, backwards and jumping, never outside it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/films/film_acef.h"
#include "render/films/film_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int type = (data[0] & 1) ? kFiletypeFilm : kFiletypeChunkedFilm;
  const int64_t start = (data[0] >> 1) & 7;  // a few bytes of something else first
  const int64_t end = static_cast<int64_t>(size);
  if (start >= end) return 0;

  FilmChunk acef, rate, fade, pale;
  if (film_acef_find(type, data, start, end, &acef)) return 0;
  if (acef.offset < start || acef.length < 0 || acef.offset + acef.length > end) __builtin_trap();
  uint32_t ms;
  if (!film_chunk_find(type, data, start, end, "RATE", &rate) && film_rate_ms(data, rate, &ms).ok() && ms > 0x7FFFFFFF)
    __builtin_trap();
  if (!film_chunk_find(type, data, start, end, "PALE", &pale) && pale.found()) {
    uint32_t words[256];
    film_pale_palette(data, pale, 256, words).ignore();
  }
  const bool has_fade = film_chunk_find(type, data, start, end, "FADE", &fade).ok();

  AcefHeader header;
  if (acef_header_read(data, acef, &header)) return 0;
  int32_t frames = 0;
  if (film_count_frames(data, acef, header, &frames)) return 0;
  if (frames < 0) __builtin_trap();
  int32_t mode;
  sprite_mode_for(3, static_cast<int>(header.mode & 0xFF), 1, 1, &mode).ignore();

  // Mode 28: two OS units a pixel, a byte a pixel; at most 256 x 256 pixels.
  const uint64_t w = std::min<uint64_t>(header.width / 2, 256), h = std::min<uint64_t>(header.height / 2, 256);
  const uint64_t row_bytes = (w + 3) & ~uint64_t{3};
  std::vector<uint8_t> image(row_bytes * h + 16, 0x5A);
  const FilmCanvas canvas{image.data(), row_bytes, w, h};
  FilmPosition pos;
  const int32_t top = std::min(frames, 6);
  std::vector<int32_t> steps;
  for (int32_t n = 1; n <= top; ++n) steps.push_back(n);
  for (int32_t n = top; n >= 1; --n) steps.push_back(n);
  steps.push_back(frames);
  steps.push_back(1);
  for (int32_t n : steps) {
    if (n < 1) continue;
    int64_t extra;
    if (has_fade) film_fade_extra_ms(data, fade, n, &extra).ignore();
    if (film_seek(data, acef, header, n, &pos, canvas, row_bytes * h, nullptr)) {
      if (pos.frame != -1) __builtin_trap();
    } else if (header.compression == 1 && header.frame_kind() <= 1 && pos.frame != n) {
      __builtin_trap();
    }
  }
  for (size_t i = row_bytes * h; i < image.size(); ++i)
    if (image[i] != 0x5A) __builtin_trap();
  return 0;
}
