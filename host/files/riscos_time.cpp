/*
 * Converts between host nanoseconds since 1970 and 40-bit centisecond stamps, and gives stamps a
 * text form, a hex form, an order and an addition. Host times come in through one clamping
 * conversion, which the current time also takes, so both obey the same range. Nothing is kept
 * between calls; results go to the caller's objects.
 */
#include "host/files/riscos_time.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/clock.h"

namespace {

constexpr int64_t kNsPerCentisecond = 10000000;

// Floor division, so that host times before 1970 round towards the past.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division truncates towards zero, so a negative inexact quotient is one too high: -1 ns
  // gives 0 here, then -1.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

void time_from_filetime(int64_t unix_ns, RiscosTime* time_out) {
  int64_t cs = floor_div(unix_ns, kNsPerCentisecond) + static_cast<int64_t>(kRiscosTime1970);
  // Clamp while still signed: a negative count cast to unsigned would become huge and end up as
  // the latest time instead of 0.
  if (cs < 0) cs = 0;
  if (static_cast<uint64_t>(cs) > kRiscosTimeMax) cs = static_cast<int64_t>(kRiscosTimeMax);
  *time_out = RiscosTime::from_centiseconds(static_cast<uint64_t>(cs));
}

void time_to_filetime(RiscosTime time, int64_t* unix_ns_out) {
  // 2^40 centiseconds are about 1.1e19 ns: the difference from 1970 fits.
  int64_t cs = static_cast<int64_t>(time.centiseconds()) - static_cast<int64_t>(kRiscosTime1970);
  *unix_ns_out = cs * kNsPerCentisecond;
}

void time_now(RiscosTime* time_out) { time_from_filetime(clock_now_unix_ns(), time_out); }

void time_to_text(RiscosTime time, char* buffer, size_t size) {
  if (size == 0) return;
  // Emptied first, so that both early returns below leave a terminated empty text.
  buffer[0] = '\0';
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int64_t cs = static_cast<int64_t>(time.centiseconds()) - static_cast<int64_t>(kRiscosTime1970);
  time_t seconds = static_cast<time_t>(floor_div(cs, 100));
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return;
  if (local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 || local.tm_mon > 11) return;
  // The C library's fixed form, spelled out so that no locale changes it.
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[local.tm_wday],
                kMonths[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                local.tm_year + 1900);
  // A full text is 25 characters, so a buffer under 26 bytes loses the end, the line feed first.
  std::snprintf(buffer, size, "%s", text);
}

int time_from_hex(const char* text, RiscosTime* time_out) {
  unsigned high = 0, low = 0;
  int fields = std::sscanf(text, "%2x%8x", &high, &low);
  if (fields >= 1) time_out->high = static_cast<uint8_t>(high);
  if (fields >= 2) time_out->low = low;
  // sscanf gives a negative count for empty input, reported as 0; fields not read keep their old
  // value in `time_out`.
  return fields < 0 ? 0 : fields;
}

void time_to_hex(RiscosTime time, char* field) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x%08x", static_cast<unsigned>(time.high),
                static_cast<unsigned>(time.low));
  // Formatted locally because snprintf also writes a terminator, which would overrun a
  // ten-character field.
  std::memcpy(field, text, 10);
}

int time_compare(RiscosTime a, RiscosTime b) {
  if (a.high != b.high) return a.high < b.high ? -1 : 1;
  if (a.low != b.low) return a.low < b.low ? -1 : 1;
  return 0;
}

void time_add(RiscosTime* time, uint32_t centiseconds) {
  uint32_t low = time->low + centiseconds;
  // An unsigned sum smaller than its operand has wrapped: 0xFFFFFFFF + 2 gives 1, so one is
  // carried.
  if (low < time->low) time->high = static_cast<uint8_t>(time->high + 1);
  time->low = low;
}

void time_from_catinfo(const CatInfo& info, RiscosTime* time_out) {
  time_out->low = info.exec;
  time_out->high = static_cast<uint8_t>(info.load & 0xFF);
}

uint32_t time_ticks() { return clock_tick_ms(); }

uint32_t time_random_bits(uint32_t mask) {
  uint64_t now = static_cast<uint64_t>(clock_now_unix_ns());
  uint32_t r = static_cast<uint32_t>(now) ^ static_cast<uint32_t>(now >> 32);
  uint32_t result = 0;
  // Stops once the mask is shifted out, so a zero mask gives 0. With mask 8 and r = 6, bits 1 and
  // 2 give 4 | 2 = 6.
  for (int i = 0; i < 32 && (mask >> i) != 0; ++i)
    if (r & (1u << i)) result |= mask >> i;
  return result;
}
