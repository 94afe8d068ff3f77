// The header items of the foreign formats, read through a window on the
// file (the read buffer): each item makes sure its bytes are there, so a
// file that ends inside an item gives the format's error.
//
//   number item      '@' then a 4-byte big-endian number (5 bytes)
//   counted string   a zero byte, a length byte n, then n characters, each
//                    32 or above, stored last character first
//   flag item        6 bytes, the first with bit 7 set
//   decimal line     up to 255 characters, none below 32, ended by CR; a
//                    number line holds only digits after leading spaces
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "transfer/byte_source.h"
#include "transfer/layer.h"

namespace qb::transfer {

class ReadBuffer {
 public:
  // Reads `source` from `start` through a window of `size` bytes; `bad`
  // is the format's error.
  ReadBuffer(ByteSource* source, uint64_t start, uint32_t size, Err (*bad)(int32_t), int32_t type);
  // Makes at least n unread bytes available unless the file ends first.
  Err need(uint32_t n);
  uint64_t offset() const { return file_ + pos_; }
  Err number_item(uint32_t* value);
  Err counted_string(std::string* text);
  Err flag_item();
  Err decimal_line(std::string* text);
  Err number_line(uint32_t* value);
  Err bad() const { return bad_(type_); }

 private:
  ByteSource* source_;
  std::vector<uint8_t> buffer_;
  uint64_t file_;  // offset of buffer_[0]
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  Err (*bad_)(int32_t);
  int32_t type_;
};

}  // namespace qb::transfer
