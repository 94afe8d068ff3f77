/*
 * Encodes and measures the values of a packed record. The put functions and packed_get_real check
 * no bounds: a text length needs up to 4 bytes of room and a real needs 8. packed_field_span and
 * packed_get_word do check against `end`, and report the position just past the value so that a
 * caller can step on from it. A value that would start at or after `end` is absent, while one that
 * starts before it but does not fit is damaged.
 */
#include "storage/record_format.h"

#include <cstring>

#include "host/bytes.h"

uint32_t packed_put_text_length(uint8_t* out, uint32_t length) {
  if (length < kPackedShortTextLimit) {
    out[0] = static_cast<uint8_t>(length);
    return 1;
  }
  // Big-endian, unlike every other word of the record, so that the first
  // byte alone tells the two forms apart.
  const uint32_t word = length | kPackedLongTextFlag;
  out[0] = static_cast<uint8_t>(word >> 24);
  out[1] = static_cast<uint8_t>(word >> 16);
  out[2] = static_cast<uint8_t>(word >> 8);
  out[3] = static_cast<uint8_t>(word);
  return 4;
}

void packed_put_real(uint8_t* out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // The high half goes first, each half little-endian: 1.0 is stored as 00 00 F0 3F 00 00 00 00.
  // packed_get_real must mirror this order.
  put_le32(out, static_cast<uint32_t>(bits >> 32));
  put_le32(out + 4, static_cast<uint32_t>(bits));
}

double packed_get_real(const uint8_t* in) {
  const uint64_t bits = (static_cast<uint64_t>(get_le32(in)) << 32) | get_le32(in + 4);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

namespace {

// A fixed-size value after alignment.
SpanStatus fixed_span(uint32_t position, uint32_t end, uint32_t size, PackedSpan* span) {
  // Sums are made in 64 bits so that a position near the 32-bit limit can't wrap and pass the
  // checks. With an aligned start of 16 and an end of 20, 4 bytes fit but 8 are damaged.
  const uint64_t start = packed_align(position);
  if (start >= end) return SpanStatus::kAbsent;
  if (start + size > end) return SpanStatus::kDamaged;
  span->start = static_cast<uint32_t>(start);
  span->end = static_cast<uint32_t>(start + size);
  return SpanStatus::kPresent;
}

}  // namespace

SpanStatus packed_field_span(FieldType type, const uint8_t* bytes, uint32_t position, uint32_t end,
                             PackedSpan* span) {
  *span = PackedSpan{};
  switch (type) {
    case kTypeText: {
      if (position >= end) return SpanStatus::kAbsent;
      uint32_t length = bytes[position];
      uint32_t header = 1;
      // The top bit of the first byte marks the four-byte form.
      if (length & 0x80) {
        if (end - position < 4) return SpanStatus::kDamaged;
        length = ((static_cast<uint32_t>(bytes[position]) << 24) |
                  (static_cast<uint32_t>(bytes[position + 1]) << 16) |
                  (static_cast<uint32_t>(bytes[position + 2]) << 8) | bytes[position + 3]) &
                 ~kPackedLongTextFlag;
        header = 4;
      }
      const uint64_t data = uint64_t{position} + header;
      // At position 10 a first byte of 5 puts the data at 11 and the end at 16, which is fine for
      // an `end` of 16 and damaged for 15.
      if (data + length > end) return SpanStatus::kDamaged;
      span->start = position;
      span->data = static_cast<uint32_t>(data);
      span->length = length;
      span->end = static_cast<uint32_t>(data + length);
      return SpanStatus::kPresent;
    }
    case kTypeBoolean:
      if (position >= end) return SpanStatus::kAbsent;
      span->start = position;
      span->end = position + 1;
      return SpanStatus::kPresent;
    case kTypeInteger: return fixed_span(position, end, 4, span);
    case kTypeReal:
    case kTypeDate: return fixed_span(position, end, 8, span);
    case kTypeInterval: return fixed_span(position, end, 24, span);
    case kTypeGraphic:
    case kTypeFile: {
      // The span first covers just the 8-byte header, which makes the length word at its offset 4
      // readable; the end then moves past the data.
      SpanStatus status = fixed_span(position, end, 8, span);
      if (status != SpanStatus::kPresent) return status;
      const uint32_t length = get_le32(bytes + span->start + 4);
      const uint64_t data = uint64_t{span->start} + 8;
      if (length > kPackedMaxLength || data + length > end) return SpanStatus::kDamaged;
      span->data = static_cast<uint32_t>(data);
      span->length = length;
      span->end = static_cast<uint32_t>(data + length);
      return SpanStatus::kPresent;
    }
    // A formula takes no bytes: its span is empty and counts as present even at `end`.
    case kTypeFormula: span->start = span->end = position; return SpanStatus::kPresent;
    default: return SpanStatus::kBadType;
  }
}

bool packed_get_word(const uint8_t* bytes, uint32_t position, uint32_t end, uint32_t* word_out,
                     uint32_t* next_out) {
  const uint64_t start = packed_align(position);
  // A word cut short is treated like a missing one: with a start of 8 and an `end` of 10,
  // `next_out` becomes 10 and `word_out` is left untouched.
  if (start + 4 > end) {
    *next_out = end;
    return false;
  }
  *word_out = get_le32(bytes + start);
  *next_out = static_cast<uint32_t>(start + 4);
  return true;
}
