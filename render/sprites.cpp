/*
 * Finds sprites in a sprite area or through a direct pointer, reports their size and draws them.
 * sprite_read_size and sprite_plot_scaled both run sprite_find first, which yields the sprite and
 * the bytes it may use, then geometry, which checks the sprite's header against that room. Pixel
 * data is read only after both succeed, and the drawing loop does no bounds checks of its own. A
 * sprite becomes a buffer of 32-bit pixels, coloured from the desktop palette, that goes to the
 * output state's device in one call.
 */
#include "render/sprites.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "desktop/core/coords.h"
#include "host/bytes.h"
#include "render/modevars.h"
#include "render/palette.h"

namespace {

constexpr size_t kHeader = 44;

size_t name_length(const char* name) {
  size_t n = 0;
  while (n < 12 && static_cast<unsigned char>(name[n]) >= 32) ++n;
  return n;
}

Err missing(const char* name, size_t n) { return err_make(1, "SprNone", std::string(name, n).c_str()); }

struct Geometry {
  int32_t width, height, log2bpp, words;
  uint32_t image, mask, mode, first_bit;
};

// The sprite's geometry, checked against `room` bytes.
bool geometry(const uint8_t* s, size_t room, Geometry* out) {
  if (room < kHeader) return false;
  const uint32_t size = get_le32(s);
  if (size < kHeader || size > room) return false;
  // Both counts are stored less one, so a stored 0xFFFFFFFF wraps to 0 and is refused below.
  const uint32_t wwords = get_le32(s + 16) + 1, rows = get_le32(s + 20) + 1;
  const uint32_t first = get_le32(s + 24), last = get_le32(s + 28);
  if (wwords == 0 || rows == 0 || wwords > 4096 || rows > 16384 || first > 31 || last > 31) return false;
  out->mode = get_le32(s + 40);
  out->log2bpp = bbc_modevar(static_cast<int32_t>(out->mode), 9);
  if (out->log2bpp < 0 || out->log2bpp > 5) return false;
  // Unused bits come off both ends of a row: 2 words with first 0 and last 15 leave 64 - 0 - 16 =
  // 48 bits, or 12 pixels at 4 bits each.
  const int64_t bits = int64_t{wwords} * 32 - first - (31 - last);
  if (bits <= 0) return false;
  out->width = static_cast<int32_t>(bits >> out->log2bpp);
  out->height = static_cast<int32_t>(rows);
  out->words = static_cast<int32_t>(wwords);
  out->first_bit = first;
  out->image = get_le32(s + 32);
  out->mask = get_le32(s + 36);
  const uint64_t bytes = uint64_t{wwords} * 4 * rows;
  if (out->image < kHeader || out->image + bytes > size) return false;
  // Equal offsets mean there is no mask. A separate mask has to fit at the same size as the image,
  // since both are read with the same bit positions.
  if (out->mask != out->image && (out->mask < kHeader || out->mask + bytes > size)) return false;
  return true;
}

}  // namespace

const uint8_t* sprite_find(const SpriteRef& ref, size_t* room, Err* error) {
  // A direct pointer wins over area and name. A ref.room of 0 means no limit was given, so the
  // sprite's own size word is believed.
  if (ref.sprite) {
    *room = get_le32(ref.sprite);
    if (ref.room && *room > ref.room) {
      *error = err_make(1, "SprDmg");
      return nullptr;
    }
    return ref.sprite;
  }
  const char* name = ref.name ? ref.name : "";
  const size_t n = name_length(name);
  if (!ref.area) {
    *error = missing(name, n);
    return nullptr;
  }
  if (ref.room && ref.room < 16) {
    *error = err_make(1, "SprDmg");
    return nullptr;
  }
  uint32_t area_size = get_le32(ref.area);
  const uint32_t count = get_le32(ref.area + 4);
  if (ref.room && area_size > ref.room) area_size = static_cast<uint32_t>(ref.room);
  uint32_t at = get_le32(ref.area + 8);
  if (area_size < 16 || at < 16) {
    *error = err_make(1, "SprDmg");
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (uint64_t{at} + kHeader > area_size) break;
    const uint8_t* s = ref.area + at;
    const uint32_t size = get_le32(s);
    // The minimum of kHeader makes each step move forward, and the limit keeps at from passing
    // area_size.
    if (size < kHeader || size > area_size - at) {
      *error = err_make(1, "SprDmg");
      return nullptr;
    }
    const char* stored = reinterpret_cast<const char*>(s + 4);
    size_t m = 0;
    while (m < 12 && stored[m] != '\0') ++m;
    if (m == n && strncasecmp(stored, name, n) == 0) {
      *room = size;
      return s;
    }
    at += size;
  }
  *error = missing(name, n);
  return nullptr;
}

Err sprite_read_size(const SpriteRef& ref, SpriteSize* size) {
  Err e;
  size_t room = 0;
  const uint8_t* s = sprite_find(ref, &room, &e);
  if (!s) return e;
  Geometry g;
  if (!geometry(s, room, &g)) return err_make(1, "SprDmg");
  size->width = g.width;
  size->height = g.height;
  size->mode = static_cast<int32_t>(g.mode);
  size->mask = g.mask != g.image;
  return Err();
}

Err sprite_plot_scaled(const SpriteRef& ref, int32_t x, int32_t y, bool shaded) {
  Err e;
  size_t room = 0;
  const uint8_t* s = sprite_find(ref, &room, &e);
  if (!s) return e;
  Geometry g;
  if (!geometry(s, room, &g)) return err_make(1, "SprDmg");
  DeviceContext* d = output_state().device;
  if (!d || g.log2bpp != 2) return Err();  // only 4-bit sprites are drawn so far
  // Each sprite pixel covers 2^eigen OS units, a screen pixel 2.
  const int32_t xeig = bbc_modevar(static_cast<int32_t>(g.mode), 4), yeig = bbc_modevar(static_cast<int32_t>(g.mode), 5);
  // An eigen value of 1 gives 1 screen pixel and 2 gives 2; 0 would give 0, so max lifts it to 1.
  const int32_t sx = std::max(1, (1 << std::clamp(xeig, 0, 4)) / 2), sy = std::max(1, (1 << std::clamp(yeig, 0, 4)) / 2);
  const int32_t w = g.width * sx, h = g.height * sy;
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  const uint32_t* palette = desktop_palette();
  for (int32_t row = 0; row < g.height; ++row) {
    for (int32_t col = 0; col < g.width; ++col) {
      // Four bits a pixel, lowest first: with first_bit 0, column 1 is bit 4, the upper half of
      // byte 0.
      const uint64_t bit = g.first_bit + uint64_t(col) * 4;
      const size_t at = static_cast<size_t>(row) * g.words * 4 + bit / 8;
      const int shift = static_cast<int>(bit % 8);
      const uint32_t c = (s[g.image + at] >> shift) & 0xF;
      const bool solid = g.mask == g.image || ((s[g.mask + at] >> shift) & 0xF) != 0;
      uint32_t word = palette[c];
      uint32_t r = (word >> 8) & 0xFF, gr = (word >> 16) & 0xFF, b = word >> 24;
      if (shaded) {  // halfway to the light grey of window backgrounds
        r = (r + 0xDD) / 2;
        gr = (gr + 0xDD) / 2;
        b = (b + 0xDD) / 2;
      }
      const uint32_t argb = (solid ? 0xFF000000u : 0) | (r << 16) | (gr << 8) | b;
      for (int32_t dy = 0; dy < sy; ++dy)
        for (int32_t dx = 0; dx < sx; ++dx)
          pixels[static_cast<size_t>((row * sy + dy)) * w + col * sx + dx] = argb;
    }
  }
  // (x, y) is the bottom left corner; the image's top row is the sprite's top.
  const int32_t top_os = y + (g.height << std::clamp(yeig, 0, 4));
  // The top edge lies just above the image, so the first row is one screen pixel (2 OS units)
  // lower: y 100, height 10 and yeig 1 give 120, and the row at 118.
  const DevicePoint tl = os_point_to_device(x, top_os - 2);
  d->set_raster_op(DeviceContext::RasterOp::kCopy);
  d->draw_image(tl.x, tl.y, w, h, pixels.data(), w);
  return Err();
}
