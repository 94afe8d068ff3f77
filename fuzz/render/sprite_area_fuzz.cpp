// Any bytes as a sprite area (and as a sprite file for the clipboard):
// every sprite found is checked, converted to a BMP image with its mask,
// the image read back, and given a palette and a mask in a copy with room
// to spare.  Nothing is read or written outside the bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/base/bytes.h"
#include "render/images/bmp_image.h"
#include "render/images/sprite_area.h"
#include "render/images/sprite_dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16 || size > (1u << 20)) return 0;
  std::vector<uint8_t> area(data, data + size);
  std::vector<uint8_t> bmp;
  sprite_file_first_bmp(area.data() + 4, area.size() - 4, &bmp).ignore();
  // Walk the sprites as the area's words give them, every step bounded.
  uint64_t at = get_le32(&area[8]);
  for (int i = 0; i < 8 && at + 44 <= area.size(); ++i) {
    const uint8_t* s = &area[at];
    const size_t room = area.size() - at;
    SpriteInfo info;
    if (!sprite_check(s, room, &info)) break;
    for (bool shaded : {false, true}) {
      std::unique_ptr<SpriteDib> dib;
      if (sprite_to_dib(s, info, shaded, &dib)) continue;
      BmpPixels px;
      if (bmp_decode(dib->bmp.data(), dib->bmp.size(), &px)) __builtin_trap();  // our own images always read
      const std::vector<uint32_t>* pixels = nullptr;
      if (sprite_dib_pixels(dib.get(), &pixels)) __builtin_trap();
    }
    // Changes in place, on a copy whose size word leaves room.
    std::vector<uint8_t> copy(area.size() + 4096, 0);
    std::memcpy(copy.data(), area.data(), area.size());
    put_le32(copy.data(), static_cast<uint32_t>(copy.size()));
    if (get_le32(&copy[12]) > area.size()) put_le32(&copy[12], static_cast<uint32_t>(area.size()));
    char name[13];
    sprite_name(s, room, name);
    uint32_t words[256] = {};
    sprite_set_palette(copy.data(), name, words).ignore();
    sprite_create_mask(copy.data(), name).ignore();
    sprite_create(copy.data(), "made", 2, 7, 3, 28).ignore();
    at += info.size;
  }
  return 0;
}
