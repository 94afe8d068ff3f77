// Datagram sockets: every failure becomes an error block naming the call.
//
// The transport uses nothing else to reach the network.  Sockets are IPv4
// UDP sockets, always non-blocking once the transport has them; a receive
// with nothing queued is "no data", not an error.
//
// Addresses and ports
//   A host address is an IPv4 address as a 32-bit word in network byte
//   order: its four bytes in memory are the dotted address, lowest first.
//   A port word is the 16-bit value the protocol keeps for a port.  It is
//   written into the socket address as it stands, so on the wire its bytes
//   appear swapped: the station port word 574 (0x023E) is UDP port 15874
//   (0x3E02).  The swap is made explicitly here, at the socket call, so that
//   the same words reach the same UDP ports on any host.  Port words read
//   back from a bound socket come back the same way.
//
// A socket handle is a 32-bit word; 0 means none.  Handles are kept above
// the standard streams, so 0 never names a real socket.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"
#include "net/layer.h"

namespace qb::net {

using SocketHandle = int32_t;
using HostAddress = uint32_t;
using PortWord = uint16_t;

inline constexpr int kSocketDatagram = 2;

// The UDP port (host order) that a port word reaches, and back.
constexpr uint16_t port_word_to_udp(PortWord word) {
  return static_cast<uint16_t>((word >> 8) | (word << 8));
}
constexpr PortWord port_word_from_udp(uint16_t udp) { return port_word_to_udp(udp); }

// The host address of the dotted address a.b.c.d.
constexpr HostAddress host_address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  // Network order as the bytes lie in memory on this little-endian word.
  return static_cast<HostAddress>(a) | (static_cast<HostAddress>(b) << 8) |
         (static_cast<HostAddress>(c) << 16) | (static_cast<HostAddress>(d) << 24);
}
inline constexpr HostAddress kAnyHost = 0;

// An Internet-family socket of `type` (2, datagram).  "Internet error %d in
// Socket_Create" with the system's error number and text.
Err Socket_Create(SocketHandle* socket_out, int type);
// One datagram to host and port, through the fault plan when one is set
// (net/transport/socket_faults.h).
Err Socket_SendTo(SocketHandle socket, const void* data, size_t length, HostAddress host, PortWord port);
// Sees every datagram Socket_SendTo sends, before the fault plan: a
// test's recorder of what crossed the network (one process, one watch;
// null: none).  Called from any sending thread.
using SentDatagramWatch = void (*)(const void* data, size_t length, HostAddress host, PortWord port);
void socket_set_send_watch(SentDatagramWatch watch);
// As Socket_SendTo, never through the fault plan: for datagrams a station
// sends to its own sockets, which never cross a network.
Err Socket_SendLocal(SocketHandle socket, const void* data, size_t length, HostAddress host, PortWord port);
// Receives one datagram (`peek`: leaves it queued) and its sender's host.
// Nothing queued: success with length 0.  A datagram larger than `size`:
// when peeking, success with length size + 1, so that the caller sees it is
// too large; otherwise it is gone and the error "message size" comes back.
Err Socket_RecvFromEx(SocketHandle socket, void* buffer, size_t size, HostAddress* sender_out,
                      size_t* length_out, bool peek);
Err Socket_RecvFrom(SocketHandle socket, void* buffer, size_t size, HostAddress* sender_out,
                    size_t* length_out);
// As Socket_RecvFromEx, also giving the sender's port word.
Err Socket_RecvFromPort(SocketHandle socket, void* buffer, size_t size, HostAddress* sender_out,
                        PortWord* port_out, size_t* length_out, bool peek);
// Binds to the port on `host` (kAnyHost: every address).
Err Socket_Bind(SocketHandle socket, PortWord port, HostAddress host = kAnyHost);
// Binds to a port of the system's choice on `host` and reads it back.
Err bindtoany(SocketHandle socket, PortWord* port_out, HostAddress host = kAnyHost);
Err Socket_SetNonBlocking(SocketHandle socket, bool on);
Err Socket_SetBroadcast(SocketHandle socket, bool on);
// The bound host and port word of a socket.
Err Socket_GetName(SocketHandle socket, HostAddress* host_out, PortWord* port_out);
// Closes the socket and sets the word to 0; a word of 0 is left alone.
Err Socket_Close(SocketHandle* socket);
// Waits up to `timeout_ms` (negative: without limit) for a datagram to be
// queued.  *ready_out false on time-out.  "Internet error %d in poll".
Err Socket_Wait(SocketHandle socket, int32_t timeout_ms, bool* ready_out);

// As Socket_Wait, also returning when `wake` (an event counter,
// Socket_MakeWake) is signalled; the signal is taken.  *ready_out says
// whether a datagram waits.
Err Socket_WaitOrWake(SocketHandle socket, int wake, int32_t timeout_ms, bool* ready_out);
// An event counter for Socket_WaitOrWake (-1 when none can be made), its
// signal from any thread, and its end.
int Socket_MakeWake();
void Socket_Wake(int wake);
void Socket_CloseWake(int* wake);

// This host's name, bounded and terminated.
Err Socket_HostName(char* buffer, size_t size);
// The first IPv4 address of this host's name, or 0.
HostAddress Socket_OwnAddress();
// The IPv4 address of a host name or dotted address; false when unknown.
bool Socket_Resolve(const char* name, HostAddress* host_out);
// "%d.%d.%d.%d" from the four bytes, lowest first (buffer of 16 bytes).
void Socket_DottedAddress(HostAddress host, char* buffer);

// Starts the socket layer once per process; later calls do nothing.
Err net_startup();

}  // namespace qb::net
