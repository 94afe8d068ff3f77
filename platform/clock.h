// The one source of time for the whole program.
//
// Every clock reading goes through here, so that a test can set the time and
// see the program react to it.  By default the readings come from the host.
#pragma once

#include <cstdint>

// Milliseconds since some fixed point, counting up and wrapping at 2^32 (as
// a tick counter of the desktop does).
uint32_t clock_tick_ms();

// Calendar time: nanoseconds since 1 January 1970 UTC.
int64_t clock_now_unix_ns();

// Test support.  While set, the readings are these values and do not move
// unless the test moves them.
void clock_set_fixed_tick(uint32_t tick_ms);
void clock_set_fixed_now(int64_t unix_ns);
void clock_advance_ms(uint32_t ms);  // moves both fixed clocks that are set
void clock_use_host();               // back to the host's clocks
