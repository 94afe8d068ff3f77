/*
 * Decodes header items from a window that slides forward over a ByteSource. The item methods get
 * their bytes through need, then check what arrived, since need also succeeds at the end of the
 * file with too few. The position passes an item only once it is accepted, though number_line has
 * consumed its line before it checks the digits.
 */
#include "transfer/foreign_items.h"

#include <cstring>
#include "transfer/layer.h"

namespace qb::transfer {

ReadBuffer::ReadBuffer(ByteSource* source, uint64_t start, uint32_t size, Err (*bad)(int32_t), int32_t type)
    : source_(source), buffer_(size), file_(start), bad_(bad), type_(type) {}

Err ReadBuffer::need(uint32_t n) {
  if (end_ - pos_ >= n || eof_) return Err();
  if (n > buffer_.size()) buffer_.resize(n);
  std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
  // Advances as pos_ returns to 0, so offset() is unchanged by a refill; pointers into the buffer
  // must be taken after need.
  file_ += pos_;
  end_ -= pos_;
  pos_ = 0;
  const auto asked = static_cast<uint32_t>(buffer_.size() - end_);
  uint32_t got = 0;
  QB_TRY(source_->read(buffer_.data() + end_, asked, file_ + end_, &got));
  end_ += got;
  if (got < asked) eof_ = true;
  return Err();
}

Err ReadBuffer::number_item(uint32_t* value) {
  QB_TRY(need(5));
  if (end_ - pos_ < 5 || buffer_[pos_] != '@') return bad();
  const uint8_t* p = buffer_.data() + pos_ + 1;
  *value = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  pos_ += 5;
  return Err();
}

Err ReadBuffer::counted_string(std::string* text) {
  QB_TRY(need(2));
  if (end_ - pos_ < 2 || buffer_[pos_] != 0) return bad();
  const uint32_t n = buffer_[pos_ + 1];
  QB_TRY(need(2 + n));
  if (end_ - pos_ < 2 + n) return bad();
  text->resize(n);
  const uint8_t* p = buffer_.data() + pos_ + 2;
  // Stored 00 03 'c' 'b' 'a' gives "abc": i = 0 writes index 2. Length 0 gives an empty text.
  for (uint32_t i = 0; i < n; ++i) {
    if (p[i] < 32) return bad();
    (*text)[n - 1 - i] = static_cast<char>(p[i]);
  }
  pos_ += 2 + n;
  return Err();
}

Err ReadBuffer::flag_item() {
  QB_TRY(need(6));
  if (end_ - pos_ < 6 || !(buffer_[pos_] & 0x80)) return bad();
  pos_ += 6;
  return Err();
}

Err ReadBuffer::decimal_line(std::string* text) {
  // Room for 255 characters and the CR; fewer bytes near the end of the file still serve if a CR
  // is among them.
  QB_TRY(need(256));
  text->clear();
  for (size_t i = 0; pos_ + i < end_ && i < 256; ++i) {
    const uint8_t c = buffer_[pos_ + i];
    if (c == '\r') {
      text->assign(reinterpret_cast<const char*>(buffer_.data() + pos_), i);
      pos_ += i + 1;
      return Err();
    }
    if (c < 32) return bad();
  }
  return bad();
}

Err ReadBuffer::number_line(uint32_t* value) {
  std::string line;
  QB_TRY(decimal_line(&line));
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i == line.size()) return bad();
  uint64_t v = 0;
  for (; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return bad();
    v = v * 10 + static_cast<uint64_t>(line[i] - '0');
    // Tested after each digit, so v never outgrows 64 bits: 2147483647 passes, 2147483648 is
    // refused.
    if (v > 0x7FFFFFFF) return bad();
  }
  *value = static_cast<uint32_t>(v);
  return Err();
}

}  // namespace qb::transfer
