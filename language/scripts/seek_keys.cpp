/*
 * Turns a list of key texts into one block of length-prefixed entries and back; a block that fails
 * partway yields an empty list, not the keys read so far.
 */
#include "language/scripts/seek_keys.h"

Err seek_keys_read(const uint8_t* data, size_t length, std::vector<std::string>* keys) {
  keys->clear();
  size_t at = 0;
  while (at < length) {
    uint64_t n = data[at];
    if (n < 0x80) {
      ++at;
    } else {
      if (length - at < 4) return err_make(0, "ErSeekKeys");
      n = (uint64_t{data[at]} & 0x7F) << 24 | uint64_t{data[at + 1]} << 16 | uint64_t{data[at + 2]} << 8 |
          uint64_t{data[at + 3]};
      at += 4;
    }
    // Compared with the bytes left, since at never exceeds length and the subtraction cannot wrap.
    if (n > length - at) {
      keys->clear();
      return err_make(0, "ErSeekKeys");
    }
    keys->emplace_back(reinterpret_cast<const char*>(data + at), static_cast<size_t>(n));
    at += static_cast<size_t>(n);
  }
  return Err();
}

void seek_keys_write(const std::vector<std::string>& keys, std::string* out) {
  out->clear();
  for (const std::string& k : keys) {
    const uint32_t n = static_cast<uint32_t>(k.size()) & 0x7FFFFFFF;
    if (n < 0x80) {
      out->push_back(static_cast<char>(n));
    } else {
      // A key of 300 bytes gets the length bytes 80 00 01 2C in hex.
      out->push_back(static_cast<char>(0x80 | (n >> 24)));
      out->push_back(static_cast<char>((n >> 16) & 0xFF));
      out->push_back(static_cast<char>((n >> 8) & 0xFF));
      out->push_back(static_cast<char>(n & 0xFF));
    }
    out->append(k, 0, n);
  }
}
