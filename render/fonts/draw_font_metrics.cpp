/*
 * Measures the texts and sprites of Draw files through functions handed over in one DrawMetrics.
 * Both text functions start from one plain box in millipoints around the base point; text_box
 * turns it into OS units, while transformed_text_box puts it through a matrix and stays in
 * millipoints. Fonts made for measuring sit in a ring of references shared by all calls.
 */
#include "render/fonts/draw_font_metrics.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/drawfiles/drawfile_metrics.h"
#include "render/fonts/font_measure.h"
#include "render/fonts/font_records.h"
#include "render/images/sprite_area.h"

namespace {

// The fonts measured last stay made, so that a file of many texts in a few
// fonts makes each font once.
constexpr size_t kKept = 16;
// Each filled slot owns one reference to its record, and no record fills two slots. g_next is the
// slot to be replaced next.
FontRecord* g_kept[kKept] = {};
size_t g_next = 0;

// The caller gets no reference of its own: the block leans on the ring's, so use it before
// measuring further fonts. Null when the font is not found, has no handle or has no host font.
const FontBlock* measuring_font(std::string_view name, int32_t xsize16, int32_t ysize16) {
  const std::string n(name);
  FontRecord* r = nullptr;
  if (font_record_find(n.c_str(), xsize16, ysize16, &r)) return nullptr;
  FontHandle h = 0;
  const bool made = !font_record_handle(r, &h);
  if (std::find(g_kept, g_kept + kKept, r) != g_kept + kKept) {
    font_record_release(r).ignore();  // already kept: one reference is enough
  } else {
    // The oldest arrival goes, however recently it was used; after slot 15 comes slot 0.
    if (g_kept[g_next]) font_record_release(g_kept[g_next]).ignore();
    g_kept[g_next] = r;
    g_next = (g_next + 1) % kKept;
  }
  const FontBlock* f = made ? font_block(h) : nullptr;
  return f && f->host ? f : nullptr;
}

// The box of a text in millipoints, before any transformation.
bool plain_box(std::string_view name, int32_t xsize16, int32_t ysize16, std::string_view text, int64_t box[4]) {
  const FontBlock* f = measuring_font(name, xsize16, ysize16);
  if (!f) return false;
  const int64_t width = font_pixels_to_millipoints(font_text_pixels(*f, text.data(), text.size()));
  box[0] = 0;
  box[1] = -int64_t{font_pixels_to_millipoints(f->host->descent())};
  box[2] = width;
  box[3] = font_pixels_to_millipoints(f->host->ascent());
  return true;
}

// Clamped while still a double, because casting a value outside the int32_t range is undefined.
int32_t clamp32(double v) { return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)); }

// Rounds outwards so that the box never cuts the text: 960 millipoints are 2.4 OS units, giving 3
// for a width and -3 for a descent.
bool text_box(std::string_view name, int32_t xsize16, int32_t ysize16, std::string_view text, DrawBox* os_box) {
  int64_t b[4];
  if (!plain_box(name, xsize16, ysize16, text, b)) return false;
  *os_box = DrawBox{clamp32(b[0] / 400.0), clamp32(std::floor(b[1] / 400.0)), clamp32(std::ceil(b[2] / 400.0)),
                    clamp32(std::ceil(b[3] / 400.0))};
  return true;
}

bool transformed_text_box(std::string_view name, int32_t xsize16, int32_t ysize16, uint32_t font_flags,
                          const int32_t matrix[4], std::string_view text, DrawBox* millipoint_box) {
  int64_t b[4];
  if (!plain_box(name, xsize16, ysize16, text, b)) return false;
  if (font_flags & 2) {  // right to left: the text runs back from its base point
    b[0] = -b[2];
    b[2] = 0;
  }
  const double a = matrix[0] / 65536.0, bm = matrix[1] / 65536.0, c = matrix[2] / 65536.0, d = matrix[3] / 65536.0;
  double lo_x = 0, lo_y = 0, hi_x = 0, hi_y = 0;
  bool first = true;
  // All four corners are needed, since a turn can make any of them the extreme. A quarter turn (a
  // = 0, b = 1, c = -1, d = 0) takes x 0 to 5600, y -2400 to 8000 into x -8000 to 2400, y 0 to
  // 5600.
  for (int64_t x : {b[0], b[2]})
    for (int64_t y : {b[1], b[3]}) {
      const double tx = a * x + c * y, ty = bm * x + d * y;
      if (first || tx < lo_x) lo_x = tx;
      if (first || tx > hi_x) hi_x = tx;
      if (first || ty < lo_y) lo_y = ty;
      if (first || ty > hi_y) hi_y = ty;
      first = false;
    }
  *millipoint_box = DrawBox{clamp32(std::floor(lo_x)), clamp32(std::floor(lo_y)), clamp32(std::ceil(hi_x)),
                            clamp32(std::ceil(hi_y))};
  return true;
}

}  // namespace

void draw_metrics_install_fonts() {
  DrawMetrics m;
  m.text_box = text_box;
  m.transformed_text_box = transformed_text_box;
  m.sprite_size = [](const uint8_t* sprite, uint32_t bytes, DrawSpriteSize* out) {
    SpriteInfo info;
    if (!sprite_check(sprite, bytes, &info)) return false;
    *out = DrawSpriteSize{info.width, info.height, info.xeig, info.yeig};
    return true;
  };
  set_draw_metrics(std::move(m));
}
