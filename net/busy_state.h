// Stand-in for the networking subsystem's busy indication until that subsystem exists.
//
// Long operations show a percentage while the busy indication is on and
// poll for Escape through rpc_escape_poll (net/rpc_calls.h); 101 ends it.
// The state word is 0xFFFFFFFF while it is off.  Tests turn it on to make
// a long run poll.
#pragma once

#include <cstdint>


inline uint32_t busy_state_word = 0xFFFFFFFF;

inline bool busy_is_on() { return busy_state_word != 0xFFFFFFFF; }
// The current percentage, at most 100 (0 while off).
inline int busy_percent() { return busy_is_on() ? static_cast<int>(busy_state_word > 100 ? 100 : busy_state_word) : 0; }
// Turns the indication on at a percentage (0 to 100), or off (101 and up).
inline void busy_set(int percent) {
  busy_state_word = percent < 0 ? 0 : percent > 100 ? 0xFFFFFFFF : static_cast<uint32_t>(percent);
}

