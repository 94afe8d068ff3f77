#include "render/drawfiles/drawfile_metrics.h"

#include <iterator>

#include "host/base/bytes.h"

namespace {

// Until the font layer installs its measures: no font can be measured.
bool no_text_box(std::string_view, int32_t, int32_t, std::string_view, DrawBox*) { return false; }
bool no_transformed_text_box(std::string_view, int32_t, int32_t, uint32_t, const int32_t*, std::string_view,
                             DrawBox*) {
  return false;
}

// Until the sprite layer installs its own: sizes read from the sprite's header.
DrawMetrics& installed() {
  // Built on first use, so installing works even from another file's static initialiser.
  static DrawMetrics metrics{no_text_box, no_transformed_text_box, draw_sprite_size_from_header};
  return metrics;
}

// Depth is kept as a shift: mode 13 has log2bpp 3, so 8 bits a pixel, and eigen factors of 2, so
// pixels of 4 by 4 OS units.
struct OldMode {
  uint8_t number, log2bpp, xeig, yeig;
};
// The old screen modes whose sprites are still met: depth and pixel shape.
constexpr OldMode kOldModes[] = {
    {0, 0, 1, 2},  {1, 1, 2, 2},  {2, 2, 3, 2},  {4, 0, 2, 2},  {5, 1, 3, 2},  {8, 1, 1, 2},
    {9, 2, 2, 2},  {10, 3, 3, 2}, {11, 1, 1, 2}, {12, 2, 1, 2}, {13, 3, 2, 2}, {14, 2, 1, 2},
    {15, 3, 1, 2}, {16, 2, 1, 2}, {17, 2, 1, 2}, {18, 0, 1, 1}, {19, 1, 1, 1}, {20, 2, 1, 1},
    {21, 3, 1, 1}, {24, 3, 1, 2}, {25, 0, 1, 1}, {26, 1, 1, 1}, {27, 2, 1, 1}, {28, 3, 1, 1},
};

// Eigen factor of a resolution in dots per inch: 180 >> eig.
int eig_of_dpi(uint32_t dpi) {
  switch (dpi) {
    case 180: return 0;
    case 90: return 1;
    case 45: return 2;
    // 180 / 8 is 22.5, so both roundings are taken.
    case 22:
    case 23: return 3;
    default: return -1;
  }
}

}  // namespace

// The result is a single static refilled by each call, so a reference kept from an earlier call
// changes with the next one.
const DrawMetrics& draw_metrics_installed() {
  static DrawMetrics out;
  const DrawMetrics& now = installed();
  out = DrawMetrics{};
  // Two std::function objects cannot be compared, so the plain function pointer inside is fetched;
  // target gives null when something else, such as a lambda, is held, and that counts as
  // installed.
  const auto* text_box = now.text_box.target<decltype(&no_text_box)>();
  if (!(text_box && *text_box == no_text_box)) out.text_box = now.text_box;
  const auto* transformed = now.transformed_text_box.target<decltype(&no_transformed_text_box)>();
  if (!(transformed && *transformed == no_transformed_text_box)) out.transformed_text_box = now.transformed_text_box;
  const auto* sprite_size = now.sprite_size.target<decltype(&draw_sprite_size_from_header)>();
  if (!(sprite_size && *sprite_size == draw_sprite_size_from_header)) out.sprite_size = now.sprite_size;
  return out;
}

DrawMetrics set_draw_metrics(DrawMetrics metrics) {
  DrawMetrics old = installed();
  DrawMetrics& now = installed();
  now.text_box = metrics.text_box ? std::move(metrics.text_box) : no_text_box;
  now.transformed_text_box =
      metrics.transformed_text_box ? std::move(metrics.transformed_text_box) : no_transformed_text_box;
  now.sprite_size = metrics.sprite_size ? std::move(metrics.sprite_size) : draw_sprite_size_from_header;
  return old;
}

bool draw_measure_text(std::string_view name, int32_t xsize16, int32_t ysize16, std::string_view text,
                       DrawBox* os_box) {
  return installed().text_box(name, xsize16, ysize16, text, os_box);
}

bool draw_measure_transformed_text(std::string_view name, int32_t xsize16, int32_t ysize16,
                                   uint32_t font_flags, const int32_t matrix[4], std::string_view text,
                                   DrawBox* millipoint_box) {
  return installed().transformed_text_box(name, xsize16, ysize16, font_flags, matrix, text, millipoint_box);
}

bool draw_sprite_size(const uint8_t* sprite, uint32_t bytes, DrawSpriteSize* out) {
  *out = DrawSpriteSize{};
  // A measure may have filled part of the answer before refusing, as the header reader can with
  // the eigen factors, so the answer is reset.
  if (!installed().sprite_size(sprite, bytes, out)) {
    *out = DrawSpriteSize{};
    return false;
  }
  return out->width >= 0 && out->height >= 0;
}

// Sprite header: 16 width in words - 1, 20 height in rows - 1, 24 first bit
// used, 28 last bit used, 40 mode (an old mode number, or a mode word whose
// bits 27-31 give the pixel type and bits 1-13 and 14-26 the resolutions).
bool draw_sprite_size_from_header(const uint8_t* sprite, uint32_t bytes, DrawSpriteSize* out) {
  if (bytes < 44) return false;
  const uint32_t mode = get_le32(sprite + 40);
  int log2bpp = -1;
  // For example, 0x301680B5 is type 6 with 90 dpi both ways: log2bpp 5 and eigen factors 1 and 1.
  if (mode >> 27) {
    static constexpr int kTypeLog2Bpp[] = {-1, 0, 1, 2, 3, 4, 5};
    const uint32_t type = mode >> 27;
    if (type >= std::size(kTypeLog2Bpp) || !(mode & 1)) return false;
    log2bpp = kTypeLog2Bpp[type];
    out->xeig = eig_of_dpi((mode >> 1) & 0x1FFF);
    out->yeig = eig_of_dpi((mode >> 14) & 0x1FFF);
    if (out->xeig < 0 || out->yeig < 0) return false;
  } else {
    for (const OldMode& m : kOldModes)
      if (m.number == mode) log2bpp = m.log2bpp, out->xeig = m.xeig, out->yeig = m.yeig;
    if (log2bpp < 0) return false;
  }
  // Widened first, because 0xFFFFFFFF + 1 would wrap to 0 in 32 bits.
  const uint64_t words = static_cast<uint64_t>(get_le32(sprite + 16)) + 1;
  const uint64_t rows = static_cast<uint64_t>(get_le32(sprite + 20)) + 1;
  const uint32_t first_bit = get_le32(sprite + 24), last_bit = get_le32(sprite + 28);
  if (first_bit > 31 || last_bit > 31) return false;
  // The bits of the words before the last, plus those used in the last, less those skipped in the
  // first: a stored width of 2 with first bit 0 and last bit 15 gives 64 + 16 = 80 bits, or 10
  // pixels at log2bpp 3.
  const int64_t bits = static_cast<int64_t>(32 * (words - 1)) + last_bit + 1 - first_bit;
  if (bits <= 0 || rows > 0x7FFFFFFF) return false;
  const int64_t pixels = bits >> log2bpp;
  if (pixels > 0x7FFFFFFF) return false;
  out->width = static_cast<int32_t>(pixels);
  out->height = static_cast<int32_t>(rows);
  return true;
}
