// The character set of an imported text file, decided once over its raw
// bytes: well-formed UTF-8 (a leading byte-order mark skipped) is read as
// UTF-8, anything else as Latin-1.  Inside, text is Latin-1: a character
// that Latin-1 lacks is read as "?", and an import counts how many.
#pragma once

#include <cstddef>
#include <cstdint>
#include "transfer/layer.h"

namespace qb::transfer {

// Tallies bytes, in pieces that never split a character (the delimited
// text formats split only at ASCII bytes).
class Utf8Tally {
 public:
  // `count` also counts the characters above U+00FF.
  void add(const uint8_t* bytes, size_t length, bool count);
  bool valid() const { return valid_; }
  uint64_t beyond_latin1() const { return beyond_; }

 private:
  bool valid_ = true;
  uint64_t beyond_ = 0;
};

inline constexpr uint8_t kUtf8Mark[3] = {0xEF, 0xBB, 0xBF};
inline bool starts_with_utf8_mark(const uint8_t* bytes, size_t length) {
  return length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

// Whether UTF-8 bytes hold a character that Latin-1 lacks.
bool utf8_beyond_latin1(const uint8_t* bytes, size_t length);

// Rewrites UTF-8 as Latin-1 in place ("?" for a character Latin-1 lacks or
// a malformed byte) and gives the new length; Latin-1 is never longer.
size_t utf8_to_latin1_in_place(uint8_t* bytes, size_t length);

}  // namespace qb::transfer
