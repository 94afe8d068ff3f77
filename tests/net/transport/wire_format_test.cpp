// The bytes on the wire: datagram trailer, packet trailer, packet types,
// connect requests and the sequence counter.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/base/bytes.h"
#include "net/transport/datagram.h"
#include "net/transport/link_packet.h"
#include "net/transport/transport.h"

#include "host/base/scramble.h"

namespace QB_FILE_NS {

// Pins the bytes that two stations must agree on, so a change that fails here would break talk
// with stations already running. Two layers are covered: the datagram with its 4-byte trailer, and
// the packet with its 2-byte trailer and scrambling. Sealing and opening are checked against each
// other and, where possible, against fixed values. The connect request and the sequence counter
// follow; nothing is sent on a socket.
const uint8_t kAbc[3] = {'a', 'b', 'c'};

// The sum starts at 0xAA; for each byte it turns right by one bit and is XORed with the byte. For
// abc it goes 0xAA, 0x34, 0x78, 0x5F, and with no bytes the start value is left.
TEST(DatagramTrailer, ChecksumVectors) {
  EXPECT_EQ(transport_checksum(kAbc, 3), 0x5F);
  EXPECT_EQ(transport_checksum(nullptr, 0), 0xAA);
}

// With no data the datagram is just the trailer: type, sequence with its low byte first, then the
// checksum over those three bytes. From 0xAA the sum goes 0xAA, 0x54, 0x2A.
TEST(DatagramTrailer, AcknowledgementOfSequenceOne) {
  uint8_t ack[4];
  ASSERT_EQ(datagram_seal(ack, 0, kTypeAck, 1), 4u);
  EXPECT_EQ(std::vector<uint8_t>(ack, ack + 4), (std::vector<uint8_t>{0xFF, 0x01, 0x00, 0x2A}));
}

TEST(DatagramTrailer, OpensWhatWasSealedAndRefusesDamage) {
  uint8_t bytes[16] = {1, 2, 3, 4, 5};
  const size_t length = datagram_seal(bytes, 5, 9, 0xBEEF);
  DatagramTrailer t;
  ASSERT_TRUE(datagram_open(bytes, length, &t));
  EXPECT_EQ(t.data_length, 5u);
  EXPECT_EQ(t.type, 9);
  EXPECT_EQ(t.sequence, 0xBEEF);
  // The loop covers the 5 data bytes and the 4 of the trailer. Turning and XORing never cancel a
  // single changed bit, so the sum must come out different.
  for (size_t i = 0; i < length; ++i) {  // any one byte changed is seen
    uint8_t copy[16];
    std::memcpy(copy, bytes, length);
    copy[i] ^= 0x10;
    EXPECT_FALSE(datagram_open(copy, length, &t)) << "byte " << i;
  }
  EXPECT_FALSE(datagram_open(bytes, 3, &t));  // shorter than a trailer
}

// Unlike the datagram sum, this one starts at 0 and turns left before each XOR: abc gives 0x61,
// 0xA0, 0x22.
TEST(PacketTrailer, ChecksumRotatesLeftFromZero) {
  EXPECT_EQ(packet_checksum(kAbc, 3), 0x22);
  EXPECT_EQ(packet_checksum(nullptr, 0), 0);
}

// Up to level 115 the cycle returns to 8; from 116 on, 8 is used for the first packet alone and 11
// is followed by 9. The boundary pair 115 and 116 is what fixes the change.
TEST(PacketTypes, CycleByLevel) {
  auto cycle = [](uint32_t level) {
    std::vector<int> types{8};
    for (int i = 0; i < 6; ++i) types.push_back(next_packet_type(static_cast<uint8_t>(types.back()), level));
    return types;
  };
  EXPECT_EQ(cycle(115), (std::vector<int>{8, 9, 10, 11, 8, 9, 10}));
  EXPECT_EQ(cycle(116), (std::vector<int>{8, 9, 10, 11, 9, 10, 11}));
  EXPECT_EQ(cycle(122), cycle(116));
}

// The distance is counter minus last, modulo 256. 0 after 128 is 128 ahead and new; 129 after 0 is
// one too many and counts as old. A distance of 0 is a repeat.
TEST(PacketCounter, NewOnlyWhenOneTo128Ahead) {
  struct Case { uint8_t counter, last; bool fresh; };
  const Case cases[] = {
      {0, 128, true},   {129, 128, true}, {128, 128, false}, {127, 128, false},
      {0, 255, true},   {255, 0, false},  {127, 255, true},  {128, 255, false},
      {1, 0, true},     {128, 0, true},   {129, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(packet_counter_is_new(c.counter, c.last), c.fresh) << int(c.counter) << " after " << int(c.last);
}

TEST(PacketSeal, ScrambledFromBothEndsThenSealed) {
  const std::vector<uint8_t> plain = {10, 20, 30, 40, 50};
  std::vector<uint8_t> packet = plain;
  // Sealing works in place, so the buffer needs two more bytes for the counter and the checksum.
  packet.resize(plain.size() + 2);
  const size_t length = packet_seal(packet.data(), plain.size(), 7, true, true);
  ASSERT_EQ(length, plain.size() + 2);
  EXPECT_EQ(packet[2], 30);  // the middle byte of an odd length stays
  EXPECT_NE(packet[0], 10);
  EXPECT_EQ(packet[5], 7);
  // The checksum covers the scrambled bytes and the counter, so damage can be found before
  // anything is unscrambled.
  EXPECT_EQ(packet[6], packet_checksum(packet.data(), 6));

  size_t n = length;
  uint8_t counter = 0;
  ASSERT_EQ(packet_open(packet.data(), &n, &counter, true, true), PacketCheck::kGood);
  EXPECT_EQ(counter, 7);
  EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + n), plain);

  packet[1] ^= 1;
  // Opening wrote the plain length into n, so the sealed length has to be put back before each
  // further try.
  n = length;
  EXPECT_EQ(packet_open(packet.data(), &n, &counter, true, true), PacketCheck::kDamaged);
  n = 1;
  EXPECT_EQ(packet_open(packet.data(), &n, &counter, false, true), PacketCheck::kDamaged);
}

// A packet sealed with one link's key opens only with that key: under the
// key of any other link its checksum fails (the checksum starts at the
// key's check byte), so recorded packets never run on a later link.
TEST(PacketSeal, APacketOpensOnlyWithTheKeyOfItsLink) {
  const std::vector<uint8_t> plain = {33, 1, 0, 0, 0, 2, 0, 0, 0};
  const LinkKey keys[] = {kFixedLinkKey, link_key_from_word(0x00A1B2C3), link_key_from_word(0x00A2B2C3),
                          link_key_from_word(0x00A1B2C4)};
  for (const LinkKey& sealed_with : keys) {
    std::vector<uint8_t> sealed = plain;
    sealed.resize(plain.size() + 2);
    const size_t length = packet_seal(sealed.data(), plain.size(), 1, true, true, sealed_with);
    for (const LinkKey& opened_with : keys) {
      // A fresh copy for each key, because opening unscrambles in place.
      std::vector<uint8_t> packet = sealed;
      size_t n = length;
      uint8_t counter = 0;
      const bool same = sealed_with.seed == opened_with.seed && sealed_with.check == opened_with.check;
      const PacketCheck check = packet_open(packet.data(), &n, &counter, true, true, opened_with);
      if (same) {
        ASSERT_EQ(check, PacketCheck::kGood);
        EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + n), plain);
      } else if (sealed_with.check != opened_with.check) {
        // Two sums over the same bytes from different start values can never meet, so a different
        // check byte is certain to be noticed.
        EXPECT_EQ(check, PacketCheck::kDamaged);
      } else {
        // Same check byte, another seed: the bytes come out as others.
        EXPECT_NE(std::vector<uint8_t>(packet.begin(), packet.begin() + n), plain);
      }
    }
  }
  // Keys are fresh for every connect.
  EXPECT_NE(link_key_word_new(), link_key_word_new());
}

// A number is handed out first and the counter moved on afterwards. After 65535 the 16-bit counter
// would wrap to 0, which is skipped, so 1 follows.
TEST(SequenceCounter, StartsAt65520AndNeverIssuesZero) {
  Transport t;
  EXPECT_EQ(t.next_sequence(), 65520);
  t.set_next_sequence(65535);
  EXPECT_EQ(t.next_sequence(), 65535);
  EXPECT_EQ(t.next_sequence(), 1);
}

// Lays out six little-endian words: the datagram size at 8, the data size at 12, the stamp at 16
// and the port at 20. A length of 20 cuts the port off.
std::vector<uint8_t> request_bytes(uint32_t datagram, uint32_t data, size_t length, uint32_t port = 0) {
  std::vector<uint8_t> b(24, 0);
  put_le32(&b[0], 122);
  put_le32(&b[4], 0x00070102);
  put_le32(&b[8], datagram);
  put_le32(&b[12], data);
  put_le32(&b[16], 0x12345678);
  put_le32(&b[20], port);
  b.resize(length);
  return b;
}

// A datagram size that is too large is lowered to 1408, not refused, while one that is too small
// is an error. Without the port word the listening port falls back to 574. Only lengths of 20 and
// 24 are taken; 16, 21 and 28 fail.
TEST(ConnectRequest, SizesAreCheckedAndCutToTheLargest) {
  ConnectRequest r;
  auto b = request_bytes(65536, 1404, 20);
  ASSERT_FALSE(connect_request_read(b.data(), b.size(), &r));
  EXPECT_EQ(r.datagram_size, 1408u);
  EXPECT_EQ(r.data_size, 1404u);
  EXPECT_FALSE(r.has_port);
  EXPECT_EQ(r.listen_port, 574u);
  EXPECT_EQ(r.stamp, 0x12345678u);

  b = request_bytes(1408, 1404, 24, 0x1234);
  ASSERT_FALSE(connect_request_read(b.data(), b.size(), &r));
  EXPECT_TRUE(r.has_port);
  EXPECT_EQ(r.listen_port, 0x1234u);

  struct Bad { uint32_t datagram, data; size_t length; };
  for (const Bad& bad : {Bad{63, 1404, 20}, Bad{1408, 0, 20}, Bad{1408, 1404, 16}, Bad{1408, 1404, 28},
                         Bad{0xFFFFFFFF, 1404, 21}}) {
    b = request_bytes(bad.datagram, bad.data, std::min<size_t>(bad.length, 24));
    b.resize(bad.length);
    Err e = connect_request_read(b.data(), b.size(), &r);
    ASSERT_TRUE(e.is_error()) << bad.datagram << " " << bad.data << " " << bad.length;
    EXPECT_EQ(e.number(), 1u);
  }
}

TEST(ConnectRequest, WritesTwentyOrTwentyFourBytes) {
  ConnectRequest r;
  r.level = 122;
  r.datagram_size = 1408;
  r.data_size = 1404;
  uint8_t out[24];
  EXPECT_EQ(connect_request_write(r, out), 20u);
  r.has_port = true;
  r.listen_port = 0x4455;
  EXPECT_EQ(connect_request_write(r, out), 24u);
  // The port goes at offset 20, where the reader expects it.
  EXPECT_EQ(get_le32(out + 20), 0x4455u);
}

}  // namespace


namespace QB_FILE_NS {

// The seed switch is global and meant for other data; a packet sealed while it is on must still
// match one sealed while it is off, or the two ends could disagree. It is switched back before the
// checks.
TEST(PacketSeal, ScramblesFromTheFirstSeedWhateverTheFileFlag) {
  std::vector<uint8_t> a = {1, 2, 3, 4, 0, 0}, b = a;
  packet_seal(a.data(), 4, 0, true, true);
  scramble_use_second_seed(true);
  packet_seal(b.data(), 4, 0, true, true);
  scramble_use_second_seed(false);
  EXPECT_EQ(a, b);
  // The first cipher byte is the plain one under the seed's high byte.
  EXPECT_EQ(a[0], 1 ^ (kScrambleSeed >> 8));
}

}  // namespace
