// The datagram trailer of the transport.
//
// Wire format of one datagram: data bytes 0..n-1 (n may be 0), then
//   n    type
//   n+1  sequence number, low byte
//   n+2  sequence number, high byte
//   n+3  checksum of bytes 0..n+2
// The checksum starts at 0xAA; for each byte in turn the 8-bit value is
// rotated right by one bit and the byte XORed in ("abc" gives 0x5F, no
// bytes give 0xAA).  A datagram shorter than 4 bytes or whose last byte is
// not the checksum of the bytes before it is damaged and is dropped.
// Sequence number 0 asks for no acknowledgement.
#pragma once

#include <cstddef>
#include <cstdint>
#include "net/layer.h"

namespace qb::net {

inline constexpr size_t kTrailerSize = 4;

// Datagram types.
enum DatagramType : uint8_t {
  kTypeConnect = 3,
  kTypeNotice = 4,
  kTypeFirstPacket = 8,
  kTypeProgress = 12,
  kTypeEscape = 13,
  kTypeShareQuery = 248,  // which databases a station serves (net/sharing/share_listing.h)
  kTypeStationQuits = 249,
  kTypeStationQuery = 250,
  kTypeResendNow = 251,
  kTypeSlowDown = 252,
  kTypeAck = 255,
};

uint8_t transport_checksum(const uint8_t* bytes, size_t length);

// Writes the trailer after `data_length` bytes of `buffer` (which has room
// for 4 more) and returns the datagram's whole length.
size_t datagram_seal(uint8_t* buffer, size_t data_length, uint8_t type, uint16_t sequence);

struct DatagramTrailer {
  size_t data_length = 0;
  uint8_t type = 0;
  uint16_t sequence = 0;
};

// Reads the trailer of a received datagram; false when it is damaged.
bool datagram_open(const uint8_t* bytes, size_t length, DatagramTrailer* out);

}  // namespace qb::net
