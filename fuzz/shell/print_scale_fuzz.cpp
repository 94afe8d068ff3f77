// The print box's scale reader and the graph page's placement: any typed
// bytes read as a scale within 1 to 999 (or the scale kept, itself held to
// that range), and any paper size places the chart with a scale above 0
// inside the margins' corner.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/printing/graph_print.h"
#include "shell/printing/print_box.h"

using namespace qb::shell;

namespace {
int32_t word(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  const int32_t kept = std::clamp(word(data), 1, 999);
  const int32_t width = word(data + 4), height = word(data + 8);
  const std::string text(reinterpret_cast<const char*>(data + 12), size - 12);
  const int32_t scale = print_box_scale_text(text.c_str(), kept);
  if (scale < 1 || scale > 999) std::abort();

  const GraphPrintPlacement p = graph_print_placement(width, height);
  if (!(p.scale > 0) || !std::isfinite(p.scale)) std::abort();
  if (p.x < 54000 || p.y < 54000) std::abort();
  // On paper with room the chart stays inside it, margins kept.
  if (width > 108000 && p.x + 420982 * p.scale > double(width) - 54000 + 1) std::abort();
  if (height > 108000 && p.y + 297646 * p.scale > double(height) - 54000 + 1) std::abort();
  return 0;
}
