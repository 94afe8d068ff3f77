// Any bytes as a compressed picture stream at any initial code width: the
// decoder writes no byte past the length it is given, counts what it would
// write the same with no output, and a stream that decodes codes again
// (through the film coder) to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/films/film_builder.h"
#include "render/films/lzw_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int width = static_cast<int8_t>(data[0]) % 16;  // -15 to 15: every kind of start
  const size_t expected = (size_t{data[1]} << 8 | data[2]) * 4;
  data += 3;
  size -= 3;

  std::vector<uint8_t> out(expected + 8, 0xA5);
  size_t produced = ~size_t{0}, counted = ~size_t{0};
  const int ok = lzwd(data, size, out.data(), 0, expected, &produced, width);
  const int ok_counting = lzwd(data, size, nullptr, 0, expected, &counted, width);
  if (ok != ok_counting) __builtin_trap();
  if (!ok) return 0;
  if (produced != counted || produced > expected) __builtin_trap();
  for (size_t i = expected; i < out.size(); ++i)
    if (out[i] != 0xA5) __builtin_trap();

  uint8_t* block = nullptr;
  size_t length = 0;
  if (!frame_compress(out.data(), produced, &block, &length)) __builtin_trap();
  std::vector<uint8_t> back(produced + 1);
  size_t again = 0;
  if (!lzwd(block, length, back.data(), 0, produced, &again, 9) || again != produced) __builtin_trap();
  if (produced && std::memcmp(back.data(), out.data(), produced) != 0) __builtin_trap();
  std::free(block);
  return 0;
}
