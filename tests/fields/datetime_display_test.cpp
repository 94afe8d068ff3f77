/*
 * Runs the date and time displays against a fixed clock, tick and time zone, so that due times can
 * be compared exactly. The fixture replaces the callbacks with recorders: refresh notes which
 * slots changed, state answers with the displays still wanted, and the idle callbacks count claims
 * and releases. Tests turn displays on and off with datetime_request, move the clock by hand, and
 * call datetime_tick to see what is refreshed and when the next call is due.
 */
#include "fields/datetime_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace QB_FILE_NS {

// The fixed clock is set in nanoseconds, while the tests think in whole seconds.
constexpr int64_t kSecond = 1000000000;

class DateTimeDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied at once, because the setenv in zone() may invalidate the pointer from getenv. The
    // separate flag tells an unset TZ from an empty one, so TearDown can restore either.
    old_tz_ = tz ? tz : "";
    had_tz_ = tz != nullptr;
    zone("UTC0");
    clock_set_fixed_tick(5000);
    ASSERT_FALSE(datetime_init(&d_));
    d_.refresh = [this](uint32_t changed) {
      refreshed_.push_back(changed);
      return Err();
    };
    d_.state = [this](uint32_t* wanted) {
      *wanted = still_wanted_;
      return Err();
    };
    d_.idle_claim = [this](uint32_t) { ++claims_; };
    d_.idle_release = [this] { ++releases_; };
  }
  void TearDown() override {
    clock_use_host();
    if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  // The C library need not notice a changed TZ until tzset is called.
  static void zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  static void at(int64_t seconds) { clock_set_fixed_now(seconds * kSecond); }

  DateTimeDisplays d_;
  std::vector<uint32_t> refreshed_;
  // The answer the state callback gives; a test sets it before switching off the leading display.
  uint32_t still_wanted_ = 0;
  int claims_ = 0, releases_ = 0;
  std::string old_tz_;
  bool had_tz_ = false;
};


TEST_F(DateTimeDisplay, NowReadsTheTickAndTheCalendarTime) {
  const struct {
    int64_t seconds;
  } cases[] = {{0}, {86399}, {1700000000}, {-1}};
  for (const auto& c : cases) {
    at(c.seconds);
    uint32_t tick = 0;
    // A value that no case expects, so a result left unwritten is caught.
    int64_t now = 7;
    datetime_now(&tick, &now);
    EXPECT_EQ(tick, 5000u);
    EXPECT_EQ(now, c.seconds);
    datetime_now(nullptr, nullptr);  // neither wanted: nothing to write
  }
}

// The number before the comma counts hundredths of a second: 100 gives 1000 ms. The comma is
// required and zero is refused. 429496730 fits in 32 bits itself but not once multiplied by ten.
TEST_F(DateTimeDisplay, PeriodsComeFromTheMessages) {
  EXPECT_EQ(d_.period_ms[kDateSlot], 86400000u);
  EXPECT_EQ(d_.period_ms[kTimeSlot], 1000u);
  struct Case {
    const char* text;
    bool ok;
    uint32_t ms;
  } cases[] = {
      {"8640000,%zdy", true, 86400000}, {"100,x", true, 1000},   {"50,x", true, 500},
      {"8640000", false, 0},            {"0,x", false, 0},       {",x", false, 0},
      {"4294967296,x", false, 0},       {"429496730,x", false, 0}, {"x100,", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t ms = 0;
    EXPECT_EQ(datetime_parse_period(c.text, &ms), c.ok) << c.text;
    if (c.ok) { EXPECT_EQ(ms, c.ms) << c.text; }
  }
}

TEST_F(DateTimeDisplay, TheTimeAsksForTheNextWholeSecond) {
  at(1700000000);
  // The extra bits 0x30 name no display and must not reach enabled. The request refreshes the
  // display itself, before the first tick.
  ASSERT_FALSE(datetime_request(&d_, kDateTimeTime | 0x30, true));
  EXPECT_EQ(d_.enabled, kDateTimeTime);
  EXPECT_EQ(d_.leading, kDateTimeTime);
  EXPECT_EQ(claims_, 1);
  ASSERT_EQ(refreshed_, std::vector<uint32_t>{1u << kTimeSlot});
  EXPECT_FALSE(d_.texts[kTimeSlot].empty());
  EXPECT_TRUE(d_.texts[kDateSlot].empty()) << "only the enabled displays are refreshed";
  uint32_t next = 0;
  ASSERT_FALSE(datetime_tick(&d_, &next));
  // The clock stands exactly on a second, so the next one is 1000 ms away; the extra millisecond
  // puts the call past the boundary.
  EXPECT_EQ(next, 5000u + 1001u);
  EXPECT_EQ(refreshed_.size(), 1u) << "the same second changes nothing";
  at(1700000001);
  ASSERT_FALSE(datetime_tick(&d_, &next));
  EXPECT_EQ(refreshed_.size(), 2u);
}

TEST_F(DateTimeDisplay, TheDateIsDueAtUniversalAndLocalMidnight) {
  // 21:00 Universal time.
  at(1699995600);
  ASSERT_FALSE(datetime_request(&d_, kDateTimeDate, true));
  uint32_t next = 0;
  ASSERT_FALSE(datetime_tick(&d_, &next));
  EXPECT_EQ(next, 5000u + 3u * 3600 * 1000 + 1) << "Universal midnight, three hours on";

  // Two hours east of Universal time it is 23:00: the date changes in an hour.
  zone("QBT-2");
  // In a POSIX TZ string a minus sign means east of Greenwich. This second set needs no callbacks,
  // since it calls the slot refresh directly with the time to use.
  DateTimeDisplays east;
  ASSERT_FALSE(datetime_init(&east));
  uint32_t changed = 0;
  ASSERT_FALSE(datetime_refresh_slot(&east, kDateSlot, 1699995600, &changed));
  EXPECT_EQ(changed, 1u << kDateSlot);
  EXPECT_EQ(east.next_due[kDateSlot], 1699995600 + 3600);
  const std::string before = east.texts[kDateSlot];
  changed = 0;
  ASSERT_FALSE(datetime_refresh_slot(&east, kDateSlot, 1699995600 + 3599, &changed));
  EXPECT_EQ(changed, 0u) << "not due yet";
  ASSERT_FALSE(datetime_refresh_slot(&east, kDateSlot, 1699995600 + 3600, &changed));
  EXPECT_EQ(changed, 1u << kDateSlot) << "local midnight shows the new day at once";
  EXPECT_NE(east.texts[kDateSlot], before);
}

TEST_F(DateTimeDisplay, OnlyTheLeadingDisplayGoingOffChangesAnything) {
  at(1700000000);
  ASSERT_FALSE(datetime_request(&d_, kDateTimeDate, true));
  ASSERT_FALSE(datetime_request(&d_, kDateTimeTime, true));
  EXPECT_EQ(d_.enabled, kDateTimeDate | kDateTimeTime);
  EXPECT_EQ(d_.leading, kDateTimeTime) << "the shorter period leads";
  ASSERT_FALSE(datetime_request(&d_, kDateTimeDate, false));
  EXPECT_EQ(d_.enabled, kDateTimeDate | kDateTimeTime) << "not the leading one: everything runs on";
  // When the leading display goes off, the state callback decides what remains enabled. The date
  // is still wanted, so it takes the lead and the idle claim is kept.
  still_wanted_ = kDateTimeDate;
  ASSERT_FALSE(datetime_request(&d_, kDateTimeTime, false));
  EXPECT_EQ(d_.enabled, kDateTimeDate);
  EXPECT_EQ(d_.leading, kDateTimeDate);
  EXPECT_EQ(releases_, 0);
  still_wanted_ = 0;
  ASSERT_FALSE(datetime_request(&d_, kDateTimeDate, false));
  EXPECT_EQ(d_.enabled, 0u);
  EXPECT_EQ(releases_, 1);
  // Every tick: bit 0 leads and is passed on each tick.
  refreshed_.clear();
  ASSERT_FALSE(datetime_request(&d_, kDateTimeEveryTick, true));
  EXPECT_EQ(d_.leading, kDateTimeEveryTick);
  uint32_t next = 0;
  ASSERT_FALSE(datetime_tick(&d_, &next));
  // The returned tick is the current one. The two entries below are the refresh made by the
  // request and the one made by this tick.
  EXPECT_EQ(next, 5000u) << "called again at once";
  EXPECT_EQ(refreshed_, (std::vector<uint32_t>{1, 1}));
}

}  // namespace QB_FILE_NS
