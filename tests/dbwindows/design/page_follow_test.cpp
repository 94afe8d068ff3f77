// The page set-up following a layout's size in design, and the fit to the
// page: custom sizes for layouts the page no longer holds, a fixed number
// down ended by a new height, the printer's size fitted by the scale, and
// no overflow or division by zero whatever the words.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "dbwindows/design/page_follow.h"

namespace QB_FILE_NS {

// Checks two calculations on the page words, each with a table of labelled rows. page_fit_scale
// returns the percentage at which a layout fits the paper, held between 1 and 100;
// page_layout_changed edits the page and print words in place and returns whether it changed them.
// Both take this paper size, width then height, in the same unit as the layout sizes.
constexpr int32_t kA4[2] = {595275, 841889};

TEST(PageFollow, FitToPage) {
  struct Case {
    const char* what;
    // Words 1 and 2 are 0 in these rows, so the paper size comes from kA4. Word 3 is the number
    // across; words 4 and 6 come off the width, 5 and 7 off the height. The smaller ratio wins:
    // twice the width gives 50, four times the height 25, so 25.
    int32_t page[8];
    int32_t width, height, scale;
  };
  // Room: A4 less 10000 on each side, 575275 × 821889.
  const Case cases[] = {
      {"fits: 100 %", {0, 0, 0, 1, 10000, 10000, 10000, 10000}, 500000, 800000, 100},
      {"twice as wide, four times as high: 25 %", {0, 0, 0, 1, 10000, 10000, 10000, 10000}, 575275 * 2,
       821889 * 4, 25},
      {"only too wide", {0, 0, 0, 1, 10000, 10000, 10000, 10000}, 575275 * 2, 1000, 50},
      {"never below 1 %", {0, 0, 0, 1, 10000, 10000, 10000, 10000}, 2000000000, 2000000000, 1},
      {"two across halve the room", {0, 0, 0, 2, 10000, 10000, 10000, 10000}, 575275, 1000, 50},
      {"no width, no height: no scaling", {0, 0, 0, 1, 0, 0, 0, 0}, 0, 0, 100},
      {"margins past the page", {0, 0, 0, 1, 400000, 0, 400000, 0}, 1000, 1000, 1},
      {"landscape turns the room", {1, 0, 0, 1, 0, 0, 0, 0}, 841889, 595275, 100},
      {"huge across, no overflow", {0, 0, 0, 2000000000, 0, 0, 0, 0}, 2000000000, 1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(page_fit_scale(c.page, kA4, c.width, c.height), c.scale) << c.what;
}

TEST(PageFollow, TheSetUpFollowsTheLayout) {
  struct Case {
    const char* what;
    int32_t page[8];
    int32_t print_flags;
    PageFollowLayout layout;
    int32_t page_after[8];
    int32_t scale_after;
    bool changed;
  };
  // A custom size is the layout plus its margins: 700000 + 20000 + 20000 = 740000 wide. The height
  // also takes in the layout's last two numbers: 900000 + 20000 + 30000 + 50000 + 40000 = 1040000.
  const Case cases[] = {
      {"a narrower layout keeps the paper", {0, 595275, 841889, 1, 20000, 20000, 20000, 20000}, 0,
       {400000, 100000, true, false, 0, 0}, {0, 595275, 841889, 1, 20000, 20000, 20000, 20000}, 100, false},
      {"a layout wider than the page makes a custom width", {0, 595275, 841889, 1, 20000, 20000, 20000, 20000}, 0,
       {700000, 100000, true, false, 0, 0}, {2, 740000, 841889, 1, 20000, 20000, 20000, 20000}, 100, true},
      {"two across need twice the width", {0, 595275, 841889, 2, 0, 0, 0, 0}, 0,
       {300000, 100000, true, false, 0, 0}, {2, 600000, 841889, 2, 0, 0, 0, 0}, 100, true},
      {"a new height ends a fixed number down", {8, 595275, 841889, 1, 0, 0, 0, 0}, 0,
       {300000, 120000, false, true, 0, 0}, {0, 595275, 841889, 1, 0, 0, 0, 0}, 100, true},
      {"a layout taller than the page grows it", {0, 595275, 841889, 1, 10000, 20000, 10000, 30000}, 0,
       {300000, 900000, false, true, 50000, 40000}, {2, 595275, 1040000, 1, 10000, 20000, 10000, 30000}, 100, true},
      {"the printer's size fits the scale", {4, 0, 0, 1, 10000, 10000, 10000, 10000}, 0,
       {575275 * 2, 821889 * 4, true, true, 0, 0}, {4, 0, 0, 1, 10000, 10000, 10000, 10000}, 25, true},
      {"the printer's size with fit at print time: nothing", {4, 0, 0, 1, 0, 0, 0, 0}, 0x20,
       {2000000, 2000000, true, true, 0, 0}, {4, 0, 0, 1, 0, 0, 0, 0}, 100, false},
      {"no width takes A4's", {0, 0, 841889, 1, 0, 0, 0, 0}, 0,
       {0, 100, false, true, 0, 0}, {0, 595275, 841889, 1, 0, 0, 0, 0}, 100, true},
      {"words at their limits stay capped", {0, 595275, 841889, 2000000000, INT_MAX, 0, INT_MAX, 0}, 0,
       {INT_MAX, INT_MAX, true, true, INT_MAX, INT_MAX}, {2, 0x40000000, 0x40000000, 2000000000, INT_MAX, 0, INT_MAX, 0},
       100, true},
  };
  for (const Case& c : cases) {
    // print[4] is the scale and starts at 100, so a row expecting 100 shows it was left alone.
    int32_t page[8], print[7] = {c.print_flags, 0, 0, 1, 100, 0, 0};
    // The call writes to its page words, so it gets a copy of the const row.
    std::copy(c.page, c.page + 8, page);
    EXPECT_EQ(page_layout_changed(page, print, kA4, c.layout), c.changed) << c.what;
    // All eight words are compared, so margins and the number across must come through unchanged
    // too.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(page[i], c.page_after[i]) << c.what << ", word " << i;
    EXPECT_EQ(print[4], c.scale_after) << c.what;
  }
}

}  // namespace QB_FILE_NS
