// Any byte string handed to the decoder as a stream decodes within the
// capacity it is given or is reported as damaged; a stream that decodes
// gives the same length when only counted, overflows any smaller capacity
// as a damaged stream, and its output coded again decodes to the same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/base/lzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const long capacity = 1L << 16;
  const long length = static_cast<long>(size);

  long counted = -1;
  Err counting = lzw_decompress(data, length, nullptr, capacity, nullptr, &counted);
  std::vector<uint8_t> out(static_cast<size_t>(capacity));
  long decoded = -1;
  Err writing = lzw_decompress(data, length, out.data(), capacity, nullptr, &decoded);
  if (counting.ok() != writing.ok()) __builtin_trap();
  if (writing) {
    if (!writing.is_error()) __builtin_trap();
    return 0;
  }
  if (decoded != counted || decoded < 0 || decoded > capacity) __builtin_trap();
  if (decoded == 0) return 0;

  std::vector<uint8_t> tight(static_cast<size_t>(decoded - 1) + 1);
  if (!lzw_decompress(data, length, tight.data(), decoded - 1, nullptr, nullptr).is_error()) __builtin_trap();

  long n = 0;
  if (lzw_compress(out.data(), decoded, nullptr, 0, nullptr, &n)) __builtin_trap();
  std::vector<uint8_t> z(static_cast<size_t>(n));
  if (lzw_compress(out.data(), decoded, z.data(), n, nullptr, &n)) __builtin_trap();
  std::vector<uint8_t> back(static_cast<size_t>(decoded));
  long m = -1;
  if (lzw_decompress(z.data(), n, back.data(), decoded, nullptr, &m) || m != decoded) __builtin_trap();
  if (std::memcmp(back.data(), out.data(), static_cast<size_t>(decoded)) != 0) __builtin_trap();
  return 0;
}
