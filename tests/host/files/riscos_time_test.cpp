/*
 * Checks conversion, arithmetic, comparison and text forms of a 40-bit count of centiseconds since
 * 1900. Most tests build a time from a raw count, pass it to one function and compare the result
 * with a worked value. The fixture pins the zone to UTC, because the text form is local time.
 * Tests of the current time first fix the clock, which the fixture hands back to the host
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "host/files/riscos_time.h"
#include "platform/clock.h"

namespace QB_FILE_NS {

constexpr int64_t kNsPerSecond = 1000000000;

// Seconds from 1900 to 1970.
constexpr int64_t k1900To1970 = 2208988800;

class RiscosTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string before setenv, which may invalidate the pointer from
    // getenv. had_tz_ keeps an unset TZ apart from an empty one, so that TearDown can restore
    // either.
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz ? tz : "";
    had_tz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    clock_use_host();
    if (had_tz_) setenv("TZ", saved_tz_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  std::string saved_tz_;
  bool had_tz_ = false;
};

RiscosTime cs(uint64_t c) { return RiscosTime::from_centiseconds(c); }


TEST_F(RiscosTimeTest, HostTimeConversionsAtFixedPoints) {
  // The offset is 2208988800 s * 100 = 220898880000 = 0x336E996A00. INT64_MAX nanoseconds would
  // come to about 1143236083685 centiseconds, above the 40-bit limit of 1099511627775, so the
  // result is clamped.
  struct Case {
    int64_t unix_ns;
    uint64_t riscos;
  } cases[] = {
      {-k1900To1970 * kNsPerSecond, 0},             // 1900-01-01 00:00:00
      {0, 0x336E996A00},                            // 1970-01-01
      {10 * 1000000, 0x336E996A01},                 // one centisecond later
      {-10 * 1000000, 0x336E9969FF},                // one earlier, rounded to the past
      {-(k1900To1970 + 1) * kNsPerSecond, 0},       // before 1900 stays at 0
      {INT64_MAX, 0xFFFFFFFFFF},                    // past 40 bits stays at the last
  };
  for (const Case& c : cases) {
    RiscosTime t;
    time_from_filetime(c.unix_ns, &t);
    EXPECT_EQ(t.centiseconds(), c.riscos) << c.unix_ns;
  }
  int64_t back = 1;
  time_to_filetime(cs(0x336E996A00), &back);
  EXPECT_EQ(back, 0);
  time_to_filetime(cs(0), &back);
  EXPECT_EQ(back, -k1900To1970 * kNsPerSecond);
}

TEST_F(RiscosTimeTest, NowComesFromTheSettableClock) {
  clock_set_fixed_now(1000 * kNsPerSecond);
  RiscosTime t;
  time_now(&t);
  EXPECT_EQ(t.centiseconds(), 0x336E996A00 + 100000);
  clock_set_fixed_tick(1234);
  EXPECT_EQ(time_ticks(), 1234u);
  // One advance moves both clocks: the tick by 10 milliseconds, the time of day by one
  // centisecond.
  clock_advance_ms(10);
  EXPECT_EQ(time_ticks(), 1244u);
  time_now(&t);
  EXPECT_EQ(t.centiseconds(), 0x336E996A00 + 100001);
}

TEST_F(RiscosTimeTest, CompareIsUnsignedHighByteFirst) {
  // A signed comparison of the low words would take 0x80000000 as negative and turn this result
  // round.
  EXPECT_EQ(time_compare(cs(0x0080000000), cs(0x007FFFFFFF)), 1);
  EXPECT_EQ(time_compare(cs(0x007FFFFFFF), cs(0x0080000000)), -1);
  EXPECT_EQ(time_compare(cs(0x00FFFFFFFF), cs(0x0100000000)), -1);
  EXPECT_EQ(time_compare(cs(0x1234567890), cs(0x1234567890)), 0);
}

TEST_F(RiscosTimeTest, AddCarriesIntoTheHighByte) {
  RiscosTime t = cs(0x00FFFFFFFF);
  time_add(&t, 1);
  EXPECT_EQ(t.centiseconds(), 0x0100000000u);
  t = cs(0x0500000010);
  time_add(&t, 0xFFFFFFFF);
  EXPECT_EQ(t.centiseconds(), 0x060000000Fu);
}

TEST_F(RiscosTimeTest, HexTextBothWays) {
  char field[11];
  std::memset(field, '#', sizeof field);
  time_to_hex(cs(0x336E996A00), field);
  EXPECT_EQ(std::string(field, 11), "336e996a00#");  // no terminator written

  RiscosTime t;
  // Upper-case digits are read too, though time_to_hex writes lower case. Ten digits give 2, two
  // digits give 1 and text without hex digits gives 0.
  EXPECT_EQ(time_from_hex("336E996A00", &t), 2);
  EXPECT_EQ(t.centiseconds(), 0x336E996A00u);
  EXPECT_EQ(time_from_hex("0a", &t), 1);
  EXPECT_EQ(time_from_hex("zz", &t), 0);
}

TEST_F(RiscosTimeTest, TextIsTheFixedLocalForm) {
  char text[32];
  time_to_text(cs(0x336E996A00), text, sizeof text);
  EXPECT_STREQ(text, "Thu Jan  1 00:00:00 1970\n");
  // 366 days after 1 January 1970 is 2 January 1971, and 3723 s is 01:02:03; the factor 100 makes
  // centiseconds.
  time_to_text(cs(0x336E996A00 + (86400LL * 366 + 3723) * 100), text, sizeof text);
  EXPECT_STREQ(text, "Sat Jan  2 01:02:03 1971\n");
  // A small buffer gets a cut, terminated text.
  char small[4];
  time_to_text(cs(0x336E996A00), small, sizeof small);
  EXPECT_STREQ(small, "Thu");
  // Before 1970 the text is still given.
  time_to_text(cs(0), text, sizeof text);
  EXPECT_STREQ(text, "Mon Jan  1 00:00:00 1900\n");
}

TEST_F(RiscosTimeTest, TimeFromCatalogueInformation) {
  CatInfo info;
  // The lowest byte of load, 0x33, is the top byte of the time, and exec holds the lower 32 bits.
  info.load = 0xFFFFFF33;
  info.exec = 0x6E996A00;
  RiscosTime t;
  time_from_catinfo(info, &t);
  EXPECT_EQ(t.centiseconds(), 0x336E996A00u);
}

TEST_F(RiscosTimeTest, RandomBitsFollowTheLowestSetBitOfTheTime) {
  // r = low word ^ high word of the host time.
  clock_set_fixed_now(0x8);          // r = 8: lowest set bit 3
  EXPECT_EQ(time_random_bits(0xFF), 0xFFu >> 3);
  clock_set_fixed_now(0x100000000);  // r = 1 (from the high word)
  EXPECT_EQ(time_random_bits(0xF), 0xFu);
  clock_set_fixed_now(0);            // r = 0: no bits
  EXPECT_EQ(time_random_bits(0xFFFF), 0u);
  clock_set_fixed_now(0xA);          // bits 1 and 3: (m >> 1) | (m >> 3)
  // Both set bits contribute: 0x78 | 0x1E = 0x7E.
  EXPECT_EQ(time_random_bits(0xF0), (0xF0u >> 1) | (0xF0u >> 3));
}

}  // namespace QB_FILE_NS
