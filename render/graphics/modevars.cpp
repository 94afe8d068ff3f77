/*
 * Answers questions about pixels from one of three sources, chosen by the mode: the live screen
 * for -1, the fields of a sprite mode word, or a table for numbered modes. bbc_modevar makes that
 * choice, and bbc_modevars repeats it for a list of screen variables. An unsupported variable
 * gives 0, with a message only for the screen.
 */
#include "render/graphics/modevars.h"

#include <cstdio>

#include "platform/screen.h"

namespace {

// Modes 0 to 49: log2 bits per pixel, x and y eigen factors.  Modes 50 to 63
// are 1 bit per pixel with square pixels.
constexpr int8_t kModes[50][3] = {
    {0, 1, 2}, {1, 2, 2}, {2, 3, 2}, {0, 1, 2}, {0, 2, 2}, {1, 3, 2}, {0, 2, 2}, {0, 2, 2}, {1, 1, 2}, {2, 2, 2},
    {3, 3, 2}, {1, 1, 2}, {2, 1, 2}, {3, 2, 2}, {2, 1, 2}, {3, 1, 2}, {2, 1, 2}, {2, 1, 2}, {0, 1, 1}, {1, 1, 1},
    {2, 1, 1}, {3, 1, 1}, {2, 1, 2}, {0, 1, 1}, {3, 1, 2}, {0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {0, 1, 1},
    {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {0, 1, 2}, {1, 1, 2}, {2, 1, 2}, {3, 1, 2}, {0, 1, 2}, {1, 1, 2}, {2, 1, 2},
    {3, 1, 2}, {0, 1, 2}, {1, 1, 2}, {2, 1, 2}, {0, 1, 2}, {1, 1, 2}, {2, 1, 2}, {3, 2, 2}, {2, 2, 1}, {3, 2, 1}};
constexpr int8_t kSquareOneBit[3] = {0, 1, 1};

// Answers -1 for 0, which eigen_of_dpi relies on: 400 dpi gives 380 / 400 = 0 and so -1, while 45
// dpi gives 202 / 45 = 4 and so 2.
int32_t log2_floor(uint32_t v) {
  int32_t n = -1;
  while (v) {
    v >>= 1;
    ++n;
  }
  return n;
}

// A pixel of `dpi` dots per inch is 180 / dpi OS units, 1 << eig, rounded
// so that 23 dpi is 8 OS units like 22.
int32_t eigen_of_dpi(uint32_t dpi) { return dpi == 0 ? -1 : log2_floor((180 + dpi / 2) / dpi); }

int32_t lowest_set_bit(uint32_t v) {
  // Without this the loop would never end, as 0 has no set bit to find.
  if (v == 0) return 0;
  int32_t n = 0;
  while (!(v & 1)) {
    v >>= 1;
    ++n;
  }
  return n;
}

int32_t screen_variable(int variable) {
  const ScreenPixels s = screen_pixels();
  switch (variable) {
    case 4:
    case 5: return 1;
    case 9:
    // 32 bits per pixel gives 5, and 24 gives 3, its lowest set bit being 8.
    case 10: return lowest_set_bit(static_cast<uint32_t>(screen_bits_per_pixel()));
    case 11: return s.width - 1;
    case 12: return s.height - 1;
    default:
      std::fprintf(stderr, "bbc_modevar called with unsupported varno, %d .\n", variable);
      return 0;
  }
}

}  // namespace

int32_t bbc_modevar(int32_t mode, int variable) {
  if (mode == -1) return screen_variable(variable);
  // Characters count one step deeper where the x eigen factor is 3 or more: mode 2 has 2 and 3, so
  // the answer is 3.
  if (variable == 10) return bbc_modevar(mode, 9) + (bbc_modevar(mode, 4) >= 3 ? 1 : 0);
  const uint32_t m = static_cast<uint32_t>(mode);
  // A value in the top five bits marks a sprite mode word. Type 4 at 90 dpi gives a log2 depth of
  // 3 and eigen factors of 1.
  if (m >> 27) {
    switch (variable) {
      case 4: return eigen_of_dpi((m >> 1) & 0x1FFF);
      case 5: return eigen_of_dpi((m >> 14) & 0x1FFF);
      case 9: return static_cast<int32_t>(m >> 27) - 1;
      default: return 0;
    }
  }
  const int8_t* row = mode >= 0 && mode < 50 ? kModes[mode] : (mode >= 50 && mode < 64 ? kSquareOneBit : nullptr);
  // Numbers from 64 up have no row and answer 0.
  if (!row) return 0;
  switch (variable) {
    case 4: return row[1];
    case 5: return row[2];
    case 9: return row[0];
    default: return 0;
  }
}

void bbc_modevars(const int32_t* list, int32_t* values) {
  // The ending negative number gets no value, so `values` needs room only for the entries before
  // it.
  for (; *list >= 0; ++list, ++values) *values = bbc_modevar(-1, *list);
}
