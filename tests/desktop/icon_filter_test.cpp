// What writable icons may hold: the "A" command, and option icons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/core/icon_filter.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"

namespace QB_FILE_NS {

std::string keep(const char* allowed, const std::string& text) {
  std::string out;
  for (char c : text)
    if (validation_allows_char(static_cast<unsigned char>(c), allowed, std::strlen(allowed))) out.push_back(c);
  return out;
}

TEST(AllowedCharacters, TheTableOfLists) {
  struct Case {
    const char* allowed;
    const char* text;
    const char* kept;
  } cases[] = {
      {"0-9", "a1b2c3", "123"},             // a range
      {"~0-9", "a1b2c3", "abc"},            // the same range refused
      {"\\-0-9", "-1a-2", "-1-2"},          // a backslash makes "-" itself
      {"0-9\\-", "-1a-2", "-1-2"},
      {"a-c;Sfoo", "abcdSf;", "abc"},       // the command ends at ";"
      {"\\;a", "a;b", "a;"},                // unless a backslash protects it
      {"~", "any text", "any text"},        // nothing refused
      {"", "text", ""},                     // nothing allowed
      {"a~b", "abc", "ac"},                 // "a" allowed before the "~", "c" matches nothing
      {"\\a-\\c", "abcd", "abc"},           // escaped ends of a range
      {"x\ry", "xy", "x"},                  // a control character ends it
      {"A-Za-z0-9_", "Name_1 (x)", "Name_1x"},
      {"~ \\;\\\\", "a b;c\\d", "abcd"},
  };
  for (const Case& c : cases) EXPECT_EQ(keep(c.allowed, c.text), c.kept) << c.allowed;
}

// An indirected text icon with its own buffer and validation string.
struct TestIcon {
  explicit TestIcon(const char* text, const char* valid, uint32_t flags) {
    std::strcpy(buffer, text);
    std::strcpy(validation, valid);
    EXPECT_TRUE(addr32_region_add(buffer, sizeof buffer, &text_region).ok());
    EXPECT_TRUE(addr32_region_add(validation, sizeof validation, &valid_region).ok());
    put_le32(block + wimp::kIconFlags, flags);
    put_le32(block + wimp::kIconData, addr32_make(text_region, 0));
    put_le32(block + wimp::kIconData + 4, addr32_make(valid_region, 0));
    put_le32(block + wimp::kIconData + 8, sizeof buffer);
  }
  ~TestIcon() {
    addr32_region_remove(text_region);
    addr32_region_remove(valid_region);
  }
  uint8_t block[32] = {};
  char buffer[20] = {};
  char validation[40] = {};
  uint32_t text_region = 0, valid_region = 0;
};

TEST(AllowedCharacters, AnIconsTextIsFilteredByItsACommand) {
  const uint32_t text = wimp::kIconText | wimp::kIconIndirected;
  TestIcon digits("a1b2c3\rrest", "Pptr_write;A0-9", text);
  EXPECT_TRUE(icon_filter_text(digits.block));
  EXPECT_STREQ(digits.buffer, "123");
  EXPECT_FALSE(icon_filter_text(digits.block));  // nothing more to remove
  TestIcon none("a1b2", "Pptr_write", text);
  EXPECT_FALSE(icon_filter_text(none.block));
  EXPECT_STREQ(none.buffer, "a1b2");
  TestIcon semicolon("a;b", "A\\;a;Kt", text);
  EXPECT_TRUE(icon_filter_text(semicolon.block));
  EXPECT_STREQ(semicolon.buffer, "a;");
}

TEST(OptionIcons, AreTextSpriteAndIndirectedWithOptionOrRadioSprites) {
  const uint32_t all = wimp::kIconText | wimp::kIconSprite | wimp::kIconIndirected;
  bool radio = true;
  EXPECT_TRUE(icon_is_option(TestIcon("Bold", "Soptoff,opton", all).block, &radio));
  EXPECT_FALSE(radio);
  EXPECT_TRUE(icon_is_option(TestIcon("Left", "R2;SRADIOOFF,RADIOON", all).block, &radio));
  EXPECT_TRUE(radio);
  EXPECT_FALSE(icon_is_option(TestIcon("Bold", "Soptoff,opton", all & ~wimp::kIconSprite).block));
  EXPECT_FALSE(icon_is_option(TestIcon("Bold", "Soptoff", all).block));
  EXPECT_FALSE(icon_is_option(TestIcon("Bold", "Sradiooff,radio", all).block));
}

}  // namespace
