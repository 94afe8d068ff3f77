// A whole number read from typed text: where its digits end.
#include <gtest/gtest.h>

#include <cstring>

#include "host/text/integer_text.h"

namespace QB_FILE_NS {

// Leading blanks are skipped and trailing ones left over. Without digits the end is the start of
// the text, even after a lone "-". Too large a number is held at INT32_MAX, with its digits still
// consumed.
TEST(IntegerText, TheEndFollowsTheDigits) {
  const struct {
    const char* text;
    bool number;
    int32_t value;
    const char* rest;
  } cases[] = {{" 12 ", true, 12, " "},          {"2x", true, 2, "x"},   {"abc", false, 0, "abc"},
               {"", false, 0, ""},               {"-", false, 0, "-"},   {"nan", false, 0, "nan"},
               {"99999999999999", true, INT32_MAX, ""}, {"-7", true, -7, ""}};
  for (const auto& c : cases) {
    int32_t v = 0;
    const char* end = nullptr;
    EXPECT_EQ(writable_read_integer(c.text, &v, &end), c.number) << c.text;
    if (c.number) { EXPECT_EQ(v, c.value) << c.text; }
    EXPECT_STREQ(end, c.rest) << c.text;
  }
  // Starts non-null to show that a null text resets it.
  const char* end = "x";
  EXPECT_FALSE(writable_read_integer(nullptr, nullptr, &end));
  EXPECT_EQ(end, nullptr);
}

}  // namespace QB_FILE_NS
