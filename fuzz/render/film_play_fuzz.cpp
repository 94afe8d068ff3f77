// Any bytes played as a film by the player, as a frame of a layout plays
// it: a GIF when they start so, a chunked film (&C2A) when they start with a
// chunk tag, else a bare film (&D6A).  The last three bytes give the play
// commands and clock steps: the film is started, stepped with the clock
// moving, shown without playing, sized and released.  The player's block
// always holds the sprite area it reports, and errors leave a block the
// next call can use.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/base/bytes.h"
#include "host/base/flex.h"
#include "platform/clock.h"
#include "render/films/film_file.h"
#include "render/films/film_player.h"
#include "render/films/gif_reader.h"
#include "render/images/sprite_area.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  int type = kFiletypeFilm;
  if (std::memcmp(data, "GIF", 3) == 0) {
    type = kFiletypeGif;
  } else {
    for (const char* tag : {"ACEF", "RATE", "FADE", "PALE"})
      if (std::memcmp(data, tag, 4) == 0) type = kFiletypeChunkedFilm;
  }
  // GIF canvases of up to 1 M pixels and films of up to 4 M square OS
  // units: larger ones play no differently, and allocating them would take
  // most of the fuzzing time.
  if (type == kFiletypeGif) {
    uint64_t canvas = 0;
    picture_load_film(
        data, size,
        [](void* c, uint32_t w, uint32_t h, int) {
          *static_cast<uint64_t*>(c) = uint64_t{w} * h;
          return 0;  // the canvas's size is all that is wanted
        },
        nullptr, &canvas);
    if (canvas > (1u << 20)) return 0;
  }
  if (type != kFiletypeGif) {
    FilmChunk acef;
    AcefHeader header;
    if (film_acef_find(type, data, 0, int64_t(size), &acef).ok() && acef_header_read(data, acef, &header).ok() &&
        uint64_t{header.width} * header.height > (1u << 22))
      return 0;
  }
  const uint8_t* file = data;
  const uint8_t* steps = data + size - 3;
  const int64_t end = static_cast<int64_t>(size);
  clock_set_fixed_tick(1000);
  FlexAnchor block;
  int32_t command = kFilmNext;
  for (int i = 0; i < 12; ++i) {
    const uint8_t c = steps[i % 3];
    if (i % 4 == 3) command = static_cast<int32_t>(c % 8) - 3;  // -3 to 4
    uint32_t area_size = 0;
    bool changed = false, masked = false;
    const bool playing = (c & 0x80) == 0;
    if (film_load(type, file, 0, end, &command, &block, &area_size, playing ? &changed : nullptr, &masked)) continue;
    if (block.empty()) continue;
    const uint64_t room = static_cast<uint64_t>(flex_size(&block)) - film_area_offset();
    if (area_size > room) __builtin_trap();
    if (changed) {  // the frame sprite is whole and readable
      SpriteRef ref;
      ref.area = reinterpret_cast<const uint8_t*>(block.bytes()) + film_area_offset();
      ref.name = "frame";
      ref.room = room;
      const uint8_t* s = nullptr;
      size_t left = 0;
      SpriteInfo info;
      if (sprite_find_checked(ref, &s, &left, &info)) __builtin_trap();
    }
    clock_advance_ms(c * 4u);
  }
  int32_t box[4];
  film_get_size(type, file, 0, end, &block, box).ignore();
  if (box[2] < 0 || box[3] < 0) __builtin_trap();
  film_release(&block);
  flex_free(&block).ignore();
  clock_use_host();
  return 0;
}
