/*
 * Checks how texts are ordered and folded and which number separators apply. The weight and fold
 * tables are read directly for territory 1, while whole texts are compared under the current
 * territory, which the last test requires to be 1. The helpers keep the cases short by supplying
 * the territory and the lengths.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/text/territory.h"

namespace QB_FILE_NS {

int collate(const std::string& a, const std::string& b) {
  return territory_collate(territory_current(), a.data(), static_cast<long>(a.size()), b.data(),
                           static_cast<long>(b.size()));
}

// Reduces a comparison result to -1, 0 or 1, since most cases fix only its direction.
int sign(int v) { return (v > 0) - (v < 0); }

int weight(int code) { return territory_weight_table(1)[code]; }


TEST(Territory, WeightTableIsAPermutation) {
  const uint8_t* w = territory_weight_table(1);
  // 256 different values in a byte table mean that each of 0 to 255 occurs once, so no two codes
  // share a weight.
  std::set<int> seen(w, w + 256);
  EXPECT_EQ(seen.size(), 256u);
}

TEST(Territory, WeightOrderFollowsTheOrderedList) {
  // Each row: codes that must have strictly rising weights.
  const std::vector<std::vector<int>> rows = {
      {31, ' ', 160, '!', '-', 173, '.', '/', '0', '9', ':', '@', 'A', 'a', 192, 229, 198, 230, 'B'},
      {'F', 'f', 158, 159, 'G'},
      {'O', 'o', 216, 248, 154, 155, 'P'},
      {'S', 's', 223, 'T', 't', 222, 254, 'U'},
      {'W', 'w', 129, 130, 'X', 'x', 'Y', 'y', 133, 134, 221, 253, 255, 'Z', 'z', '[', '`', '{', '~', 127},
      {127, 128, 131, 153, 156, 157, 161, 172, 174, 177, 185, 178, 184, 186, 191, 215, 247},
  };
  // Comparing neighbours is enough, as a strict rise carries along the whole row.
  for (const auto& row : rows)
    for (size_t i = 1; i < row.size(); ++i)
      EXPECT_LT(weight(row[i - 1]), weight(row[i])) << row[i - 1] << " before " << row[i];
  // With the weights a permutation, these two fix both ends: code 0 sorts first and the division
  // sign, 247, last.
  EXPECT_EQ(weight(0), 0);
  EXPECT_EQ(weight(247), 255);
}

TEST(Territory, FoldTable) {
  // Accented capitals fold to their plain small letter, 196 to 'a', but the ligature 198 folds to
  // its own small form, 230. Control codes from 10 up have their decimal digits reread as
  // hexadecimal: 19 becomes 0x19, while 5 stays 5.
  const uint8_t* fold = territory_casefold_table(1);
  struct Case {
    int code, folded;
  } cases[] = {{5, 5},     {10, 0x10}, {19, 0x19}, {20, 0x20}, {31, 0x31}, {'A', 'a'}, {'Z', 'z'},
               {'a', 'a'}, {'[', '['}, {129, 'w'}, {134, 'y'}, {154, 155},  {196, 'a'}, {198, 230},
               {199, 'c'}, {208, 240}, {215, 215}, {216, 'o'}, {222, 254},  {223, 223}, {247, 247},
               {248, 'o'}, {255, 'y'}, {160, 160}};
  for (const Case& c : cases) EXPECT_EQ(fold[c.code], c.folded) << c.code;
}

// 'A' and 'a' have different weights in the table, yet they compare as equal here, so raw weights
// alone do not decide the result.
TEST(Territory, Comparisons) {
  struct Case {
    std::string a, b;
    int expected_sign;
  } cases[] = {
      {"apple", "APPLE", 0},         // case is ignored
      {"B\xc4r", "bar", 0},          // an accented letter equals its base
      {"caf\xe9", "CAFE", 0},
      {"a", "B", -1},                // a before B
      {"Z", "a", 1},
      {"abc", "abcd", -1},           // a prefix sorts first
      {"", "", 0},
      {"", "a", -1},
      {"9", "a", -1},                // digits before letters
      {" ", "0", -1},                // space before digits
      {"x\xd7", "x\xf7", -1},        // multiplication before division, both last
      {"Zebra", "\xe6on", 1},        // ae ligature sorts in the a's
      // Past a common start of eight characters and more.
      {"Customer 0000123a", "Customer 0000123B", -1},
      {"Customer 0000123b", "CUSTOMER 0000123A", 1},
      {"Customer 0000123", "customer 0000123", 0},
      {"Customer 0000123", "Customer 00001234", -1},
      {"Customers of the north", "Customers of the NORTH", 0},
      {"Customers of the n\xf6rth", "Customers of the north", 0},
      {"12345678x", "12345678X", 0},
      {"12345678", "12345679", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(sign(collate(c.a, c.b)), c.expected_sign) << c.a << " / " << c.b;
  EXPECT_EQ(collate("abc", "abcd"), -1);  // difference of the lengths
  // When one text is the start of the other, the result is the first length minus the second, here
  // 6 - 3 = 3.
  EXPECT_EQ(collate("abcdef", "abc"), 3);
}

TEST(Territory, Separators) {
  // Both start as null, so the checks below depend on the call filling them.
  const char* point = nullptr;
  const char* groups = nullptr;
  territory_number_separators(territory_current(), &point, &groups);
  EXPECT_STREQ(point, ".");
  EXPECT_STREQ(groups, ",");
  EXPECT_EQ(territory_current(), 1);
}

}  // namespace QB_FILE_NS
