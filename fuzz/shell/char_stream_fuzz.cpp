// The character stream with arbitrary puts: any column, line, attribute
// and text, pages flushed with any line count.  The output passes through
// the sink in buffers of at most 4096 bytes.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "shell/printing/char_stream.h"

using namespace qb::shell;

namespace {
// Takes up to four bytes, lowest first, and moves p past them; bytes lacking at the end count as
// zero, so 2C 01 alone gives 300.
int32_t word(const uint8_t*& p, const uint8_t* end) {
  int32_t v = 0;
  for (int i = 0; i < 4 && p < end; ++i) v |= int32_t(*p++) << (8 * i);
  return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  const bool printer = p < end && (*p++ & 1);
  // The remainder keeps its sign, so negative line counts down to -299 are tried too.
  const int32_t lines = word(p, end) % 300;
  size_t out = 0;
  std::unique_ptr<CharStream> s;
  Err e = charstream_open(&s, lines, printer ? kCharStreamPrinter : kCharStreamText,
                          [&out](const char* b, size_t n) {
                            if (n > kCharStreamBuffer) std::abort();
                            out += n + size_t(b[0] == 0);
                            return Err();
                          });
  if (e) return 0;
  // Each pass takes at least the op byte, so the loop ends with the input or at the first error.
  while (p < end && !e) {
    const uint8_t op = *p++;
    if (op % 8 == 0) {
      e = charstream_flush_page(s.get(), word(p, end) % 400);
      continue;
    }
    const int32_t column = word(p, end) % 2000, line = word(p, end) % 400;
    const uint8_t attribute = p < end ? *p++ : kStreamPlain;
    const size_t n = p < end ? *p++ % 64 : 0;
    // The length byte may ask for up to 63 bytes when fewer remain; the clamp keeps the put and
    // the step of p within the input.
    const size_t take = std::min<size_t>(n, size_t(end - p));
    e = charstream_put(s.get(), column, line, attribute, reinterpret_cast<const char*>(p), take);
    p += take;
  }
  if (!e) e = charstream_flush_page(s.get(), lines);
  // Close runs after a failure too, taking the error over, and must leave s null either way.
  e = charstream_close(&s, std::move(e));
  if (s) std::abort();
  return 0;
}
