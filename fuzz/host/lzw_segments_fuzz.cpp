// Segmented LZW streams: any input coded in segments decodes back to
// itself, and the same input changed (bytes put in front, a byte changed,
// the front cut off) coded by reusing the first stream's segments gives
// exactly the stream coded whole.  The first two bytes choose the segment
// length, the change and whether the first segment is cut into pieces.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/base/lzw.h"

namespace {

struct Coded {
  std::vector<uint8_t> bytes;
  std::vector<LzwRestart> restarts;
};

Coded whole(const std::vector<uint8_t>& in, long segment, long piece) {
  Coded c;
  // Each segment may end in a padded group after its clear: room for the
  // worst case of one-byte segments.
  c.bytes.resize(in.size() * 13 + 64);
  long n = 0;
  if (lzw_compress_segmented(in.data(), static_cast<long>(in.size()), segment, c.bytes.data(),
                             static_cast<long>(c.bytes.size()), nullptr, &c.restarts, &n, piece))
    __builtin_trap();
  c.bytes.resize(static_cast<size_t>(n));
  return c;
}

long shared_ending(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[a.size() - 1 - k] == b[b.size() - 1 - k]) ++k;
  return static_cast<long>(k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const long segment = 1 + (data[0] | (data[1] & 0x0F) << 8);  // 1 .. 4096
  const int change = data[1] >> 4;
  const long piece = change >= 8 ? segment / 3 : 0;
  const std::vector<uint8_t> before(data + 2, data + size);
  const Coded old = whole(before, segment, piece);

  std::vector<uint8_t> back(before.size());
  long m = -1;
  if (lzw_decompress(old.bytes.data(), static_cast<long>(old.bytes.size()), back.data(),
                     static_cast<long>(back.size()), nullptr, &m) ||
      m != static_cast<long>(before.size()) || back != before)
    __builtin_trap();

  std::vector<uint8_t> after = before;
  const size_t at = before.size() / 2;
  if (change % 3 == 0)
    after.insert(after.begin(), before.begin() + static_cast<long>(at), before.end());
  else if (change % 3 == 1)
    after[at] ^= static_cast<uint8_t>(change);
  else
    after.erase(after.begin(), after.begin() + static_cast<long>(at));
  if (after.empty()) return 0;

  const Coded expected = whole(after, segment, piece);
  std::vector<uint8_t> got(after.size() * 13 + 64);
  std::vector<LzwRestart> restarts;
  long n = 0;
  const LzwSegmented earlier{old.bytes.data(), static_cast<long>(old.bytes.size()), static_cast<long>(before.size()),
                             &old.restarts};
  if (lzw_compress_segmented_reuse(after.data(), static_cast<long>(after.size()), segment, earlier,
                                   shared_ending(before, after), got.data(), static_cast<long>(got.size()), nullptr,
                                   &restarts, &n, piece))
    __builtin_trap();
  got.resize(static_cast<size_t>(n));
  if (got != expected.bytes || restarts.size() != expected.restarts.size()) __builtin_trap();
  for (size_t k = 0; k < restarts.size(); ++k)
    if (restarts[k].input != expected.restarts[k].input || restarts[k].output != expected.restarts[k].output)
      __builtin_trap();
  return 0;
}
