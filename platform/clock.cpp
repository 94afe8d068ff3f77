/*
 * Returns host readings unless a fixed value has been set for that clock; the tick and the
 * calendar time are switched separately. Each setter stores its value before raising its flag, so
 * a reader that sees the flag also sees the value.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<bool> g_tick_fixed{false};
std::atomic<uint32_t> g_tick{0};
std::atomic<bool> g_now_fixed{false};
std::atomic<int64_t> g_now{0};
}  // namespace

uint32_t clock_tick_ms() {
  if (g_tick_fixed.load()) return g_tick.load();
  auto t = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t).count());
}

int64_t clock_now_unix_ns() {
  if (g_now_fixed.load()) return g_now.load();
  auto t = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t).count();
}

void clock_set_fixed_tick(uint32_t tick_ms) {
  g_tick.store(tick_ms);
  g_tick_fixed.store(true);
}

void clock_set_fixed_now(int64_t unix_ns) {
  g_now.store(unix_ns);
  g_now_fixed.store(true);
}

void clock_advance_ms(uint32_t ms) {
  if (g_tick_fixed.load()) g_tick.fetch_add(ms);
  // Widened first: in 32 bits the product would wrap from 4295 ms on.
  if (g_now_fixed.load()) g_now.fetch_add(static_cast<int64_t>(ms) * 1000000);
}

void clock_use_host() {
  g_tick_fixed.store(false);
  g_now_fixed.store(false);
}
