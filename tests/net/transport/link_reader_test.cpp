// The request link's reader, fed packets directly: repeats by counter,
// damaged packets, stray types, peer lengths and turn tokens.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "net/transport/request_link.h"

namespace QB_FILE_NS {

struct Packet {
  uint8_t type;
  std::vector<uint8_t> data;
  uint8_t counter;
  bool damage = false;
};

// A server or client link whose packets come from a list, sealed as a
// level-122 peer seals them.
struct FedLink {
  Transport station;  // not started: nothing the link sends goes anywhere
  ServerLink* link = nullptr;
  std::deque<Packet> packets;
  explicit FedLink(int kind) {
    StationAddress a{kAcceptedStationId, 574, host_address(127, 0, 0, 1), 0, 0, 0x00010001, kProtocolLevel};
    EXPECT_FALSE(rpc_link_create(station, a, kind, "fed", 1408, 1404, &link));
    link->source = [this](uint8_t* buffer, size_t, size_t* length, uint8_t* type) -> Err {
      if (packets.empty()) return Transport::station_error(link->address, kStatusNoReply);
      Packet p = packets.front();
      packets.pop_front();
      std::copy(p.data.begin(), p.data.end(), buffer);
      *length = packet_seal(buffer, p.data.size(), p.counter, link->scrambled(), true);
      if (p.damage) buffer[0] ^= 1;
      *type = p.type;
      return {};
    };
  }
  ~FedLink() {
    rpc_link_close(link);
    rpc_link_free(link);
  }
};

std::vector<uint8_t> call_bytes(uint8_t request, uint32_t word) {
  std::vector<uint8_t> b(5);
  b[0] = request;
  put_le32(&b[1], word);
  return b;
}

TEST(LinkReader, PacketsNotAheadOfTheLastAreSkippedWhateverTheirType) {
  FedLink f(kServerLink);
  f.packets = {{8, call_bytes(30, 111), 0},
               {8, call_bytes(31, 222), 0},     // the same counter again
               {8, call_bytes(32, 333), 200},   // far behind: a late copy
               {8, call_bytes(33, 444), 1}};
  int request = 0;
  uint8_t word[4];
  ASSERT_FALSE(rpc_read_call(f.link, &request));
  ASSERT_FALSE(rpc_getargs(f.link, -1, word, 4));
  EXPECT_EQ(request, 30);
  ASSERT_FALSE(rpc_read_call(f.link, &request));
  ASSERT_FALSE(rpc_getargs(f.link, -1, word, 4));
  EXPECT_EQ(request, 33);
  EXPECT_EQ(get_le32(word), 444u);
}

TEST(LinkReader, DamagedAndMissingPacketsAreProtocolErrors) {
  FedLink f(kServerLink);
  f.packets = {{8, call_bytes(30, 1), 0, true}};
  int request = 0;
  Err e = rpc_read_call(f.link, &request);
  EXPECT_EQ(e.number(), 1u);
  EXPECT_STREQ(e.text(), "Network packet corrupt");

  // A call whose second packet is of the wrong type.
  std::vector<uint8_t> big(1402, 7);
  big[0] = 30;
  // (The damaged packet was not taken: the next counter is still the first.)
  f.packets = {{8, big, 0}, {10, {1, 2, 3}, 1}};
  ASSERT_FALSE(rpc_read_call(f.link, &request));
  std::vector<uint8_t> args(1405);
  e = rpc_getargs(f.link, -1, args.data(), args.size());
  EXPECT_EQ(e.number(), 1u);
  EXPECT_STREQ(e.text(), "Network packet(s) missing (expected flag 9 but received 10)");
}

TEST(LinkReader, ANewFirstPacketMidCallIsKeptForTheNextCall) {
  FedLink f(kServerLink);
  std::vector<uint8_t> big(1402, 7);
  big[0] = 30;
  f.packets = {{8, big, 0}, {8, call_bytes(31, 99), 1}};
  int request = 0;
  ASSERT_FALSE(rpc_read_call(f.link, &request));
  std::vector<uint8_t> args(1405);
  Err e = rpc_getargs(f.link, -1, args.data(), args.size());
  EXPECT_EQ(e.number(), 3u);  // the client began again
  ASSERT_FALSE(rpc_read_call(f.link, &request));
  uint8_t word[4];
  ASSERT_FALSE(rpc_getargs(f.link, -1, word, 4));
  EXPECT_EQ(request, 31);
  EXPECT_EQ(get_le32(word), 99u);
}

TEST(LinkReader, PeerLengthsAreChecked) {
  FedLink f(kClientLink);
  // An error group whose text length is larger than any error text.
  std::vector<uint8_t> reply = {kTagError, 0, 0, 0, 0, 0, 0, 0, 0, kTagText};
  put_le32(&reply[1], 5);
  put_le32(&reply[5], 100000);
  f.packets = {{8, reply, 0}};
  Err e = rpc_getargs(f.link, 20, nullptr, 0);
  EXPECT_EQ(e.number(), 1u);
  EXPECT_STREQ(e.text(), "Network packet size 100000 out of range");

  // A data block longer than the reader takes.
  std::vector<uint8_t> block = {kTagDataBlock, 0, 0, 0, 0};
  put_le32(&block[1], 0x80000000u | 70000);
  f.packets = {{8, block, 1}};
  std::vector<uint8_t> out;
  e = rpc_get_block(f.link, &out, 65536);
  EXPECT_EQ(e.number(), 1u);
  EXPECT_TRUE(out.empty());

  // Capacities of a link outside 64..1408.
  ServerLink* bad = nullptr;
  for (uint32_t size : {0u, 63u, 1409u, 0xFFFFFFFFu}) {
    e = rpc_link_create(f.station, f.link->address, kClientLink, "", size, 1404, &bad);
    EXPECT_EQ(e.number(), 1u) << size;
    EXPECT_EQ(bad, nullptr);
  }
}

TEST(LinkReader, RepliesOfAPeerErrorAndOfADecline) {
  FedLink f(kClientLink);
  std::vector<uint8_t> reply = {kTagError, 0, 0, 0, 0, 0, 0, 0, 0, kTagText, 'N', 'o'};
  put_le32(&reply[1], 123);
  put_le32(&reply[5], 2);
  std::vector<uint8_t> decline = {kTagError, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, kTagText};
  f.packets = {{8, reply, 0}, {8, decline, 1}};
  Err e = rpc_getargs(f.link, 20, nullptr, 0);
  EXPECT_EQ(e.number(), 123u);
  EXPECT_STREQ(e.text(), "\x01No");
  f.link->read_position = f.link->received_length = 0;
  f.link->expected_type = 8;
  e = rpc_getargs(f.link, 20, nullptr, 0);
  EXPECT_EQ(e.status_code(), 1);
}

TEST(LinkReader, TurnTokensTimeOutAndEndWithTheLink) {
  FedLink f(kServerLink);
  Err e = rpc_wait(f.link, 41, false, 30);
  EXPECT_EQ(e.number(), 1u);
  EXPECT_STREQ(e.text(), "No reply from 127.0.0.1");
  EXPECT_EQ(f.link->wait_token, -1);
  address_close(f.link->address);
  e = rpc_wait(f.link, 42, false, 1000);
  EXPECT_EQ(e.number(), 3u);
  EXPECT_STREQ(e.text(), "127.0.0.1 replaced while waiting for code 42");
}

}  // namespace

namespace QB_FILE_NS {

TEST(LinkReader, BrokenLinkErrorsAreNeverSentToThePeer) {
  FedLink f(kServerLink);
  for (uint32_t number : {3u, 165u}) {
    Err e = rpc_reply(f.link, 30, Err::block(number, "broken"));
    EXPECT_EQ(e.number(), number);  // returned as it was: nothing was tried
    EXPECT_EQ(f.link->send_fill, 0u);
  }
  // Another error is sent (here it fails: the station has no sockets).
  Err e = rpc_reply(f.link, 30, Err::block(77, "Table locked"));
  EXPECT_NE(e.number(), 77u);
}

}  // namespace
