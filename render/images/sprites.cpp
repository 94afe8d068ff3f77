/*
 * Draws sprites on the current output and answers their sizes, letting a bitmap resource of the
 * same name take the sprite's place. Both plot calls first have plottable gather ARGB pixels, from
 * the resource or from the sprite's conversion, and then map them to device coordinates as an
 * upright box or through a matrix. A reference that carries its own sprite block skips the
 * resource lookup. Errors in finding or converting the sprite are reported even when there is no
 * device to draw on.
 */
#include "render/images/sprites.h"

#include <cstring>
#include <string>

#include "desktop/core/coords.h"
#include "host/base/bytes.h"
#include "host/files/resources.h"
#include "platform/dib_header.h"
#include "render/images/bmp_image.h"
#include "render/graphics/colour_tables.h"
#include "render/graphics/draw_device.h"
#include "render/graphics/graphics.h"
#include "render/images/sprite_dib.h"

namespace {

// Stops at 12 characters or at the first one below 32, which covers the NUL. The unsigned cast
// keeps characters from 128 up from looking negative and ending the name early.
std::string ref_name(const SpriteRef& ref) {
  std::string n;
  if (!ref.name) return n;
  for (size_t i = 0; i < spr::kNameSize && static_cast<unsigned char>(ref.name[i]) >= 32; ++i) n += ref.name[i];
  return n;
}

// A zero divisor answers 0, which sprite_plot_scaled then treats as nothing to draw. Other results
// are cut towards zero: 3 * 7 / 2 is 10.
int64_t mul_div(int64_t v, int64_t mul, int64_t div) { return div == 0 ? 0 : v * mul / div; }

// What is drawn: pixels with transparency, and how many OS units a pixel
// covers.
struct Plottable {
  // Points either at `own` or into a SpriteDib held by `owned` or the cache. Since it may point
  // inside this same object, a filled Plottable must stay where it is.
  const std::vector<uint32_t>* pixels = nullptr;
  std::vector<uint32_t> own;
  std::unique_ptr<SpriteDib> owned;
  int32_t width = 0, height = 0;
  int xeig = 1, yeig = 1;
};

// A bitmap resource as pixels, its mask applied when asked.
bool bitmap_pixels(const std::string& name, bool masked, bool shaded, Plottable* out) {
  std::vector<uint8_t> bmp;
  if (name.empty() || !bitmap_resource_bmp(name.c_str(), &bmp)) return false;
  // 54 bytes are the file header and a 40-byte information header; the bits a pixel lie at 14 + 14
  // = 28. Images above 8 bits have no colour table to grey and pass unchanged.
  if (shaded && bmp.size() >= 54 && get_le16(bmp.data() + 28) <= 8) {
    // Grey the copy's palette.
    const uint32_t palette_at = 14 + get_le32(bmp.data() + 14);
    const uint32_t rows_at = get_le32(bmp.data() + 10);
    // The palette runs from the end of the information header to the rows; the second test keeps a
    // wrong row offset from leading past the buffer.
    for (uint32_t at = palette_at; at + 4 <= rows_at && at + 4 <= bmp.size(); at += 4) {
      uint32_t w = (uint32_t{bmp[at]} << 24) | (uint32_t{bmp[at + 1]} << 16) | (uint32_t{bmp[at + 2]} << 8);
      palette_shade(&w, 1);
      bmp[at] = static_cast<uint8_t>(w >> 24);
      bmp[at + 1] = static_cast<uint8_t>(w >> 16);
      bmp[at + 2] = static_cast<uint8_t>(w >> 8);
    }
  }
  BmpPixels image;
  if (!bmp_decode(bmp.data(), bmp.size(), &image).ok()) return false;
  std::vector<uint8_t> mask_bmp;
  BmpPixels mask;
  // A mask that is absent, does not decode or differs in size is ignored, and the bitmap is still
  // used without it. The equal sizes let one index serve both pixel arrays.
  if (masked && bitmap_resource_bmp((name + "_MASK").c_str(), &mask_bmp) &&
      bmp_decode(mask_bmp.data(), mask_bmp.size(), &mask).ok() && mask.width == image.width &&
      mask.height == image.height) {
    for (size_t i = 0; i < image.argb.size(); ++i)
      if ((mask.argb[i] & 0xFFFFFF) != 0) image.argb[i] &= 0x00FFFFFFu;
  }
  out->own = std::move(image.argb);
  out->pixels = &out->own;
  out->width = image.width;
  out->height = image.height;
  // Bitmaps stand for screen pixels: 2 OS units each.
  out->xeig = out->yeig = 1;
  return true;
}

Err plottable(const SpriteRef& ref, int flags, Plottable* out) {
  const bool masked = (flags & kSpritePlotMasked) != 0, shaded = (flags & kSpritePlotShaded) != 0;
  // Falls through to the sprite area when no resource has the name or its bitmap does not decode.
  if (!ref.sprite && bitmap_pixels(ref_name(ref), masked, shaded, out)) return Err();
  const uint8_t* s = nullptr;
  size_t room = 0;
  SpriteInfo info;
  QB_TRY(sprite_find_checked(ref, &s, &room, &info));
  SpriteDib* dib = nullptr;
  // A sprite given by its own block passes a null area, so it is converted afresh for each plot
  // and kept alive by out->owned.
  QB_TRY(sprite_dib_cached(ref.sprite ? nullptr : ref.area, s, info, shaded, &dib, &out->owned));
  const std::vector<uint32_t>* pixels = nullptr;
  QB_TRY(sprite_dib_pixels(dib, &pixels));
  // The decoded pixels already have the mask in their alpha and may belong to the cache. An
  // unmasked plot therefore makes its own copy opaque, leaving later masked plots unaffected.
  if (!masked && info.has_mask()) {
    out->own = *pixels;
    for (uint32_t& p : out->own) p |= 0xFF000000u;
    pixels = &out->own;
  }
  out->pixels = pixels;
  out->width = info.width;
  out->height = info.height;
  out->xeig = info.xeig;
  out->yeig = info.yeig;
  return Err();
}

}  // namespace

bool bitmap_resource_find(const char* name, const uint8_t** dib, size_t* size) {
  const std::string resource = std::string("IDB_S_") + name;
  ResourceBytes bytes;
  if (!resource_find(resource.c_str(), &bytes)) return false;
  const uint8_t* file = nullptr;
  size_t file_size = 0;
  if (!resource_file(resource.c_str(), bytes, &file, &file_size).ok()) return false;
  // The offset itself is not used; the call serves as a check on the bitmap's header before the
  // outputs are set.
  uint32_t rows_at = 0;
  if (!dib_pixel_offset(file, file_size, &rows_at)) return false;
  *dib = file;
  *size = file_size;
  return true;
}

bool bitmap_resource_bmp(const char* name, std::vector<uint8_t>* bmp) {
  const uint8_t* dib = nullptr;
  size_t size = 0;
  if (!bitmap_resource_find(name, &dib, &size)) return false;
  uint8_t header[kBmpFileHeaderSize];
  if (!dib_file_header(dib, size, header)) return false;
  // Builds a separate copy, which is what lets bitmap_pixels grey the palette without touching the
  // resource.
  bmp->assign(header, header + kBmpFileHeaderSize);
  bmp->insert(bmp->end(), dib, dib + size);
  return true;
}

Err sprite_read_size(const SpriteRef& ref, SpriteSize* size) {
  if (!ref.sprite) {
    const std::string name = ref_name(ref);
    const uint8_t* dib = nullptr;
    size_t dib_size = 0;
    if (!name.empty() && bitmap_resource_find(name.c_str(), &dib, &dib_size) && dib_size >= 12) {
      // A 12-byte core header has 16-bit sizes at 4 and 6, longer ones 32-bit sizes at 4 and 8.
      // The 12-byte minimum above covers both readings.
      const bool core = get_le32(dib) == 12;
      size->width = core ? get_le16(dib + 4) : get_le32s(dib + 4);
      const int32_t h = core ? static_cast<int16_t>(get_le16(dib + 6)) : get_le32s(dib + 8);
      // A negative height marks a bitmap stored top row first, so -32 is answered as 32.
      size->height = h < 0 ? -h : h;
      size->mode = 28;
      size->mask = false;
      return Err();
    }
  }
  const uint8_t* s = nullptr;
  size_t room = 0;
  SpriteInfo info;
  QB_TRY(sprite_find_checked(ref, &s, &room, &info));
  size->width = info.width;
  size->height = info.height;
  size->mode = static_cast<int32_t>(info.mode);
  size->mask = info.has_mask();
  return Err();
}

Err sprite_plot_scaled(const SpriteRef& ref, int flags, int32_t x, int32_t y, const int32_t* scale) {
  Plottable p;
  QB_TRY(plottable(ref, flags, &p));
  DeviceContext* d = graphics_device_copying();
  if (!d) return Err();
  // 64-bit sums leave room for the multiplication before the division. A width of 34 pixels with
  // eig 1 is 68 OS units, and a scale of 1 to 2 makes it 34.
  int64_t w = int64_t{p.width} << p.xeig, h = int64_t{p.height} << p.yeig;  // OS units
  if (scale) {
    w = mul_div(w, scale[0], scale[2]);
    h = mul_div(h, scale[1], scale[3]);
  }
  // Sizes that scaling made zero, negative or too large are passed over without an error, so a
  // negative scale does not mirror here; sprite_plot_matrix does that.
  if (w <= 0 || h <= 0 || w > 0x3FFFFFFF || h > 0x3FFFFFFF) return Err();
  // The bottom-left pixel is the one holding (x, y).
  const int32_t lift = output_state().printer ? 0 : 2;
  // Both edges move by `lift`, so the height is unchanged: on screen, y 50 and h 40 cover 48 to
  // 88.
  const PixelRect r = os_box_to_device(x, y - lift, static_cast<int32_t>(x + w), static_cast<int32_t>(y + h - lift));
  if (r.empty() || pixel_rect_intersect(r, d->clip_box()).empty()) return Err();
  d->draw_image_scaled(r, p.width, p.height, p.pixels->data(), p.width);
  return Err();
}

Err sprite_plot_scaled(const SpriteRef& ref, int32_t x, int32_t y, bool shaded) {
  return sprite_plot_scaled(ref, kSpritePlotMasked | (shaded ? kSpritePlotShaded : 0), x, y, nullptr);
}

Err sprite_plot_matrix(const SpriteRef& ref, int flags, const int32_t matrix[6]) {
  Plottable p;
  QB_TRY(plottable(ref, flags, &p));
  DeviceContext* d = graphics_device_copying();
  if (!d) return Err();
  // a to d are 16.16 fixed point, so 65536 stands for 1.0, while e and f are already Draw units
  // and are not divided.
  const double a = matrix[0] / 65536.0, b = matrix[1] / 65536.0, c = matrix[2] / 65536.0, dd = matrix[3] / 65536.0;
  const double e = matrix[4], f = matrix[5];
  // Image pixel (u, v), v down from the top row, is at the sprite's own
  // Draw units (u * px, (height - v) * py).
  const double px = double(256 << p.xeig), py = double(256 << p.yeig), hh = p.height * py;
  const DeviceAffine to = draw_units_to_device();
  // Draw point: X = a*u*px + c*(hh - v*py) + e, Y = b*u*px + d*(hh - v*py) + f.
  const double m[6] = {to.sx * a * px,        to.sy * b * px,        -to.sx * c * py,
                       -to.sy * dd * py,      to.sx * (c * hh + e) + to.tx, to.sy * (dd * hh + f) + to.ty};
  // `m` holds the x and y steps for u, then for v, then the origin. With a unit matrix, 10 rows
  // and eig 1, py is 512, so v = 0 lies at 5120 Draw units and v = 10 at 0, which turns the
  // top-down rows upright.
  d->draw_image_transformed(m, p.width, p.height, p.pixels->data(), p.width);
  return Err();
}
