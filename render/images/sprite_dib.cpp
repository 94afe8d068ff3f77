/*
 * Turns checked sprites into BMP file images in memory and keeps the conversions of registered
 * areas for reuse. sprite_to_dib lays out a zeroed image, fills in the palette, then flips and
 * repacks the rows; a mask takes the same path into a second image. sprite_dib_cached chooses
 * between a kept conversion and a fresh one owned by the caller, and sprite_dib_pixels later
 * decodes either to ARGB once. The cache and the conversion count are shared by the whole process
 * without a lock, so calls from several threads must not overlap.
 */
#include "render/images/sprite_dib.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "host/base/bytes.h"
#include "render/images/bmp_image.h"
#include "render/graphics/colour_tables.h"
#include "render/graphics/palette.h"

namespace {

constexpr uint32_t kFileHeader = 14, kInfoHeader = 40;

// Reverses the bits of every byte (1-bit pixels: RISC OS keeps the leftmost
// in the lowest bit, BMP in the highest).
uint32_t reverse_bits_in_bytes(uint32_t v) {
  // Swaps neighbouring bits, then pairs, then nibbles, while the four bytes keep their places:
  // 0x01 becomes 0x02, then 0x08, then 0x80.
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  return ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
}

// A 4-bit sprite keeps the left pixel in the low nibble and BMP keeps it in the high one, so byte
// 0x21 must become 0x12.
uint32_t swap_nibbles(uint32_t v) { return ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4); }

// The row's word `j` with the left-hand wastage of `shift` bits removed.
inline uint32_t shifted_word(const uint8_t* row, uint32_t words, uint32_t j, uint32_t shift) {
  // Words past the row's end count as zero, so the last word takes in no bits of the next row.
  // With a shift of 8, 0x44332211 followed by 0x88776655 gives 0x55443322.
  const uint32_t w = j < words ? get_le32(row + 4 * j) : 0;
  // Without this exit the shift below would be by 32 bits, which is undefined for a 32-bit value.
  if (shift == 0) return w;
  const uint32_t next = j + 1 < words ? get_le32(row + 4 * (j + 1)) : 0;
  return (w >> shift) | (next << (32 - shift));
}

// The fraction is cut off, not rounded: 45 dpi gives 1891.2 and is stored as 1891.
int32_t pixels_per_metre(int dpi) { return static_cast<int32_t>(dpi * 3782.4 / 90); }

// Writes the file header, the info header and room for the rows; answers
// where the palette starts.
bool start_image(std::vector<uint8_t>* out, int32_t width, int32_t height, int bpp, int colours, int xdpi, int ydpi,
                 uint32_t* row_bytes_out) {
  // Rounds the row up to whole 32-bit words: 10 pixels of 4 bits are 40 bits, which become 64 bits
  // or 8 bytes. The sums are 64-bit so that an oversized image is caught by the limit below
  // instead of wrapping.
  const uint64_t row_bytes = ((uint64_t(width) * bpp + 31) & ~uint64_t{31}) / 8;
  const uint64_t rows_at = kFileHeader + kInfoHeader + 4 * uint64_t(colours);
  const uint64_t total = rows_at + row_bytes * uint64_t(height);
  if (total > 0x7FFFFFFF) return false;
  try {
    // The zero fill matters beyond the header fields left unset: convert_rows (2-bit pixels) and
    // convert_mask only OR bits into the rows, and palette entries not written later stay black.
    out->assign(static_cast<size_t>(total), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint8_t* p = out->data();
  p[0] = 'B';
  p[1] = 'M';
  put_le32(p + 2, static_cast<uint32_t>(total));
  put_le32(p + 10, static_cast<uint32_t>(rows_at));
  uint8_t* h = p + kFileHeader;
  put_le32(h, kInfoHeader);
  put_le32(h + 4, static_cast<uint32_t>(width));
  put_le32(h + 8, static_cast<uint32_t>(height));
  put_le16(h + 12, 1);
  put_le16(h + 14, static_cast<uint16_t>(bpp));
  put_le32(h + 20, static_cast<uint32_t>(row_bytes * uint64_t(height)));
  const bool plain = xdpi == 90 && ydpi == 90;
  put_le32(h + 24, static_cast<uint32_t>(plain ? 0 : pixels_per_metre(xdpi)));
  put_le32(h + 28, static_cast<uint32_t>(plain ? 0 : pixels_per_metre(ydpi)));
  put_le32(h + 32, static_cast<uint32_t>(colours));
  put_le32(h + 36, static_cast<uint32_t>(colours));
  *row_bytes_out = static_cast<uint32_t>(row_bytes);
  return true;
}

// Takes words 0xBBGGRR00 from the top byte down, so 0x11223300 is stored as the bytes 11 22 33 00.
void put_palette(uint8_t* at, const uint32_t* words, int count) {
  for (int i = 0; i < count; ++i, at += 4) {
    at[0] = static_cast<uint8_t>(words[i] >> 24);
    at[1] = static_cast<uint8_t>(words[i] >> 16);
    at[2] = static_cast<uint8_t>(words[i] >> 8);
    at[3] = 0;
  }
}

// The palette of a sprite of up to 8 bits: its own, or the default of its
// depth.  Answers the number of entries (1 << bpp).
int sprite_palette(const uint8_t* s, const SpriteInfo& info, uint32_t words[256]) {
  // A 2-bit sprite answers 4 although its image has 16 palette entries; the other 12 keep the
  // zeros from start_image.
  const int n = 1 << info.bpp();
  std::fill(words, words + 256, 0u);
  if (info.palette_entries == 0) return sprite_default_palette(info.log2bpp, words);
  // The cap keeps a longer palette from overrunning `words`, which holds 256.
  const uint32_t given = std::min<uint32_t>(info.palette_entries, 256);
  for (uint32_t i = 0; i < given; ++i) words[i] = get_le32(s + spr::kHeader + 8 * i);
  palette_expand_nibbles(words, static_cast<int32_t>(given));
  // An 8-bit sprite with 64 or fewer entries does not give a colour for each pixel value, so all
  // 256 are derived from its first 16. The copy in `base` is needed because `words` is also the
  // destination; when fewer than 16 were given, the rest of `base` is zero.
  if (info.log2bpp == 3 && given < 65) {
    uint32_t base[16] = {};
    std::copy(words, words + std::min<uint32_t>(given, 16), base);
    palette_widen_256(base, words);
  }
  return n;
}

// Sprite rows run top down and BMP rows bottom up, so row r of a 10-row sprite lands in row 9 - r.
void convert_rows(const uint8_t* s, const SpriteInfo& info, uint8_t* rows, uint32_t row_bytes) {
  const int bpp = info.bpp();
  // Counts the words left once the wastage is gone, which can be fewer than info.words. Four 8-bit
  // pixels starting at bit 8 span two source words but need only one here.
  const uint32_t src_words = static_cast<uint32_t>((uint64_t(info.width) * bpp + 31) / 32);
  for (int32_t r = 0; r < info.height; ++r) {
    const uint8_t* src = s + info.image + uint64_t(r) * info.words * 4;
    uint8_t* dst = rows + uint64_t(info.height - 1 - r) * row_bytes;
    // With no wastage, 8-bit pixels have the same byte order in both formats, so the row is copied
    // whole; the smaller of the two row lengths bounds both the read and the write.
    if (bpp == 8 && info.first_bit == 0) {
      std::memcpy(dst, src, std::min<uint64_t>(row_bytes, uint64_t{info.words} * 4));
      continue;
    }
    for (uint32_t j = 0; j < src_words; ++j) {
      uint32_t w = shifted_word(src, info.words, j, info.first_bit);
      switch (bpp) {
        case 1: put_le32(dst + 4 * j, reverse_bits_in_bytes(w)); break;
        case 2:
          // Sixteen 2-bit pixels become sixteen 4-bit ones, high nibble first.
          for (int k = 0; k < 16; ++k) {
            const uint32_t px = (w >> (2 * k)) & 3;
            const uint64_t at = uint64_t{j} * 8 + static_cast<uint64_t>(k / 2);
            // Each source word yields 8 bytes, which can be more than the row has: 8 pixels fill a
            // 4-byte row, and the unused pixels 8 to 15 of the word are dropped here rather than
            // spilling into the neighbouring row.
            if (at < row_bytes) dst[at] |= static_cast<uint8_t>(k % 2 == 0 ? px << 4 : px);
          }
          break;
        case 4: put_le32(dst + 4 * j, swap_nibbles(w)); break;
        case 8: put_le32(dst + 4 * j, w); break;
        case 16:
          // Exchanges the outer 5-bit fields of two pixels at once and keeps the middle one:
          // 0x001F becomes 0x7C00. The top bit of each pixel is cleared.
          put_le32(dst + 4 * j, ((w & 0x001F001Fu) << 10) | ((w & 0x7C007C00u) >> 10) | (w & 0x03E003E0u));
          break;
        default:
          // Exchanges the lowest and third bytes and clears the top one: 0x00332211 becomes
          // 0x00112233.
          put_le32(dst + 4 * j, ((w & 0xFFu) << 16) | (w & 0xFF00u) | ((w >> 16) & 0xFFu));
          break;
      }
    }
  }
}

void convert_mask(const uint8_t* s, const SpriteInfo& info, uint8_t* rows, uint32_t row_bytes) {
  const int bpp = info.bpp();
  // This choice fixes the row length, the shift and the pixel size together; mixing the two
  // layouts would read the mask at wrong offsets.
  const bool one_bit = info.new_format || bpp == 1;
  const uint32_t words = one_bit ? info.mask_words() : info.words;
  // The wastage is counted in image bits, so a 1-bit mask needs it in pixels: first bit 16 at 8
  // bits a pixel is 16 >> 3 = 2 mask bits.
  const uint32_t shift = one_bit ? info.first_bit >> info.log2bpp : info.first_bit;
  const uint32_t mask_bpp = one_bit ? 1 : static_cast<uint32_t>(bpp);
  for (int32_t r = 0; r < info.height; ++r) {
    const uint8_t* src = s + info.mask + uint64_t(r) * words * 4;
    uint8_t* dst = rows + uint64_t(info.height - 1 - r) * row_bytes;
    if (one_bit) {
      const uint32_t n = static_cast<uint32_t>((uint64_t(info.width) + 31) / 32);
      for (uint32_t j = 0; j < n; ++j) put_le32(dst + 4 * j, reverse_bits_in_bytes(shifted_word(src, words, j, shift)));
      continue;
    }
    // One bit for each pixel, set when the pixel is nonzero, leftmost first.
    const uint32_t per_word = 32 / mask_bpp, pixel_mask = (1u << mask_bpp) - 1;
    // The inner loop advances x by a whole word's pixels, so x is a multiple of per_word at each
    // fetch. Ten 8-bit pixels read words 0, 1 and 2, the last for two pixels only.
    for (int32_t x = 0; x < info.width;) {
      const uint32_t w = shifted_word(src, words, static_cast<uint32_t>(x) / per_word, shift);
      for (uint32_t k = 0; k < per_word && x < info.width; ++k, ++x)
        if ((w >> (k * mask_bpp)) & pixel_mask) dst[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    }
  }
}

// Goes up only when sprite_to_dib succeeds; a cache hit leaves it unchanged.
uint64_t g_conversions = 0;

// `entries` owns its conversions through pointers, so a SpriteDib handed out keeps its address
// while the table grows. `resident` holds bare addresses and owns nothing.
struct Cache {
  std::unordered_map<uintptr_t, std::unique_ptr<SpriteDib>> entries;
  std::vector<const uint8_t*> resident;
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

// Weighs green 4, red 2 and blue 1 against 7 parts of desktop colour 0's red, giving a level from
// 0 to 7. Level 7 takes desktop colour 0, level 6 colour 1 and lower levels colour 2. If that red
// is 255, white gives 3570 / 504 = 7 and black 1785 / 504 = 3. Only the red byte of the chosen
// colour is used, for all three components.
void palette_shade(uint32_t* words, int count) {
  const uint32_t* desktop = desktop_palette();
  const uint32_t r0 = (desktop[0] >> 8) & 0xFF;
  static constexpr int kGreys[8] = {0, 1, 2, 2, 2, 2, 2, 2};
  for (int i = 0; i < count; ++i) {
    const uint32_t r = (words[i] >> 8) & 0xFF, g = (words[i] >> 16) & 0xFF, b = words[i] >> 24;
    const uint32_t level = std::min<uint32_t>((7 * r0 + 4 * g + 2 * r + b) / 504, 7);
    const uint32_t grey = (desktop[kGreys[7 - level]] >> 8) & 0xFF;
    words[i] = (grey << 24) | (grey << 16) | (grey << 8);
  }
}

// `*out` is set only once the image and any mask are both complete, so a failure leaves the
// caller's pointer as it was.
Err sprite_to_dib(const uint8_t* s, const SpriteInfo& info, bool shaded, std::unique_ptr<SpriteDib>* out) {
  std::unique_ptr<SpriteDib> dib(new (std::nothrow) SpriteDib);
  if (!dib) return err_make(1, "ErrNoMem");
  const int bpp = info.bpp(), dib_bpp = bpp == 2 ? 4 : bpp;
  const int colours = dib_bpp <= 8 ? 1 << dib_bpp : 0;
  // An eig of 0, 1 or 2 gives 180, 90 or 45 dpi.
  const int xdpi = 180 >> info.xeig, ydpi = 180 >> info.yeig;
  uint32_t row_bytes = 0;
  if (!start_image(&dib->bmp, info.width, info.height, dib_bpp, colours, xdpi, ydpi, &row_bytes))
    return err_make(1, "ErrNoMem");
  uint8_t* p = dib->bmp.data();
  // Shading works on the palette alone, so 16 and 32-bit sprites come out in their own colours
  // even when `shaded` is set.
  if (colours) {
    uint32_t words[256];
    const int n = sprite_palette(s, info, words);
    if (shaded) palette_shade(words, n);
    put_palette(p + kFileHeader + kInfoHeader, words, n);
  }
  convert_rows(s, info, p + get_le32(p + 10), row_bytes);
  dib->width = info.width;
  dib->height = info.height;
  if (info.has_mask()) {
    std::unique_ptr<SpriteDib> mask(new (std::nothrow) SpriteDib);
    uint32_t mask_row_bytes = 0;
    if (!mask || !start_image(&mask->bmp, info.width, info.height, 1, 2, xdpi, ydpi, &mask_row_bytes))
      return err_make(1, "ErrNoMem");
    static constexpr uint32_t kWhiteBlack[2] = {0xFFFFFF00u, 0};
    uint8_t* m = mask->bmp.data();
    put_palette(m + kFileHeader + kInfoHeader, kWhiteBlack, 2);
    convert_mask(s, info, m + get_le32(m + 10), mask_row_bytes);
    mask->width = info.width;
    mask->height = info.height;
    dib->mask = std::move(mask);
  }
  ++g_conversions;
  *out = std::move(dib);
  return Err();
}

// A null or already registered area changes nothing, so repeated calls are harmless.
void sprite_cache_add_resident(const uint8_t* area) {
  if (area && std::find(cache().resident.begin(), cache().resident.end(), area) == cache().resident.end())
    cache().resident.push_back(area);
}

uint64_t sprite_dib_conversions() { return g_conversions; }

// Ends the life of each cached SpriteDib, so pointers obtained from sprite_dib_cached for resident
// areas must not be used afterwards. The list of resident areas stays.
void sprite_dib_cache_free() { cache().entries.clear(); }

Err sprite_dib_cached(const uint8_t* area, const uint8_t* sprite, const SpriteInfo& info, bool shaded,
                      SpriteDib** dib, std::unique_ptr<SpriteDib>* owned) {
  Cache& c = cache();
  const bool resident = area && std::find(c.resident.begin(), c.resident.end(), area) != c.resident.end();
  // The caller must keep `owned` for as long as it uses `*dib`, which merely points into it. On
  // the cached path `owned` is not touched.
  if (!resident) {
    QB_TRY(sprite_to_dib(sprite, info, shaded, owned));
    *dib = owned->get();
    return Err();
  }
  // Resident areas never move: the sprite's address (bit 0 for the shaded
  // form) is its key.
  const uintptr_t key = reinterpret_cast<uintptr_t>(sprite) ^ (shaded ? 1 : 0);
  // Only the address and the shading are compared, not `info`: a sprite altered in place keeps
  // giving its earlier conversion until sprite_dib_cache_free.
  auto it = c.entries.find(key);
  if (it == c.entries.end()) {
    // A failed conversion returns before the insertion, so the table never holds a null entry and
    // a later call tries again.
    std::unique_ptr<SpriteDib> made;
    QB_TRY(sprite_to_dib(sprite, info, shaded, &made));
    made->cached = true;
    it = c.entries.emplace(key, std::move(made)).first;
  }
  *dib = it->second.get();
  return Err();
}

Err sprite_dib_pixels(SpriteDib* dib, const std::vector<uint32_t>** pixels) {
  // An empty vector means not decoded yet. The result is stored only after the mask has been
  // applied, so an error there leaves it empty for the next call. The pointer answered is valid
  // while `dib` lives.
  if (dib->argb.empty()) {
    BmpPixels image;
    QB_TRY(bmp_decode(dib->bmp.data(), dib->bmp.size(), &image));
    if (dib->mask) {
      BmpPixels mask;
      QB_TRY(bmp_decode(dib->mask->bmp.data(), dib->mask->bmp.size(), &mask));
      // A solid mask bit is black (palette entry 1).
      for (size_t i = 0; i < image.argb.size() && i < mask.argb.size(); ++i)
        if ((mask.argb[i] & 0xFFFFFF) != 0) image.argb[i] &= 0x00FFFFFFu;
    }
    dib->argb = std::move(image.argb);
  }
  *pixels = &dib->argb;
  return Err();
}

Err sprite_file_first_bmp(const uint8_t* file, size_t length, std::vector<uint8_t>* bmp) {
  // The file's words are the area's from its second: count, first sprite,
  // free space, with offsets counted from the area's start.
  if (!file || length < 12 || get_le32(file) == 0) return err_make(1, "BadSprite", "");
  const uint64_t first = get_le32(file + 4);
  // Offsets count from an area start 4 bytes before the file, so a first sprite at 16 lies at file
  // offset 12. Testing the lower bound first keeps first - 4 from wrapping.
  if (first < spr::kAreaHeader || first - 4 >= length) return err_make(1, "BadSprite", "");
  const uint8_t* s = file + (first - 4);
  const size_t room = length - static_cast<size_t>(first - 4);
  SpriteInfo info;
  if (!sprite_check(s, room, &info)) return sprite_damaged(s, room);
  std::unique_ptr<SpriteDib> dib;
  // Only the image is handed on; a mask, if there is one, is dropped with `dib`.
  QB_TRY(sprite_to_dib(s, info, false, &dib));
  *bmp = std::move(dib->bmp);
  return Err();
}
