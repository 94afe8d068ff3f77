// Line ends between the program's LF text and other programs' CR LF text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/base/flex.h"
#include "host/text/line_ends.h"

TEST(LineEnds, OutgoingTextGetsCrLf) {
  struct Case {
    std::string text, crlf;
  } cases[] = {
      {"", ""},
      {"one line", "one line"},
      {"one\ntwo", "one\r\ntwo"},
      {"ends\n", "ends\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"already\r\nwide", "already\r\nwide"},  // the CR is dropped, the LF widened
      {"lone\rcr", "lonecr"},
  };
  for (const Case& c : cases) {
    const long length = static_cast<long>(c.text.size());
    // The size counts the terminator, the length returned below does not: "one\ntwo" has 7 bytes,
    // grows to 8 and needs 9.
    const long size = text_crlf_size(c.text.data(), length);
    EXPECT_EQ(size, static_cast<long>(c.crlf.size()) + 1) << c.text;
    // The filler shows that the final zero is written by the conversion.
    std::vector<char> out(static_cast<size_t>(size), 'x');
    EXPECT_EQ(text_to_crlf(out.data(), c.text.data(), length), static_cast<long>(c.crlf.size()));
    EXPECT_EQ(std::string(out.data()), c.crlf);
    EXPECT_EQ(out.back(), '\0');
  }
}

// A CR directly before an LF merges with it, and any other CR becomes an LF of its own. So
// "a\r\r\nb" gives two line ends, as does "a\n\rb", where the order is reversed.
TEST(LineEnds, IncomingCrLfAndLoneCrBecomeLf) {
  struct Case {
    std::string text, lf;
  } cases[] = {
      {"", ""},
      {"a\r\nb", "a\nb"},
      {"a\rb", "a\nb"},
      {"a\r\r\nb", "a\n\nb"},
      {"a\n\rb", "a\n\nb"},
      {"end\r", "end\n"},
      {"plain\n", "plain\n"},
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    // The text shrinks in place and only the returned length is valid, so the string is cut to it
    // before comparing.
    const long n = text_strip_cr(t.data(), static_cast<long>(t.size()));
    EXPECT_EQ(t.substr(0, static_cast<size_t>(n)), c.lf) << c.text;
  }
}

TEST(LineEnds, StripInAnAnchoredBlockKeepsToItsRange) {
  FlexAnchor a;
  ASSERT_FALSE(flex_strdup("xx\r\nyy\r\nzz", &a));
  long length = 6;  // "\r\nyy\r\n" from offset 2
  // The length goes in as the range and comes back shortened: two CR LF pairs lose one byte each,
  // so 6 becomes 4.
  text_strip_cr(&a, 2, &length);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(a.bytes() + 2, 4), "\nyy\n");
  // A length past the block is cut to the block.
  length = 1000;
  text_strip_cr(&a, 0, &length);
  EXPECT_LE(length, flex_size(&a));
  flex_free(&a).ignore();
}
