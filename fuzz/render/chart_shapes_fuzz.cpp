// Chart shapes and bars from arbitrary doubles: every shape once, an open
// path of segments, an arc and a quad, then a bar chart whose geometry comes
// from the input and whose data block is the rest of the input as it
// stands (offsets that point anywhere, lists that loop).  Every call must
// return (memory is plentiful here, so it must succeed), and the file must
// then pass the checker without a single problem, warnings included.
#include <cstdint>
#include <cstring>

#include "render/drawfiles/chart_bars.h"
#include "render/drawfiles/draw_shapes.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_prepare.h"

namespace {

// Takes values from the input: a byte chooses between the next eight bytes
// as a raw double (NaN, infinities, huge values) and a 32-bit fixed-point
// number (the sizes charts use).
struct Input {
  const uint8_t* p;
  size_t n;

  double value() {
    if (n < 9) return 0;
    double v;
    if (p[0] & 1) {
      std::memcpy(&v, p + 1, 8);
    } else {
      int32_t i;
      std::memcpy(&i, p + 1, 4);
      v = i / ((p[0] & 2) ? 65536.0 : 1.0);
    }
    p += 9, n -= 9;
    return v;
  }
  uint32_t word() {
    if (n < 4) return 0;
    uint32_t w;
    std::memcpy(&w, p, 4);
    p += 4, n -= 4;
    return w;
  }
};

void must(const Err& e) {
  if (e) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Input in{data, size};
  DrawBuffer* b;
  if (drawfile_buffer_new(&b)) return 0;
  must(drawfile_create(b, "fuzz"));
  double a[8];
  auto take = [&](int count) {
    for (int i = 0; i < count; ++i) a[i] = in.value();
  };
  const uint32_t fill = in.word(), outline = in.word();

  take(4), must(drawpath_rect(b, a[0], a[1], a[2], a[3], fill, outline));
  take(3), must(drawpath_circle(b, a[0], a[1], a[2], fill, outline));
  take(3), must(drawpath_marker_square(b, a[0], a[1], a[2], fill, outline));
  take(3), must(drawpath_marker_triangle(b, a[0], a[1], a[2], fill, outline));
  take(3), must(drawpath_marker_plus(b, a[0], a[1], a[2], fill, outline));
  take(5), must(drawpath_pie(b, a[0], a[1], a[2], a[3], a[4], fill, outline));
  take(6), must(drawpath_parallelogram(b, a[0], a[1], a[2], a[3], a[4], a[5], fill, outline));
  take(6), must(drawpath_bar3d(b, a[0], a[1], a[2], a[3], a[4], a[5], fill, outline));
  take(7), must(drawpath_pie3d(b, a[0], a[1], a[2], a[3], a[4], a[5], a[6], fill, outline));

  uint32_t path;
  take(4), must(drawpath_line(b, &path, a[0], a[1], a[2], a[3], outline));
  take(4), must(drawpath_segment(b, a[0], a[1], a[2], a[3]));
  take(6), must(drawpath_arc(b, a[0], a[1], static_cast<int>(in.word() % 3) - 1, a[2], a[3], a[4], a[5]));
  must(drawpath_end_line(b, path));
  must(drawfile_start_path(b, &path, fill, outline, 0, kDrawShapeStyle));
  take(5), must(drawpath_quad(b, path, a[0], a[1], a[2], a[3], a[4]));

  ChartGeometry g;
  g.left = in.value(), g.bottom = in.value(), g.right = in.value(), g.top = in.value();
  g.axis = in.value(), g.zero = in.value(), g.scale_min = in.value(), g.scale_max = in.value();
  g.slots = in.value(), g.height_numerator = in.value(), g.height_denominator = in.value();
  g.base_y = static_cast<int32_t>(in.word());
  g.depth[0] = static_cast<int32_t>(in.word()), g.depth[1] = static_cast<int32_t>(in.word());
  g.orientation = static_cast<int32_t>(in.word() % 3);
  g.depth_y_index = static_cast<int32_t>(in.word() % 3);
  const int32_t layout = static_cast<int32_t>(in.word() % 6), style = static_cast<int32_t>(in.word() % 5);
  ChartBarData chart;
  chart.first_group = in.word() % 4096;
  chart.per_group = in.word() % 64;
  chart.colour_at = in.word() % 64;
  // The data block: what is left, at most 2 KiB, so that looping lists stay
  // quick to follow.
  FlexAnchor block;
  const size_t n = in.n < 2048 ? in.n : 2048;
  if (n && flex_alloc(static_cast<long>(n), &block)) {
    drawfile_free(b, Err()).ignore();
    return 0;
  }
  if (n) std::memcpy(block.bytes(), in.p, n);
  chart.block = &block;
  must(chart_draw_bars(b, chart, g, layout, style));
  flex_free(&block).ignore();

  uint8_t* file = reinterpret_cast<uint8_t*>(b->data.bytes());
  DrawBox box;
  if (!draw_prepare_picture(file, b->used, &box)) __builtin_trap();
  if (drawcheck_walk(file, b->used, nullptr, false) != 0) __builtin_trap();
  drawfile_free(b, Err()).ignore();
  return 0;
}
