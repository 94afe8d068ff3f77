/*
 * Seals and opens the packets of a request link and works out which type comes next and which
 * counters are new. Sealing scrambles first and adds the counter and checksum after, so opening
 * checks the bytes as they arrived before it unscrambles them. Both ends must use the same key and
 * the same scramble and trailer flags.
 */
#include "net/transport/link_packet.h"

#include <random>

#include "host/base/scramble.h"
#include "net/layer.h"

namespace qb::net {

static_assert(kFixedLinkKey.seed == kScrambleSeed);

uint32_t link_key_word_new() {
  // Per call, not per process: a key nobody can foretell from the last.
  std::random_device source;
  uint32_t word = 0;
  while (word == 0) word = source();
  return word;
}

uint8_t packet_checksum(const uint8_t* bytes, size_t length, uint8_t start) {
  uint8_t sum = start;
  for (size_t i = 0; i < length; ++i) {
    sum = static_cast<uint8_t>((sum << 1) | (sum >> 7));
    sum ^= bytes[i];
  }
  return sum;
}

uint8_t next_packet_type(uint8_t type, uint32_t level) {
  // Below level 116 type 11 gives 12 % 4 + 8 = 8; from 116 on it gives 9, so that 8 marks the
  // start of a message.
  if (level < kLevelTypeCycle) return static_cast<uint8_t>(((type + 1) % 4) + 8);
  return type >= 11 ? 9 : static_cast<uint8_t>(type + 1);
}

bool packet_counter_is_new(uint8_t counter, uint8_t last) {
  // The subtraction wraps: counter 2 after 250 is 8 ahead and new, an equal one is 0 ahead and a
  // copy. A last value of 128 accepts a first counter of 0, as 128 ahead.
  const uint8_t ahead = static_cast<uint8_t>(counter - last);
  return ahead >= 1 && ahead <= 128;
}

size_t packet_seal(uint8_t* buffer, size_t length, uint8_t counter, bool scramble, bool trailer, const LinkKey& key) {
  if (scramble) scramble_range_seeded(buffer, length, -1, key.seed);
  if (!trailer) return length;
  buffer[length] = counter;
  // The length + 1 takes the counter into the checksum.
  buffer[length + 1] = packet_checksum(buffer, length + 1, key.check);
  return length + kPacketTrailerSize;
}

bool packet_peek_counter(const uint8_t* buffer, size_t length, uint8_t* counter_out, const LinkKey& key) {
  if (length < kPacketTrailerSize) return false;
  if (packet_checksum(buffer, length - 1, key.check) != buffer[length - 1]) return false;
  *counter_out = buffer[length - 2];
  return true;
}

void packet_unscramble(uint8_t* buffer, size_t length, const LinkKey& key) {
  unscramble_range_seeded(buffer, length, -1, key.seed);
}

PacketCheck packet_open(uint8_t* buffer, size_t* length_inout, uint8_t* counter_out, bool scramble, bool trailer,
                        const LinkKey& key) {
  size_t length = *length_inout;
  if (trailer) {
    if (!packet_peek_counter(buffer, length, counter_out, key)) return PacketCheck::kDamaged;
    length -= kPacketTrailerSize;
  }
  if (scramble) packet_unscramble(buffer, length, key);
  *length_inout = length;
  return PacketCheck::kGood;
}

}  // namespace qb::net
