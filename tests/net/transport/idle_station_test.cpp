// An idle station costs no wake-ups: its receiver thread sleeps until a
// datagram or another thread's signal comes, and its idle procedures rest
// while nothing is served or open, news of a change waking them instead.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "desktop/core/handlers.h"
#include "net/server/server.h"
#include "net/transport/transport.h"
#include "net/notices/window_notices.h"
#include "platform/clock.h"
#include "support/wait_deadline.h"

namespace QB_FILE_NS {

const HostAddress kLoopback = host_address(127, 0, 0, 1);

TransportConfig loopback() {
  TransportConfig c;
  c.bind_host = kLoopback;
  c.listen_port = 0;
  return c;
}

// A pause in which an idle station has nothing to do.  Only ever shows
// wake-ups that should not be: a loaded machine gives fewer, never more.
void stay_idle() { std::this_thread::sleep_for(std::chrono::milliseconds(600)); }

TEST(IdleStation, TheReceiverSleepsUntilADatagramOrASignalComes) {
  Transport a(loopback()), b(loopback());
  std::atomic<int> heard{0};
  b.set_notice_hook([&] { ++heard; });
  ASSERT_FALSE(a.start());
  ASSERT_FALSE(b.start());
  uint32_t wa = 0, wb = 0;
  ASSERT_FALSE(a.open_socket(&wa));
  ASSERT_FALSE(b.open_socket(&wb));
  const StationAddress a_to_b{kAcceptedStationId, b.listen_port(), kLoopback, 0, wa, wb, kProtocolLevel};

  const uint64_t before = b.counts.receiver_wakes.load();
  stay_idle();
  EXPECT_LE(b.counts.receiver_wakes.load() - before, 1u) << "an idle receiver woke";

  // A change notice wakes it and calls the hook once, however often it is
  // resent (its acknowledgement goes to a server's port that `a` is not).
  ASSERT_FALSE(a.send_notice_later(a_to_b, 7, -1));
  for (WaitDeadline d; d.running() && heard.load() == 0;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(heard.load(), 1);
  ASSERT_EQ(b.take_notices().size(), 1u);

  // A held acknowledgement goes by itself once due, and then the receiver
  // sleeps again.
  b.hold_ack({kAcceptedStationId, a.listen_port(), kLoopback, 0, wb, wa, kProtocolLevel}, kLoopback, 99);
  stay_idle();
  const uint64_t settled = b.counts.receiver_wakes.load();
  stay_idle();
  EXPECT_LE(b.counts.receiver_wakes.load() - settled, 1u) << "the receiver went on waking after the acknowledgement";
  a.stop();
  b.stop();
}

// A merged notice that waits for its station's acknowledgement is looked
// at every few milliseconds, not in a loop that takes a core.
TEST(IdleStation, AWaitingMergedNoticeDoesNotSpinTheReceiver) {
  Transport a(loopback());
  ASSERT_FALSE(a.start());
  uint32_t wa = 0;
  ASSERT_FALSE(a.open_socket(&wa));
  // A station that never answers: a port nothing listens on.
  const StationAddress nobody{kAcceptedStationId, 9, kLoopback, 0, wa, 9, kProtocolLevel};
  ASSERT_FALSE(a.send_notice_later(nobody, 7, -2, true));
  ASSERT_FALSE(a.send_notice_later(nobody, 7, -2, true));  // waits for the first
  const uint64_t before = a.counts.receiver_wakes.load();
  stay_idle();
  EXPECT_LT(a.counts.receiver_wakes.load() - before, 200u);
  a.stop();
}

TEST(IdleStation, IdleProceduresRestWhileNothingIsServedOrOpen) {
  Transport station(loopback());
  server_install(station);
  ASSERT_FALSE(station.start());
  uint32_t due = 0;
  ASSERT_FALSE(server_idle(&station, &due));
  EXPECT_GE(static_cast<int32_t>(due - clock_tick_ms()), 60 * 1000);
  ASSERT_FALSE(net_window_notices_idle(nullptr, &due));
  EXPECT_GE(static_cast<int32_t>(due - clock_tick_ms()), 60 * 1000);
  station.stop();
}

}  // namespace QB_FILE_NS
