// RISC OS time stamps: an unsigned 40-bit count of centiseconds since
// 1900-01-01 00:00:00 UTC, held as a 32-bit low word and an 8-bit high byte.
// In catalogue information the low word is the exec word and the high byte is
// bits 0-7 of the load word.
//
// The host's file time here is the POSIX one: nanoseconds since 1970-01-01
// UTC (what stat gives and what platform/clock.h reads).  Conversions keep
// the 40-bit range: host times before 1900 give 0 and times past the last
// centisecond that 40 bits hold give that last centisecond.
//
// Every reading of the current time goes through platform/clock.h, so tests
// set the clock there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/files/catinfo.h"

struct RiscosTime {
  uint32_t low = 0;
  uint8_t high = 0;

  uint64_t centiseconds() const { return (static_cast<uint64_t>(high) << 32) | low; }
  static RiscosTime from_centiseconds(uint64_t cs) {
    return RiscosTime{static_cast<uint32_t>(cs), static_cast<uint8_t>(cs >> 32)};
  }
  friend bool operator==(const RiscosTime&, const RiscosTime&) = default;
};

// Centiseconds from 1900 to 1970 (70 years with 17 leap days).
inline constexpr uint64_t kRiscosTime1970 = 220898880000ULL;  // 0x336E996A00
inline constexpr uint64_t kRiscosTimeMax = 0xFFFFFFFFFFULL;

// The current calendar time as a RISC OS time.
void time_now(RiscosTime* time_out);

// Host file time (ns since 1970) to RISC OS time and back.
void time_from_filetime(int64_t unix_ns, RiscosTime* time_out);
void time_to_filetime(RiscosTime time, int64_t* unix_ns_out);

// The local time in the C library's fixed text form ("Thu Jan  1 00:00:00
// 1970" then a line feed), copied into `buffer` with at most `size` bytes
// and terminated whenever `size` is not 0.  A time that the C library cannot
// convert gives the empty text.
void time_to_text(RiscosTime time, char* buffer, size_t size);

// Reads "%2x%8x" (two hexadecimal digits of the high byte, eight of the low
// word); returns how many of the two fields were read.
int time_from_hex(const char* text, RiscosTime* time_out);
// Writes the time as ten lower-case hexadecimal digits into `field`, which
// has room for ten characters; no terminator is written.
void time_to_hex(RiscosTime time, char* field);

// -1, 0 or 1: the high byte first, then the low word, both unsigned.
int time_compare(RiscosTime a, RiscosTime b);
// Adds `centiseconds` to the low word, carrying into the high byte (which
// wraps within its 8 bits).
void time_add(RiscosTime* time, uint32_t centiseconds);

// The time stamp held in catalogue information.
void time_from_catinfo(const CatInfo& info, RiscosTime* time_out);

// Milliseconds since some fixed point, wrapping at 2^32: for time-outs.
uint32_t time_ticks();

// Pseudo-random bits under `mask`, from the current time: with r the
// exclusive or of the two 32-bit halves of the host time, the result is the
// bitwise or of (mask >> i) for every i with bit i of r set and mask >> i
// not 0.
uint32_t time_random_bits(uint32_t mask);
