// Live date and time texts for windows (a tool box's clock, a status line).
//
// A client owns a `DateTimeDisplays`: its table of 28 text slots (slot 2
// the date, slot 3 the time; the others are the client's own), a state
// callback (which request bits are still wanted) and a refresh callback
// (told which slots changed).  Windows that show the texts switch requests
// on and off: bit value 1 asks for a call on every tick, 4 for the date,
// 8 for the time.  The desktop runs `datetime_tick` as an idle procedure
// while anything is enabled, through the client's idle callbacks.
//
// Periods come from the messages "DateT" and "TimeT" ("<delay in
// centiseconds>,<format>"); the texts themselves are formatted with the
// "datefmt" template.  A period is at least one second; the date is also
// due at local midnight, so that it never shows yesterday for hours.
// Times come from platform/clock.h, so tests run on a fixed clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/base/error.h"

inline constexpr int kDateTimeSlots = 28;
inline constexpr int kDateSlot = 2;
inline constexpr int kTimeSlot = 3;

enum : uint32_t {
  kDateTimeEveryTick = 1,
  kDateTimeDate = 4,
  kDateTimeTime = 8,
};

struct DateTimeDisplays {
  std::string texts[kDateTimeSlots];
  int64_t next_due[kDateTimeSlots] = {};  // calendar seconds
  uint32_t period_ms[kDateTimeSlots] = {};
  uint32_t enabled = 0;
  uint32_t leading = 0;
  bool idle_claimed = false;
  // The request bits still wanted (asked when the leading display goes off).
  std::function<Err(uint32_t* wanted)> state;
  // Bit n set for every slot n whose text changed (and bit 0 for "every tick").
  std::function<Err(uint32_t changed)> refresh;
  // Registers the tick as an idle procedure due at `tick_ms` / removes it.
  std::function<void(uint32_t tick_ms)> idle_claim;
  std::function<void()> idle_release;
};

// Clears the due times and reads the periods: "BadDateT" / "BadTimeT" for a
// text that is not a positive delay and a comma, or a delay too large.
Err datetime_init(DateTimeDisplays* d);
// "<delay in centiseconds>," to milliseconds; false for anything else, a
// zero delay or one whose milliseconds overflow 32 bits.
bool datetime_parse_period(const char* text, uint32_t* period_ms);
// Reads one slot's period from the token's text.
Err datetime_slot_setup(DateTimeDisplays* d, int slot, const char* token, const char* error_token);
// Switches the request bits (1, 4, 8; others ignored) on or off.
Err datetime_request(DateTimeDisplays* d, uint32_t bits, bool on);
// The idle procedure: refreshes the enabled displays that are due, tells the
// client, and moves *next_due_ms (when given) to the tick of the next change.
Err datetime_tick(DateTimeDisplays* d, uint32_t* next_due_ms);
// Reads the millisecond tick count and the calendar time in seconds; either
// pointer may be null.
void datetime_now(uint32_t* tick_ms, int64_t* seconds);
// Refreshes one slot when it is due at calendar second `now`.
Err datetime_refresh_slot(DateTimeDisplays* d, int slot, int64_t now, uint32_t* changed);
