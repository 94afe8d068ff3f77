/*
 * Decides by seeded random draws what becomes of each outgoing datagram, and carries out the
 * choice. One process-wide state holds the plan, the generator, the counters and the queue of held
 * datagrams, and one mutex guards it. A routed datagram is dropped, sent on the spot or copied
 * into the queue, from which a background thread sends it when it is due. Setting a plan first
 * stops the thread of the plan before.
 */
#include "net/transport/socket_faults.h"

#include "net/transport/datagram.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>
#include "net/layer.h"

namespace qb::net {

namespace {

using Clock = std::chrono::steady_clock;

// Owns copies of the payload and the address, since the caller's buffers may be gone by the time
// the sender thread gets to them.
struct Held {
  int fd;
  std::vector<uint8_t> data;
  std::vector<uint8_t> to;
  Clock::time_point due;
  bool until_next;  // reordered: goes out after the next datagram (or at `due`)
};

// The longest a reordered datagram waits for a successor.
constexpr auto kReorderLimit = std::chrono::milliseconds(60);

struct Faults {
  std::mutex guard;
  std::condition_variable changed;
  bool active = false;
  bool stopping = false;
  SocketFaultPlan plan;
  std::mt19937 random;
  SocketFaultCounts counts;
  std::deque<Held> held;
  std::thread sender;
};

Faults& faults() {
  static Faults* state = new Faults;  // lives to the end: the sender thread may outlive statics
  return *state;
}

void raw_send(const Held& h) {
  sendto(h.fd, h.data.data(), h.data.size(), 0, reinterpret_cast<const sockaddr*>(h.to.data()),
         static_cast<socklen_t>(h.to.size()));
}

// Sends held datagrams when they are due.
void sender_main() {
  Faults& f = faults();
  std::unique_lock<std::mutex> lock(f.guard);
  while (!f.stopping) {
    if (f.held.empty()) {
      f.changed.wait(lock);
      continue;
    }
    // The queue is not in due order, so all of it is searched: a datagram delayed at 0 ms by 200
    // is due at 200, one reordered at 10 ms is due at 70 and goes first.
    auto next = f.held.begin();
    for (auto it = f.held.begin(); it != f.held.end(); ++it)
      if (it->due < next->due) next = it;
    if (Clock::now() < next->due) {
      // A notify ends this wait early; the search then starts over, because the queue may have
      // changed while the lock was free.
      f.changed.wait_until(lock, next->due);
      continue;
    }
    Held h = std::move(*next);
    f.held.erase(next);
    raw_send(h);
  }
}

// Needs the lock held and returns with it held. It is released around the join because the thread
// must take it to see `stopping` and leave.
void stop_sender(std::unique_lock<std::mutex>& lock) {
  Faults& f = faults();
  if (!f.sender.joinable()) return;
  f.stopping = true;
  f.changed.notify_all();
  std::thread t = std::move(f.sender);
  lock.unlock();
  t.join();
  lock.lock();
  f.stopping = false;
}

// Whether the plan's host, when it names one, is the one `fd` is bound to.
bool sent_from_plan_host(const Faults& f, int fd) {
  if (f.plan.only_from_host == 0) return true;
  sockaddr_in bound{};
  socklen_t bound_length = sizeof bound;
  return getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length) == 0 &&
         bound.sin_addr.s_addr == f.plan.only_from_host;
}

}  // namespace

void socket_faults_set(const SocketFaultPlan& plan) {
  Faults& f = faults();
  std::unique_lock<std::mutex> lock(f.guard);
  // The old thread must be joined before `sender` is assigned below: assigning over a joinable
  // std::thread ends the program.
  stop_sender(lock);
  f.held.clear();
  f.plan = plan;
  f.random.seed(plan.seed);
  f.counts = {};
  f.active = true;
  f.sender = std::thread(sender_main);
}

void socket_faults_clear() {
  Faults& f = faults();
  std::unique_lock<std::mutex> lock(f.guard);
  // Cleared before the join frees the lock, so that no datagram is queued meanwhile.
  f.active = false;
  stop_sender(lock);
  f.held.clear();
}

bool socket_faults_active() {
  Faults& f = faults();
  std::lock_guard<std::mutex> lock(f.guard);
  return f.active;
}

SocketFaultCounts socket_faults_counts() {
  Faults& f = faults();
  std::lock_guard<std::mutex> lock(f.guard);
  return f.counts;
}

bool socket_faults_drop_local(int fd) {
  Faults& f = faults();
  std::lock_guard<std::mutex> lock(f.guard);
  if (!f.active || f.plan.local_drop_percent <= 0 || !sent_from_plan_host(f, fd)) return false;
  // Draws run from 0 to 99, so a chance of 30 loses the draws 0 to 29.
  if (std::uniform_int_distribution<int>(0, 99)(f.random) >= f.plan.local_drop_percent) return false;
  ++f.counts.dropped;
  return true;
}

bool socket_faults_route(int fd, const void* data, size_t length, const void* to, size_t to_length,
                         int* error_out) {
  Faults& f = faults();
  std::lock_guard<std::mutex> lock(f.guard);
  if (!f.active || !sent_from_plan_host(f, fd)) return false;
  *error_out = 0;
  std::uniform_int_distribution<int> percent(0, 99);
  const auto* bytes = static_cast<const uint8_t*>(data);
  const auto* address = static_cast<const uint8_t*>(to);
  Held h{fd, std::vector<uint8_t>(bytes, bytes + length), std::vector<uint8_t>(address, address + to_length),
         Clock::now(), false};

  // Whatever waits for a successor goes out after this datagram.
  auto release_reordered = [&] {
    bool any = false;
    for (Held& waiting : f.held)
      if (waiting.until_next) {
        waiting.until_next = false;
        waiting.due = Clock::now();
        any = true;
      }
    if (any) f.changed.notify_all();
  };

  DatagramTrailer trailer;
  if (f.plan.drop_acknowledgements_percent > 0 && datagram_open(bytes, length, &trailer) &&
      trailer.type == kTypeAck && percent(f.random) < f.plan.drop_acknowledgements_percent) {
    ++f.counts.dropped;
    return true;
  }
  // Each test draws anew, so a chance applies to what earlier tests let through: with drop 10 and
  // duplicate 50, about 90 of 100 datagrams reach the second test and about 45 are doubled.
  if (percent(f.random) < f.plan.drop_percent) {
    ++f.counts.dropped;
    return true;
  }
  if (percent(f.random) < f.plan.duplicate_percent) {
    ++f.counts.duplicated;
    raw_send(h);
  } else if (percent(f.random) < f.plan.reorder_percent) {
    ++f.counts.reordered;
    h.until_next = true;
    h.due = Clock::now() + kReorderLimit;
    f.held.push_back(std::move(h));
    f.changed.notify_all();
    return true;
  } else if (percent(f.random) < f.plan.delay_percent) {
    ++f.counts.delayed;
    h.due = Clock::now() + std::chrono::milliseconds(f.plan.delay_ms);
    f.held.push_back(std::move(h));
    f.changed.notify_all();
    return true;
  } else if (percent(f.random) < f.plan.late_copy_percent) {
    ++f.counts.late_copies;
    Held copy = h;
    copy.due = Clock::now() + std::chrono::milliseconds(f.plan.delay_ms);
    f.held.push_back(std::move(copy));
    f.changed.notify_all();
  } else {
    ++f.counts.passed;
  }
  if (sendto(fd, data, length, 0, static_cast<const sockaddr*>(to), static_cast<socklen_t>(to_length)) < 0)
    *error_out = errno;
  // Reached only by datagrams that go out now; a dropped, reordered or delayed one has returned
  // earlier and releases nothing.
  release_reordered();
  return true;
}

}  // namespace qb::net
