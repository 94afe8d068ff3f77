/*
 * Wraps the system's IPv4 socket calls and reports failures as error blocks that carry a token,
 * the errno and its text. Both send calls meet in one helper, which shows network datagrams to the
 * watch and asks the fault plan before it sends; the receive calls all end in Socket_RecvFromPort.
 * A thread blocked in Socket_WaitOrWake can be woken by another through an event counter. Apart
 * from the watch pointer and a per-thread error text, no state is kept here.
 */
#include "net/transport/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "net/transport/socket_faults.h"
#include "net/layer.h"

namespace qb::net {

namespace {

// The text of an errno value, bounded (strerror's buffer is not ours).
const char* errno_text(int code) {
  thread_local char text[96];
  snprintf(text, sizeof text, "%s", strerror(code));
  return text;
}

Err socket_error(int code, const char* token) { return err_make(static_cast<uint32_t>(code), token, code, errno_text(code)); }

// The host bytes are taken out by shifts, lowest first, so the result does not depend on this
// machine's byte order: 0x0100000A becomes 0A 00 00 01, which is 10.0.0.1.
sockaddr_in make_address(HostAddress host, PortWord port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_word_to_udp(port));
  const uint8_t bytes[4] = {static_cast<uint8_t>(host), static_cast<uint8_t>(host >> 8),
                            static_cast<uint8_t>(host >> 16), static_cast<uint8_t>(host >> 24)};
  std::memcpy(&address.sin_addr.s_addr, bytes, 4);
  return address;
}

HostAddress address_host(const sockaddr_in& address) {
  uint8_t bytes[4];
  std::memcpy(bytes, &address.sin_addr.s_addr, 4);
  return host_address(bytes[0], bytes[1], bytes[2], bytes[3]);
}

std::atomic<SentDatagramWatch> g_send_watch{nullptr};

// A word of 0 (or less) names no socket.
Err no_socket() { return socket_error(EBADF, "ErSock2"); }

Err send_datagram(SocketHandle socket, const void* data, size_t length, HostAddress host, PortWord port,
                  bool faults) {
  if (socket <= 0) return no_socket();
  const sockaddr_in to = make_address(host, port);
  // Loaded once, so that the pointer tested is the pointer called even if another thread changes
  // it. The watch also sees datagrams that the plan then drops.
  if (SentDatagramWatch watch = g_send_watch.load(); watch && faults) watch(data, length, host, port);
  int code = 0;
  if (!faults && socket_faults_drop_local(socket)) return {};
  // True from the plan means the datagram is dealt with, even if dropped or held; sending it here
  // as well would undo that choice.
  if (!faults || !socket_faults_route(socket, data, length, &to, sizeof to, &code)) {
    if (sendto(socket, data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) code = errno;
  }
  // A full send queue loses the datagram as a network would; the sender's
  // resends cover it.
  if (code == 0 || code == EAGAIN || code == EWOULDBLOCK) return {};
  return socket_error(code, "ErSock2");
}

}  // namespace

Err Socket_Create(SocketHandle* socket_out, int type) {
  const int fd = socket(AF_INET, type == kSocketDatagram ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (fd < 0) return socket_error(errno, "ErSock1");
  // Keep handles clear of the standard streams, so that 0 means none.
  int handle = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // Saved before close, which may change errno. The first descriptor is closed in either case;
  // only the duplicate, numbered 3 or higher, is handed out.
  const int code = errno;
  close(fd);
  if (handle < 0) return socket_error(code, "ErSock1");
  if (handle > 0xFFFF) {  // the handle must fit the high half of a connection word
    close(handle);
    return socket_error(EMFILE, "ErSock1");
  }
  *socket_out = handle;
  return {};
}

void socket_set_send_watch(SentDatagramWatch watch) { g_send_watch.store(watch); }

Err Socket_SendTo(SocketHandle socket, const void* data, size_t length, HostAddress host, PortWord port) {
  return send_datagram(socket, data, length, host, port, true);
}

Err Socket_SendLocal(SocketHandle socket, const void* data, size_t length, HostAddress host, PortWord port) {
  return send_datagram(socket, data, length, host, port, false);
}

Err Socket_RecvFromPort(SocketHandle socket, void* buffer, size_t size, HostAddress* sender_out,
                        PortWord* port_out, size_t* length_out, bool peek) {
  sockaddr_in from{};
  socklen_t from_length = sizeof from;
  *length_out = 0;
  if (socket <= 0) return err_make(EBADF, "ErSock3", EBADF, socket, errno_text(EBADF));
  // MSG_TRUNC makes the answer the datagram's real length, so that one
  // larger than the buffer is seen as such.
  const ssize_t got = recvfrom(socket, buffer, size, (peek ? MSG_PEEK : 0) | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &from_length);
  if (got < 0) {
    const int code = errno;
    // An interrupted receive counts as nothing queued: success with length 0, and the caller may
    // simply try again.
    if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) return {};
    return err_make(static_cast<uint32_t>(code), "ErSock3", code, socket, errno_text(code));
  }
  if (sender_out) *sender_out = address_host(from);
  if (port_out) *port_out = port_word_from_udp(ntohs(from.sin_port));
  // With a 512-byte buffer and 600 bytes queued, a peek answers 513 and the datagram stays; a real
  // receive has already taken it off the queue, so it fails.
  if (static_cast<size_t>(got) > size) {
    if (peek) {
      *length_out = size + 1;
      return {};
    }
    return err_make(EMSGSIZE, "ErSock4", static_cast<int>(size));
  }
  *length_out = static_cast<size_t>(got);
  return {};
}

Err Socket_RecvFromEx(SocketHandle socket, void* buffer, size_t size, HostAddress* sender_out,
                      size_t* length_out, bool peek) {
  return Socket_RecvFromPort(socket, buffer, size, sender_out, nullptr, length_out, peek);
}

Err Socket_RecvFrom(SocketHandle socket, void* buffer, size_t size, HostAddress* sender_out,
                    size_t* length_out) {
  return Socket_RecvFromEx(socket, buffer, size, sender_out, length_out, false);
}

Err Socket_Bind(SocketHandle socket, PortWord port, HostAddress host) {
  const sockaddr_in address = make_address(host, port);
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
    return socket_error(errno, "ErSock5");
  return {};
}

Err bindtoany(SocketHandle socket, PortWord* port_out, HostAddress host) {
  const sockaddr_in address = make_address(host, 0);
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
    return socket_error(errno, "ErSock6");
  HostAddress bound;
  if (Socket_GetName(socket, &bound, port_out)) return socket_error(errno, "ErSock7");
  return {};
}

Err Socket_SetNonBlocking(SocketHandle socket, bool on) {
  // Read first so that the other status flags survive the change.
  const int flags = fcntl(socket, F_GETFL, 0);
  if (flags >= 0) fcntl(socket, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
  return {};
}

Err Socket_SetBroadcast(SocketHandle socket, bool on) {
  const int value = on ? 1 : 0;
  setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &value, sizeof value);
  return {};
}

Err Socket_GetName(SocketHandle socket, HostAddress* host_out, PortWord* port_out) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) < 0)
    return socket_error(errno, "ErSock7");
  if (host_out) *host_out = address_host(address);
  if (port_out) *port_out = port_word_from_udp(ntohs(address.sin_port));
  return {};
}

Err Socket_Close(SocketHandle* socket) {
  // The word is zeroed afterwards because the system reuses descriptor numbers: closing the old
  // number again could hit another open file.
  if (*socket > 0) close(*socket);
  *socket = 0;
  return {};
}

Err Socket_Wait(SocketHandle socket, int32_t timeout_ms, bool* ready_out) {
  pollfd entry{socket, POLLIN, 0};
  *ready_out = false;
  if (socket <= 0) return socket_error(EBADF, "ErSock8");
  for (;;) {
    const int rc = poll(&entry, 1, timeout_ms < 0 ? -1 : timeout_ms);
    if (rc < 0) {
      // A signal starts the wait again with the full timeout.
      if (errno == EINTR) continue;
      return socket_error(errno, "ErSock8");
    }
    *ready_out = rc > 0;
    return {};
  }
}

Err Socket_WaitOrWake(SocketHandle socket, int wake, int32_t timeout_ms, bool* ready_out) {
  // Socket_MakeWake answers -1 on failure; the caller then still gets a plain timed wait.
  if (wake < 0) return Socket_Wait(socket, timeout_ms, ready_out);
  pollfd entries[2] = {{socket, POLLIN, 0}, {wake, POLLIN, 0}};
  *ready_out = false;
  if (socket <= 0) return socket_error(EBADF, "ErSock8");
  for (;;) {
    const int rc = poll(entries, 2, timeout_ms < 0 ? -1 : timeout_ms);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return socket_error(errno, "ErSock8");
    }
    if (entries[1].revents & POLLIN) {
      // Reading takes the whole count and resets it to 0, so three signals given before the wait
      // end one wait, not three. Left unread, the counter would make the next poll return at once.
      uint64_t signals = 0;
      [[maybe_unused]] const ssize_t n = read(wake, &signals, sizeof signals);
    }
    *ready_out = (entries[0].revents & POLLIN) != 0;
    return {};
  }
}

// Non-blocking, so that neither the read in Socket_WaitOrWake nor the write in Socket_Wake can
// stall its thread.
int Socket_MakeWake() { return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

// The counter keeps the signal, so one given before the other thread starts waiting still ends
// that wait.
void Socket_Wake(int wake) {
  if (wake < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake, &one, sizeof one);
}

void Socket_CloseWake(int* wake) {
  if (*wake >= 0) close(*wake);
  *wake = -1;
}

Err Socket_HostName(char* buffer, size_t size) {
  if (size == 0) return {};
  // A failure gives an empty name, not an error. The last byte is set in any case, since
  // gethostname need not terminate a name it cuts short.
  if (gethostname(buffer, size) < 0) buffer[0] = '\0';
  buffer[size - 1] = '\0';
  return {};
}

bool Socket_Resolve(const char* name, HostAddress* host_out) {
  addrinfo hints{};
  // Only IPv4 results are asked for, which makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *host_out = address_host(*reinterpret_cast<const sockaddr_in*>(found->ai_addr));
  freeaddrinfo(found);
  return true;
}

HostAddress Socket_OwnAddress() {
  char name[64];
  if (Socket_HostName(name, sizeof name)) return 0;
  HostAddress host = 0;
  // The 0 for failure equals kAnyHost, so binding to it unchecked would bind to every address.
  return Socket_Resolve(name, &host) ? host : 0;
}

void Socket_DottedAddress(HostAddress host, char* buffer) {
  snprintf(buffer, 16, "%d.%d.%d.%d", static_cast<int>(host & 0xFF), static_cast<int>((host >> 8) & 0xFF),
           static_cast<int>((host >> 16) & 0xFF), static_cast<int>(host >> 24));
}

Err net_startup() {
  // POSIX sockets need no library start; only the flag of the protocol is
  // kept, so that a second call is known to do nothing.
  return {};
}

}  // namespace qb::net
