#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/base/scramble.h"

namespace QB_FILE_NS {

std::vector<uint8_t> scramble_text(const char* text) {
  std::vector<uint8_t> out(std::strlen(text) + 1);
  uint8_t* p = out.data();
  ScrambleKey key;
  scramble_init(&key);
  EXPECT_TRUE(scramble_string(&p, out.data() + out.size(), text, &key));
  EXPECT_EQ(p, out.data() + out.size());
  return out;
}


TEST(Scramble, KnownCipherBytes) {
  // Worked by hand from the cipher's definition: 'A' ^ 0xD9 = 0x98, then the
  // key becomes (0x98 + 55665) * 52845 + 22719 mod 65536 = 0x6C94.
  EXPECT_EQ(scramble_text("AB"), (std::vector<uint8_t>{0x98, 0x2E, 0xC3}));
  // An empty text is its NUL alone: 0 ^ 0xD9.
  EXPECT_EQ(scramble_text(""), (std::vector<uint8_t>{0xD9}));
  // The first cipher byte of any text is its first byte ^ 0xD9.
  for (const char* text : {"x", "Password", "\x7f\x80\xff"})
    EXPECT_EQ(scramble_text(text)[0], static_cast<uint8_t>(text[0]) ^ 0xD9) << text;
}

TEST(Scramble, RoundTripKeepsBothKeysInStep) {
  for (bool second : {false, true}) {
    scramble_use_second_seed(second);
    std::vector<uint8_t> stream(200);
    uint8_t* w = stream.data();
    uint8_t* end = stream.data() + stream.size();
    ScrambleKey wkey;
    ASSERT_TRUE(scramble_begin(&w, end, &wkey));
    const char* texts[] = {"Supervisor", "", "a longer text with \xe9 accents", "x"};
    for (const char* t : texts) ASSERT_TRUE(scramble_string(&w, end, t, &wkey));

    const uint8_t* r = stream.data();
    ScrambleKey rkey;
    ASSERT_TRUE(unscramble_init(&r, w, &rkey));
    for (const char* t : texts) {
      char out[64];
      ASSERT_TRUE(unscramble_string(&r, w, out, sizeof out, &rkey));
      EXPECT_STREQ(out, t);
    }
    EXPECT_EQ(r, w);
    EXPECT_EQ(rkey, wkey);
  }
  scramble_use_second_seed(false);
}

TEST(Scramble, ReadingIsBounded) {
  std::vector<uint8_t> s = scramble_text("secret");
  char out[4];
  const uint8_t* r = s.data();
  ScrambleKey key;
  scramble_init(&key);
  // A small output keeps size - 1 characters but still consumes to the NUL.
  ASSERT_TRUE(unscramble_string(&r, s.data() + s.size(), out, sizeof out, &key));
  EXPECT_STREQ(out, "sec");
  EXPECT_EQ(r, s.data() + s.size());

  // Without its NUL the stream ends early: a failure, never a read past it.
  r = s.data();
  scramble_init(&key);
  EXPECT_FALSE(unscramble_string(&r, s.data() + s.size() - 1, out, sizeof out, &key));
  EXPECT_STREQ(out, "sec");
  r = s.data();
  EXPECT_FALSE(unscramble_init(&r, s.data() + 3, &key));

  // Writing that would not fit writes nothing.
  uint8_t small[3] = {1, 2, 3};
  uint8_t* w = small;
  scramble_init(&key);
  EXPECT_FALSE(scramble_string(&w, small + 3, "abc", &key));
  EXPECT_EQ(w, small);
  EXPECT_EQ(small[0], 1);
}

TEST(Scramble, RangeFromBothEndsPassingOverTheKeptByte) {
  // Visiting order 0, 5, 1, 4, 2 with byte 3 kept; values worked out from the
  // cipher over the bytes 1, 6, 2, 5, 3.
  uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  scramble_range(bytes, 6, 3);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), (std::vector<uint8_t>{0xD8, 0x16, 0x24, 0x04, 0xEC, 0x01}));
  unscramble_range(bytes, 6, 3);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

  // The middle byte of an odd range and a one-byte range stay as they are.
  uint8_t odd[3] = {7, 8, 9};
  scramble_range(odd, 3, -1);
  EXPECT_EQ(odd[1], 8);
  EXPECT_NE(odd[0], 7);
  uint8_t one[1] = {42};
  scramble_range(one, 1, -1);
  EXPECT_EQ(one[0], 42);

  std::vector<uint8_t> block(2048);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> copy = block;
  scramble_range(block.data(), block.size(), 3);
  EXPECT_NE(block, copy);
  EXPECT_EQ(block[3], copy[3]);
  unscramble_range(block.data(), block.size(), 3);
  EXPECT_EQ(block, copy);
}

TEST(Scramble, EqualUpToControlTerminator) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"abc", "abc", 0},     {"abc\r", "abc", 0}, {"abc\n", "abc\r", 0}, {"abc", "abd", 1},
      {"abc", "abcd", 1},    {"", "\r", 0},       {"ABC", "abc", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(str_equal_ctrl(c.a, c.b), c.result) << c.a << " / " << c.b;
}

}  // namespace QB_FILE_NS
