// Packets of the request link: their types, counter, checksum and
// scrambling.
//
// A packet is the data of a transport datagram of type 8 to 11 (or 12,
// progress).  On links whose peer speaks protocol level 115 or more, two
// bytes close every packet: the sender's packet counter (counting up from
// 0, modulo 256) and a checksum of all bytes before it, started at 0 with
// the 8-bit value rotated left by one bit before each byte is XORed in
// ("abc" gives 0x22).  On an established link the packet's own bytes are
// scrambled (host/base/scramble.h, scramble_range from the seed 55665 with every
// byte transformed) before the two trailer bytes are added; the receiver checks and strips
// the trailer, then unscrambles.  Connect packets (type 3) are never
// scrambled.
//
// Packet types of one message: it starts with 8; below level 116 they go
// 8, 9, 10, 11, 8, ...; from 116 on 8, 9, 10, 11, 9, 10, 11, ...
//
// A link's key: chosen afresh by the server for every connect of a station
// that asks for one, and sent in its connect reply (net/transport/transport.h).  The
// packets of the link are scrambled from the key's seed instead of 55665
// and their checksums start at its check byte instead of 0, so that
// packets recorded on one link are damaged packets on every later link:
// traffic sent again once its link has ended never runs again.  The
// default key is the fixed one every link of an earlier build uses.
#include "net/layer.h"

namespace qb::net {

struct LinkKey {
  uint16_t seed;
  uint8_t check;
};
inline constexpr LinkKey kFixedLinkKey{55665, 0};
// The key a connect reply's word names.
constexpr LinkKey link_key_from_word(uint32_t word) {
  return {static_cast<uint16_t>(word & 0xFFFF), static_cast<uint8_t>(word >> 16)};
}
// A fresh key word, never 0.
uint32_t link_key_word_new();

// A packet whose counter is not 1 to 128 ahead of the last one taken
// (modulo 256) is a copy of one already had, whatever its type.
#pragma once

}  // namespace qb::net
#include <cstddef>
namespace qb::net {
}  // namespace qb::net
#include <cstdint>
namespace qb::net {

inline constexpr uint32_t kLevelPacketTrailer = 115;
inline constexpr uint32_t kLevelTypeCycle = 116;
inline constexpr size_t kPacketTrailerSize = 2;
inline constexpr uint8_t kFirstIncomingCounter = 128;

uint8_t packet_checksum(const uint8_t* bytes, size_t length, uint8_t start = 0);

uint8_t next_packet_type(uint8_t type, uint32_t level);

// Whether `counter` is 1 to 128 ahead of `last`, modulo 256.
bool packet_counter_is_new(uint8_t counter, uint8_t last);

// Scrambles `length` bytes when `scramble` and adds the trailer with
// `counter` when `trailer`; `buffer` has room for 2 more bytes.  Returns the
// packet's length.
size_t packet_seal(uint8_t* buffer, size_t length, uint8_t counter, bool scramble, bool trailer,
                   const LinkKey& key = kFixedLinkKey);

enum class PacketCheck { kGood, kDamaged };
// Checks and strips the trailer (when `trailer`) into *counter_out and
// *length_inout; then unscrambles when `scramble`.  kDamaged (nothing
// changed) when the packet is too short or its checksum is wrong.
PacketCheck packet_open(uint8_t* buffer, size_t* length_inout, uint8_t* counter_out, bool scramble, bool trailer,
                        const LinkKey& key = kFixedLinkKey);

// Reads the counter of a sealed packet without changing it; false when it
// is damaged.
bool packet_peek_counter(const uint8_t* buffer, size_t length, uint8_t* counter_out,
                         const LinkKey& key = kFixedLinkKey);
// Unscrambles a packet's own bytes (its trailer already stripped).
void packet_unscramble(uint8_t* buffer, size_t length, const LinkKey& key);

}  // namespace qb::net
