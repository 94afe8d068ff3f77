// drawfile_bench: how rewriting Draw files in place scales.
//
//   drawfile_bench [--texts N]
//
// Builds a file of N plain texts (default 10,000) and one of 2N, turns each
// by 30 degrees (every text grows into a transformed text, so the rewrite
// opens gaps all the way through) and then back, and prints the times and
// the ratio of the larger file's to the smaller's: rewriting is linear when
// the ratio stays near 2.  Best of five runs each.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render/drawfiles/drawfile_bbox.h"
#include "render/drawfiles/drawfile_buffer.h"
#include "render/drawfiles/drawfile_transform.h"

namespace {

DrawBuffer* build(int texts) {
  DrawBuffer* b;
  if (drawfile_buffer_new(&b) || drawfile_create(b, "bench")) std::exit(1);
  for (int i = 0; i < texts; ++i) {
    DrawTextLook look;
    look.xsize = look.ysize = 12 * 640;
    look.x = (i % 100) * 20000, look.y = (i / 100) * 10000;
    if (drawfile_add_text(b, look, "A line of text " + std::to_string(i))) std::exit(1);
  }
  return b;
}

DrawTransform turn(double degrees) {
  const double r = degrees * M_PI / 180;
  DrawTransform t;
  t.a = std::cos(r), t.b = std::sin(r), t.c = -std::sin(r), t.d = std::cos(r);
  return t;
}

// Seconds for the best of five: turn by 30 degrees and back on a fresh copy.
double time_turn(int texts, double* boxes_seconds) {
  DrawBuffer* original = build(texts);
  double best = 1e9, best_boxes = 1e9;
  for (int run = 0; run < 5; ++run) {
    FlexAnchor copy;
    if (flex_alloc(original->used, &copy)) std::exit(1);
    std::memcpy(copy.bytes(), original->data.bytes(), original->used);
    uint32_t size = original->used;
    const auto start = std::chrono::steady_clock::now();
    if (drawfile_transform(&copy, &size, turn(30)) || drawfile_transform(&copy, &size, turn(-30))) std::exit(1);
    const auto middle = std::chrono::steady_clock::now();
    draw_compute_boxes(reinterpret_cast<uint8_t*>(copy.bytes()), size, 40, size);
    const auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(middle - start).count());
    best_boxes = std::min(best_boxes, std::chrono::duration<double>(end - middle).count());
    flex_free(&copy).ignore();
  }
  drawfile_free(original, Err()).ignore();
  *boxes_seconds = best_boxes;
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int texts = 10000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--texts") == 0 && i + 1 < argc) texts = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: drawfile_bench [--texts N]\n");
      return 2;
    }
  }
  double boxes1, boxes2;
  const double one = time_turn(texts, &boxes1);
  const double two = time_turn(2 * texts, &boxes2);
  std::printf("turn %d texts by 30 degrees and back: %8.2f ms\n", texts, one * 1000);
  std::printf("turn %d texts by 30 degrees and back: %8.2f ms\n", 2 * texts, two * 1000);
  std::printf("ratio (linear: 2, at most 2.5):          %8.2f\n", two / one);
  std::printf("box pass over %d / %d texts:         %8.2f / %.2f ms\n", texts, 2 * texts, boxes1 * 1000,
              boxes2 * 1000);
  return 0;
}
