// Explicit little-endian reads and writes of stored and sent formats.
//
// Everything that is stored in a file or sent over the network is laid out
// byte by byte through these helpers, never by casting a struct over the
// bytes, so that the layout is exact whatever the compiler does.
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t get_le16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t get_le32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

inline int32_t get_le32s(const void* p) { return static_cast<int32_t>(get_le32(p)); }

inline uint64_t get_le64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint64_t>(get_le32(b)) | (static_cast<uint64_t>(get_le32(b + 4)) << 32);
}

inline void put_le16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}

inline void put_le32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}

inline void put_le64(void* p, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  put_le32(b, static_cast<uint32_t>(v));
  put_le32(b + 4, static_cast<uint32_t>(v >> 32));
}

// A double as stored: the IEEE 754 bits in little-endian order.
inline double get_le_double(const void* p) {
  uint64_t bits = get_le64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline void put_le_double(void* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  put_le64(p, bits);
}
