// The address of a peer station inside every link, and the connection word.
//
// Station address block (7 words, compared whole):
//   0 station id: non-zero while the link is open (0 closes it; an
//     accepted connection has 0x10000002)
//   1 the peer's listening port word
//   2 the peer's host address
//   3 reserved, 0
//   4 this station's own connection word for the link
//   5 the peer's connection word (data packets go to its port)
//   6 the peer's protocol level
// A connection word names a socket and its port: the socket handle in the
// high 16 bits, the port word in the low 16 bits.
//
// Word 0 is read and cleared by other threads while a link waits, so it is
// touched only through address_open and address_close.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/transport/sockets.h"
#include "net/layer.h"

namespace qb::net {

inline constexpr uint32_t kAcceptedStationId = 0x10000002;
inline constexpr PortWord kStationListenPort = 574;
inline constexpr uint32_t kProtocolLevel = 122;

struct StationAddress {
  uint32_t station_id = 0;
  uint32_t listen_port = 0;
  uint32_t host = 0;
  uint32_t reserved = 0;
  uint32_t own_word = 0;
  uint32_t peer_word = 0;
  uint32_t level = 0;
};

inline bool address_open(const StationAddress& a) {
  return std::atomic_ref<const uint32_t>(a.station_id).load() != 0;
}
inline uint32_t address_id(const StationAddress& a) {
  return std::atomic_ref<const uint32_t>(a.station_id).load();
}
inline void address_close(StationAddress& a) { std::atomic_ref<uint32_t>(a.station_id).store(0); }

inline bool address_equal(const StationAddress& a, const StationAddress& b) {
  return std::atomic_ref<const uint32_t>(a.station_id).load() ==
             std::atomic_ref<const uint32_t>(b.station_id).load() &&
         a.listen_port == b.listen_port && a.host == b.host && a.reserved == b.reserved &&
         a.own_word == b.own_word && a.peer_word == b.peer_word && a.level == b.level;
}

constexpr uint32_t connection_word(SocketHandle socket, PortWord port) {
  return (static_cast<uint32_t>(socket) << 16) | port;
}
constexpr SocketHandle connection_socket(uint32_t word) { return static_cast<SocketHandle>(word >> 16); }
constexpr PortWord connection_port(uint32_t word) { return static_cast<PortWord>(word & 0xFFFF); }

}  // namespace qb::net
