// Any bytes as datagrams at a station's listening port, from one sender:
// connect requests, quit notices, station queries, acknowledgements and
// resend requests are taken apart without reading outside them, and a
// flood of connect requests takes no more than its bounded share of
// sockets.  The input is cut into datagrams by a length byte before each;
// a flag byte first says whether each is sent with a good trailer made for
// it, so that the fuzzer also reaches what lies behind the checksum.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/transport/datagram.h"
#include "net/server/event_log.h"
#include "net/transport/transport.h"

using namespace qb::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    event_log_set_sink([](int, const std::string&) {});
    return true;
  }();
  (void)quiet;
  if (size < 1) return 0;
  const bool seal = data[0] & 1;
  Transport station;  // not started: its answers go nowhere
  size_t at = 1;
  std::vector<uint8_t> datagram;
  while (at < size) {
    const size_t length = data[at++];
    const size_t n = length < size - at ? length : size - at;
    datagram.assign(data + at, data + at + n);
    at += n;
    if (seal && n >= 3) {
      // The first two bytes become the type and sequence number.
      const uint8_t type = datagram[0];
      const uint16_t sequence = static_cast<uint16_t>(datagram[1] | (datagram[2] << 8));
      datagram.erase(datagram.begin(), datagram.begin() + 3);
      const size_t body = datagram.size();
      datagram.resize(body + kTrailerSize);
      datagram_seal(datagram.data(), body, type, sequence);
    }
    station.dispatch_datagram(datagram.data(), datagram.size(), host_address(127, 0, 0, 1));
  }
  return 0;
}
