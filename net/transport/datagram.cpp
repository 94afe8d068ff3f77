/*
 * Adds and checks the four-byte trailer of a datagram, in the caller's buffer and without copying
 * the data.
 */
#include "net/transport/datagram.h"
#include "net/layer.h"

namespace qb::net {

uint8_t transport_checksum(const uint8_t* bytes, size_t length) {
  uint8_t sum = 0xAA;
  for (size_t i = 0; i < length; ++i) {
    sum = static_cast<uint8_t>((sum >> 1) | (sum << 7));
    sum ^= bytes[i];
  }
  return sum;
}

size_t datagram_seal(uint8_t* buffer, size_t data_length, uint8_t type, uint16_t sequence) {
  buffer[data_length] = type;
  buffer[data_length + 1] = static_cast<uint8_t>(sequence);
  buffer[data_length + 2] = static_cast<uint8_t>(sequence >> 8);
  // The sum also covers type and sequence, so it must be computed after they are written.
  buffer[data_length + 3] = transport_checksum(buffer, data_length + 3);
  return data_length + kTrailerSize;
}

bool datagram_open(const uint8_t* bytes, size_t length, DatagramTrailer* out) {
  // Needed before the next line, where length - 1 would wrap round for an empty datagram.
  if (length < kTrailerSize) return false;
  if (transport_checksum(bytes, length - 1) != bytes[length - 1]) return false;
  out->data_length = length - kTrailerSize;
  out->type = bytes[length - 4];
  out->sequence = static_cast<uint16_t>(bytes[length - 3] | (bytes[length - 2] << 8));
  return true;
}

}  // namespace qb::net
