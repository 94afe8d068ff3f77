#include "render/images/grey_rows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QB_GREY_ROWS_X86 1
#endif

namespace {

void spread_plain(const uint8_t* grey, uint8_t* bgr, size_t count) {
  for (size_t i = 0; i < count; ++i, bgr += 3) bgr[0] = bgr[1] = bgr[2] = grey[i];
}

#if QB_GREY_ROWS_X86
// Sixteen grey bytes make 48 output bytes: three byte shuffles of the same
// sixteen.  The library's own grey-to-colour step goes a byte at a time;
// this is what makes a grey picture's 24-bit image cost little more than
// its grey one.
__attribute__((target("ssse3"))) void spread_ssse3(const uint8_t* grey, uint8_t* bgr, size_t count, bool streaming) {
  size_t i = 0;
  if (streaming)  // streamed stores want 16-byte alignment
    for (; i < count && (reinterpret_cast<uintptr_t>(bgr) & 15) != 0; ++i, bgr += 3) bgr[0] = bgr[1] = bgr[2] = grey[i];
  const __m128i first = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i second = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i third = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  auto* out = reinterpret_cast<__m128i*>(bgr);
  if (streaming) {
    for (; i + 16 <= count; i += 16, out += 3) {
      const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + i));
      _mm_stream_si128(out, _mm_shuffle_epi8(g, first));
      _mm_stream_si128(out + 1, _mm_shuffle_epi8(g, second));
      _mm_stream_si128(out + 2, _mm_shuffle_epi8(g, third));
    }
  } else {
    for (; i + 16 <= count; i += 16, out += 3) {
      const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + i));
      _mm_storeu_si128(out, _mm_shuffle_epi8(g, first));
      _mm_storeu_si128(out + 1, _mm_shuffle_epi8(g, second));
      _mm_storeu_si128(out + 2, _mm_shuffle_epi8(g, third));
    }
  }
  spread_plain(grey + i, reinterpret_cast<uint8_t*>(out), count - i);
}

bool has_ssse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

}  // namespace

void grey_row_to_bgr(const uint8_t* grey, uint8_t* bgr, size_t count, bool streaming) {
#if QB_GREY_ROWS_X86
  if (has_ssse3()) return spread_ssse3(grey, bgr, count, streaming);
#endif
  (void)streaming;
  spread_plain(grey, bgr, count);
}

void grey_rows_done() {
#if QB_GREY_ROWS_X86
  _mm_sfence();
#endif
}
