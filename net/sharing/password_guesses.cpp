/*
 * Keeps a run of wrong passwords for each host and the tick until which its next one is refused.
 * The caller runs check before testing a password, then reports the outcome through wrong or
 * right. Those three take guard_ themselves; forget_quiet expects it to be held already.
 */
#include "net/sharing/password_guesses.h"

#include <algorithm>

#include "net/server/event_log.h"
#include "platform/clock.h"
#include "net/layer.h"

namespace qb::net {

void PasswordGuesses::forget_quiet(uint32_t now) {
  for (auto it = hosts_.begin(); it != hosts_.end();)
    it = now - it->second.last >= kForgetMs ? hosts_.erase(it) : std::next(it);
  while (hosts_.size() >= kHostLimit) {
    auto quietest = std::min_element(hosts_.begin(), hosts_.end(), [now](const auto& a, const auto& b) {
      return now - a.second.last > now - b.second.last;
    });
    hosts_.erase(quietest);
  }
}

Err PasswordGuesses::check(HostAddress host) {
  const uint32_t now = clock_tick_ms();
  std::lock_guard<std::mutex> lock(guard_);
  auto it = hosts_.find(host);
  if (it == hosts_.end() || it->second.wrong <= kFreeGuesses) return {};
  const int32_t left = static_cast<int32_t>(it->second.wait_until - now);
  if (left <= 0) return {};
  // Rounded up, so that 1 ms left is told as 1 second and not as 0.
  return err_make(1, "SvrGuess", static_cast<int>((left + 999) / 1000));
}

void PasswordGuesses::wrong(HostAddress host) {
  const uint32_t now = clock_tick_ms();
  std::lock_guard<std::mutex> lock(guard_);
  // A known host adds no entry, so pruning waits for a new one; it leaves at most kHostLimit - 1
  // entries, room for the insertion below.
  if (hosts_.find(host) == hosts_.end()) forget_quiet(now);
  Count& c = hosts_[host];
  if (c.wrong > 0 && now - c.last >= kForgetMs) c = Count();
  ++c.wrong;
  c.last = now;
  if (c.wrong <= kFreeGuesses) return;
  // The fourth wrong password gives 0 doublings and 1000 ms, the fifth 2000 ms, the tenth 64000
  // ms, cut to 60000. The limit of 16 keeps the shift in range however long the run grows.
  const int doublings = std::min(c.wrong - kFreeGuesses - 1, 16);
  const uint32_t wait = std::min<uint64_t>(uint64_t{kFirstWaitMs} << doublings, kLongestWaitMs);
  c.wait_until = now + wait;
  char dotted[16];
  Socket_DottedAddress(host, dotted);
  event_log_warning("%d wrong passwords in a row from station %s: its next password is checked in %u seconds",
                    c.wrong, dotted, static_cast<unsigned>(wait / 1000));
}

void PasswordGuesses::right(HostAddress host) {
  std::lock_guard<std::mutex> lock(guard_);
  hosts_.erase(host);
}

}  // namespace qb::net
