// Numbers typed into writable menu items: saturated, never NaN.
#include <gtest/gtest.h>

#include "shell/menus/writable_numbers.h"

// Reading stops at the first character that cannot belong to the number, so "  -12x" gives -12,
// while "x5" and "-" offer no digits to start from and are refused. 2147483648, one past the
// limit, gives INT32_MAX instead of wrapping.
TEST(WritableNumbers, WholeNumbersSaturateTo32Bits) {
  const struct {
    const char* text;
    bool number;
    int32_t value;
  } cases[] = {{"5", true, 5},          {"  -12x", true, -12},         {"+7", true, 7},
               {"", false, 0},          {"nan", false, 0},             {"x5", false, 0},
               {"-", false, 0},         {"99999999999999", true, INT32_MAX},
               {"-99999999999999", true, INT32_MIN}, {"2147483648", true, INT32_MAX}, {"-2147483648", true, INT32_MIN}};
  for (const auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(writable_read_integer(c.text, &v), c.number) << c.text;
    // For a refused text only the result counts; what the call leaves in v is not fixed here.
    if (c.number) { EXPECT_EQ(v, c.value) << c.text; }
  }
}

TEST(WritableNumbers, GotoShowsTheNumberLessOneAndAtLeastTheFirst) {
  const struct {
    const char* text;
    bool number;
    int32_t record;
  } cases[] = {{"5", true, 4}, {"1", true, 0}, {"0", true, 0}, {"-3", true, 0}, {"", false, 0}, {"nan", false, 0},
               {"99999999999", true, INT32_MAX - 1}};
  for (const auto& c : cases) {
    // No case expects -1, so a call that reports a number without storing a record is caught.
    int32_t r = -1;
    EXPECT_EQ(writable_goto_record(c.text, &r), c.number) << c.text;
    if (c.number) { EXPECT_EQ(r, c.record) << c.text; }
  }
}

// The value is the typed number times 1000, held to 1200000: 12.5 gives 12500 and 2000 stops at
// 1200. Zero, negatives and 0.0001 (a tenth of a thousandth) mean none, text without a number
// means automatic, and infinity counts as a very large number.
TEST(WritableNumbers, LineSpacing) {
  using K = LineSpacingKind;
  const struct {
    const char* text;
    K kind;
    int32_t thousandths;
  } cases[] = {{"2000", K::kSet, 1200000}, {"12", K::kSet, 12000},     {" 12.5", K::kSet, 12500},
               {"0", K::kNone, 0},         {"-4", K::kNone, 0},        {"0.0001", K::kNone, 0},
               {"nan", K::kAutomatic, 0},  {"NaN", K::kAutomatic, 0},  {"", K::kAutomatic, 0},
               {"abc", K::kAutomatic, 0},  {"inf", K::kSet, 1200000},  {"1e999", K::kSet, 1200000},
               {"1e-999", K::kNone, 0},    {"-1e999", K::kNone, 0}};
  for (const auto& c : cases) {
    const LineSpacing s = writable_line_spacing(c.text);
    EXPECT_EQ(s.kind, c.kind) << c.text;
    if (c.kind == K::kSet) { EXPECT_EQ(s.thousandths, c.thousandths) << c.text; }
  }
}
