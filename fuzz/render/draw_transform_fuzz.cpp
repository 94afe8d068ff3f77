// Transforming and merging any bytes: the first 12 bytes choose the
// transformation, the rest is the file.  Nothing is read or written outside
// the block, the walk always ends, the file's size and block stay in step,
// and a file the gate lets through still passes it afterwards.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/base/bytes.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_merge.h"
#include "render/drawfiles/drawfile_transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12 || size > (1u << 22)) return 0;
  DrawTransform t;
  const double angle = (data[0] * 360.0 / 256.0) * M_PI / 180.0;
  const double sx = static_cast<int8_t>(data[1]) / 16.0, sy = static_cast<int8_t>(data[2]) / 16.0;
  t.a = std::cos(angle) * sx, t.b = std::sin(angle) * sx, t.c = -std::sin(angle) * sy, t.d = std::cos(angle) * sy;
  t.e = static_cast<int32_t>(get_le32(data + 4)) >> 8;
  t.f = static_cast<int16_t>(data[3]) * 256;
  t.line_width_factor = data[8] / 32.0;
  t.colour_map = get_le32(data + 8) | 0xFF;
  t.flags = data[9] & (kDrawAlwaysTransformSprites | kDrawGrey);
  const uint8_t* file = data + 12;
  const uint32_t n = static_cast<uint32_t>(size - 12);
  const bool gated = drawcheck_gate(file, n);

  FlexAnchor block;
  if (flex_alloc(n + 8, &block)) return 0;
  std::memset(block.bytes(), 0xAA, 8);
  std::memcpy(block.bytes() + 8, file, n);
  uint32_t new_size = n, end = n;
  if (draw_transform_range(&block, 8, &new_size, 0, &end, t)) __builtin_trap();
  if (flex_size(&block) < 8 + static_cast<long>(new_size) || end > new_size) __builtin_trap();
  if (gated && !drawcheck_gate(reinterpret_cast<uint8_t*>(block.bytes()) + 8, new_size)) __builtin_trap();
  flex_free(&block).ignore();

  DrawBuffer* buffer;
  if (drawfile_buffer_new(&buffer)) return 0;
  if (!drawfile_create(buffer, "fuzz") && !flex_alloc(n, &block)) {
    if (n) std::memcpy(block.bytes(), file, n);
    drawfile_merge(buffer, &block, -1, n, t.e, t.f, t.a, t.d, t.line_width_factor, t.colour_map).ignore();
    if (buffer->used > buffer->size || static_cast<long>(buffer->size) != flex_size(&buffer->data)) __builtin_trap();
    if (gated && !drawcheck_gate(reinterpret_cast<uint8_t*>(buffer->data.bytes()), buffer->used)) __builtin_trap();
    flex_free(&block).ignore();
  }
  drawfile_free(buffer, Err()).ignore();
  return 0;
}
