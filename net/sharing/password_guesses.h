// Slows down a station that guesses passwords.
//
// A server checks the passwords its stations type (the log-in, a
// confirmation of full access, the old password of a change).  Each host
// may get kFreeGuesses wrong in a row; after that each further wrong one
// makes the host wait before its next password is checked at all: one
// second, then twice as long each time, at most kLongestWaitMs.  A
// password tried while the host waits is refused unchecked ("SvrGuess",
// with the seconds left).  The right password clears the host's count, and
// a host that has been quiet for kForgetMs starts afresh, so the owner is
// never locked out for good: at worst they wait a minute.  Counted by host,
// not by link, since a station may connect again as often as it likes.
// Each wait that begins is written to the event log.
//
// Times come from the clock seam (platform/clock.h), so tests set them.
// One per server (Transport); safe from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "host/base/error.h"
#include "net/transport/sockets.h"
#include "net/layer.h"

namespace qb::net {

class PasswordGuesses {
 public:
  static constexpr int kFreeGuesses = 3;
  static constexpr uint32_t kFirstWaitMs = 1000;
  static constexpr uint32_t kLongestWaitMs = 60000;
  static constexpr uint32_t kForgetMs = 15 * 60 * 1000;
  // Hosts remembered at most: beyond it the quietest are forgotten, so
  // that guesses from many forged addresses cannot take the memory.
  static constexpr size_t kHostLimit = 4096;

  // Before a password of `host` is checked: success, or "SvrGuess" while
  // the host waits.
  Err check(HostAddress host);
  // After the check: a wrong password (counted, perhaps a wait begins and
  // is logged) or the right one (the count cleared).
  void wrong(HostAddress host);
  void right(HostAddress host);

 private:
  struct Count {
    int wrong = 0;
    uint32_t last = 0;        // tick of the last wrong password
    uint32_t wait_until = 0;  // tick before which nothing is checked
  };
  void forget_quiet(uint32_t now);
  std::mutex guard_;
  std::unordered_map<HostAddress, Count> hosts_;
};

}  // namespace qb::net
