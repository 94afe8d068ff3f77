/*
 * Writes and reads the parts of a packed record that are not a plain little-endian store: the two
 * forms of text length, the real with its high word first, and the aligned word.
 */
#include "storage/records/record_format.h"

#include <cstring>

#include "host/base/bytes.h"

uint32_t packed_put_text_length(uint8_t* out, uint32_t length) {
  if (length < kPackedShortTextLimit) {
    out[0] = static_cast<uint8_t>(length);
    return 1;
  }
  // Big-endian, unlike every other word of the record, so that the first
  // byte alone tells the two forms apart.
  const uint32_t word = length | kPackedLongTextFlag;
  // A length of 200 becomes 0x800000C8 and is written as 80 00 00 C8; packed_field_span masks the
  // flag off again.
  out[0] = static_cast<uint8_t>(word >> 24);
  out[1] = static_cast<uint8_t>(word >> 16);
  out[2] = static_cast<uint8_t>(word >> 8);
  out[3] = static_cast<uint8_t>(word);
  return 4;
}

void packed_put_real(uint8_t* out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put_le32(out, static_cast<uint32_t>(bits >> 32));
  put_le32(out + 4, static_cast<uint32_t>(bits));
}

double packed_get_real(const uint8_t* in) {
  const uint64_t bits = (static_cast<uint64_t>(get_le32(in)) << 32) | get_le32(in + 4);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool packed_get_word(const uint8_t* bytes, uint32_t position, uint32_t end, uint32_t* word_out,
                     uint32_t* next_out) {
  const uint64_t start = packed_align(position);
  // The sum is 64 bits wide, so it cannot wrap. Position 5 aligns to 8 and needs an end of at
  // least 12.
  if (start + 4 > end) {
    *next_out = end;
    return false;
  }
  *word_out = get_le32(bytes + start);
  *next_out = static_cast<uint32_t>(start + 4);
  return true;
}
