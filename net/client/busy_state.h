// The busy indication: on while a long operation runs, with the
// percentage it last passed to its progress poll (link_escape_poll,
// net/transport/request_link.h, behind rpc_escape_poll); the end of the operation
// (101) turns it off.  Scripts read it; tests turn it on to make a long
// run poll.  Header-only: the language's own tests and fuzz targets read
// it without the network library.
#pragma once

#include <atomic>
#include <cstdint>
#include "net/layer.h"

namespace qb::net {

// 0xFFFFFFFF while off.
inline std::atomic<uint32_t> busy_state_word{0xFFFFFFFF};

inline bool busy_is_on() { return busy_state_word.load() != 0xFFFFFFFF; }
// The current percentage, at most 100 (0 while off).
inline int busy_percent() {
  const uint32_t w = busy_state_word.load();
  return w == 0xFFFFFFFF ? 0 : static_cast<int>(w > 100 ? 100 : w);
}
// Turns the indication on at a percentage (0 to 100), or off (101 and up).
inline void busy_set(int percent) {
  busy_state_word = percent < 0 ? 0u : percent > 100 ? 0xFFFFFFFFu : static_cast<uint32_t>(percent);
}

}  // namespace qb::net
