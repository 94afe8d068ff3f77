// Any bytes as the packets a request link reads: a server link reading
// calls and their argument groups, or a client link reading a reply with
// error groups, data blocks and texts.  Lengths that the peer gives are
// checked, repeats and stray types are skipped, and nothing is read
// outside a packet.  The input's first byte chooses the link's kind and
// level and whether packets are sealed with a good trailer; then each
// packet is a length byte, a type byte and its bytes.  A client link
// answers the merge's value questions (group 48) it meets with the answer
// the mode's bits 4-5 give and a long text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/services/upcalls.h"
#include "net/transport/link_packet.h"
#include "net/transport/request_link.h"

using namespace qb::net;

namespace {

constexpr int kMaxReads = 64;

void read_groups(ServerLink* link) {
  uint8_t words[8];
  std::vector<uint8_t> block;
  std::string text;
  for (int i = 0; i < kMaxReads && link->open(); ++i) {
    Err e;
    if (link->kind == kServerLink) {
      int request = 0;
      e = rpc_read_call(link, &request);
      if (!e) e = rpc_getargs(link, -1, words, sizeof words);
      if (!e && (request & 1)) e = rpc_get_block(link, &block, 1 << 16);
      if (!e && (request & 2)) {
        uint8_t none[1];
        e = rpc_getargs(link, kTagText, none, 0);
        if (!e) e = rpc_get_text(link, words[0] | (words[1] << 8), 4096, &text);
      }
    } else {
      e = rpc_getargs(link, 20, words, sizeof words);
      if (!e) e = rpc_get_block(link, &block, 1 << 16);
    }
    if (e.is_error() && e.number() == 165) return;  // the packets are used up
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    set_error_box_hook([](const std::string&) {});
    set_question_box_hook([](const std::string&, const std::vector<std::string>&) { return 0; });
    return true;
  }();
  (void)quiet;
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  static const uint32_t kLevels[4] = {110, 115, 116, 122};
  Transport station;  // not started: what the link sends goes nowhere
  StationAddress address{kAcceptedStationId, 574, 0x0100007F, 0, 0, 0x00010001, kLevels[(mode >> 1) & 3]};
  ServerLink* link = nullptr;
  if (rpc_link_create(station, address, (mode & 1) ? kClientLink : kServerLink, "fuzz", 1408, 1404, &link))
    return 0;
  const bool seal = mode & 8;
  size_t at = 1;
  // Counters of a link's packets start after the first incoming one.
  uint8_t counter = kFirstIncomingCounter;
  link->source = [&](uint8_t* buffer, size_t capacity, size_t* length, uint8_t* type) -> Err {
    if (at + 2 > size) return Transport::station_error(link->address, kStatusNoReply);
    size_t n = data[at++] * 8u;
    *type = data[at++];
    n = std::min({n, size - at, capacity - kPacketTrailerSize});
    std::copy(data + at, data + at + n, buffer);
    at += n;
    if (seal && link->sealed()) n = packet_seal(buffer, n, ++counter, link->scrambled(), true);
    *length = n;
    return {};
  };
  const MergeValueAnswerer answerer = [mode](const MergeValueGroup& question, std::string* text) -> uint32_t {
    *text = question.old_contents + std::string(300, 'x');
    return (mode >> 4) & 3u;
  };
  const MergeValueAnswerer* before = rpc_set_value_answerer(&answerer);
  read_groups(link);
  rpc_set_value_answerer(before);
  rpc_link_close(link);
  rpc_link_free(link);
  return 0;
}
