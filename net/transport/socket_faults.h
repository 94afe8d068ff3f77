// A seeded plan of network faults for the socket wrappers.
//
// While a plan is set, every datagram that Socket_SendTo sends passes
// through it and may be dropped, sent twice, held back until after the
// next datagram (reordered) or held for a while (delayed).  The choices come
// from a generator started at the plan's seed, so a run can be repeated.
// Tests and soak runs set a plan to prove that the transport and the
// request link stay correct on a bad network; nothing sets one otherwise.
//
// Held datagrams go out from a thread of the plan's own; clearing the plan
// stops that thread and forgets what it still held.
#pragma once

#include <cstddef>
#include <cstdint>
#include "net/layer.h"

namespace qb::net {

struct SocketFaultPlan {
  uint32_t seed = 1;
  // Chances in percent, tested in this order for each datagram.
  int drop_percent = 0;
  int duplicate_percent = 0;
  int reorder_percent = 0;
  int delay_percent = 0;
  uint32_t delay_ms = 200;  // how long a delayed datagram is held
  // Tested after those: the chance that a datagram goes now and a copy of
  // it again delay_ms later (a copy that a network delivers late).
  int late_copy_percent = 0;
  // Tested first: the chance that an acknowledgement (a datagram of type
  // 255, net/transport/datagram.h) is dropped.
  int drop_acknowledgements_percent = 0;
  // Non-zero: only datagrams sent from a socket bound to this host address
  // (net/transport/sockets.h) meet the plan; the rest go out as they are.  One side
  // of a link, when its stations are bound to addresses of their own.
  uint32_t only_from_host = 0;
  // The chance that a datagram a station sends to a socket of its own
  // (Socket_SendLocal) is lost, as a full receive or send queue of a loaded
  // machine loses it.  Such datagrams never meet the rest of the plan.
  int local_drop_percent = 0;
};

struct SocketFaultCounts {
  uint64_t passed = 0;  // datagrams that went out as they were
  uint64_t dropped = 0;
  uint64_t duplicated = 0;
  uint64_t reordered = 0;
  uint64_t delayed = 0;
  uint64_t late_copies = 0;
};

void socket_faults_set(const SocketFaultPlan& plan);
void socket_faults_clear();
bool socket_faults_active();
SocketFaultCounts socket_faults_counts();

// Used by the socket wrappers: sends one datagram on `fd` to the socket
// address `to` (`to_length` bytes) as the plan says.  False when no plan is
// set, and the caller sends it itself.  *error_out is the send's errno
// (0 for success) when the datagram went out at once.
bool socket_faults_route(int fd, const void* data, size_t length, const void* to, size_t to_length,
                         int* error_out);
// Used by Socket_SendLocal: true when the plan loses this datagram, sent
// from `fd` to a socket of the same station.
bool socket_faults_drop_local(int fd);

}  // namespace qb::net
