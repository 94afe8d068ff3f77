// The box pass, the file box and picture preparation on any bytes, gated or
// not: they read and write nothing outside the data and always end.  A
// prepared picture's header holds the union of its objects' boxes, and
// preparing it again changes nothing.
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/drawfiles/drawfile_bbox.h"
#include "render/drawfiles/drawfile_prepare.h"
#include "render/drawfiles/drawfile_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  const uint32_t n = static_cast<uint32_t>(size);
  std::vector<uint8_t> file(data, data + size);
  DrawFontNames fonts;
  drawfile_read_font_table(file.data(), 40, n, &fonts);
  draw_compute_boxes(file.data(), n, 0, n);
  drawfile_bbox(file.data(), n, 0, n);
  drawfile_bbox(file.data(), n, 64, n / 2);

  file.assign(data, data + size);
  DrawBox box;
  if (!draw_prepare_picture(file.data(), n, &box)) return 0;
  const std::vector<uint8_t> prepared = file;
  DrawBox again;
  if (!draw_prepare_picture(file.data(), n, &again)) __builtin_trap();
  if (!(again == box) || file != prepared) __builtin_trap();
  return 0;
}
