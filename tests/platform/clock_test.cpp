/*
 * Sets the tick and wall clocks to fixed values, moves both with one advance, then returns to the
 * host's time.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"

TEST(Clock, TestsCanSetAndMoveTheClocks) {
  clock_set_fixed_tick(0xFFFFFFF0u);
  clock_set_fixed_now(1'000'000'000);
  EXPECT_EQ(clock_tick_ms(), 0xFFFFFFF0u);
  clock_advance_ms(0x20);
  EXPECT_EQ(clock_tick_ms(), 0x10u);  // wraps as a 32-bit tick counter does
  EXPECT_EQ(clock_now_unix_ns(), 1'000'000'000 + 0x20 * 1'000'000LL);
  clock_use_host();
  EXPECT_GT(clock_now_unix_ns(), 1'600'000'000LL * 1'000'000'000);
}
