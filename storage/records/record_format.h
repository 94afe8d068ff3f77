// The byte format of a packed record, and a bounds-checked reader of it.
//
// A record is stored as one byte string: the values of its table's fields in
// chain order, each laid out by the field's type.  "Aligned" means that zero
// bytes are first added until the offset (from the start of the record) is
// a multiple of 4.  Words are little-endian unless said otherwise.
//
//   Text (1)      a length, then that many bytes, not aligned.  A length
//                 below 128 is one byte; 128 or more is four bytes,
//                 big-endian, with the top bit of the first byte set.
//   Boolean (2)   one byte, the value's code (0, 1, 2 null, 3 deleted)
//   Integer (3)   aligned, 4 bytes, signed
//   Real (4)      aligned, 8 bytes: the high-order 32-bit word of the IEEE
//                 double first, then the low-order word (1.0 is the words
//                 0x3FF00000, 0x00000000)
//   Graphic (5),  aligned, content kind (u32), length (u32), then the
//   File (6)      bytes, not padded
//   Date (7)      aligned, year word, then the packed month..second word
//   Formula (8)   nothing
//   Interval (9)  aligned, six i32: years, months, days, hours, minutes,
//                 seconds
//
// The key part is the leading run of fields that carry the key flag; the
// offset is aligned after it, and that offset is the key length (the whole
// length when every field is a key).  The whole record is aligned at the
// end, so its length is a multiple of 4.  Records of a view's table node
// carry one more aligned word after every field's value (its companion
// word).  The field-list form holds, for each field sent, an aligned i32
// position in the chain (rising) and then the value, and ends with an
// aligned negative i32.
//
// A field whose (aligned) offset lies at or beyond the end of the record is
// absent: the record was stored before the field was added to its table.
// Every other field must lie wholly inside the record; one that does not
// makes the record damaged.  Nothing here reads a byte outside the record.
#pragma once

#include <cstdint>

#include "fields/field_type.h"
#include "host/base/bytes.h"

inline constexpr uint32_t kPackedShortTextLimit = 128;  // lengths below it take one byte
inline constexpr uint32_t kPackedLongTextFlag = 0x80000000u;
inline constexpr uint32_t kPackedMaxLength = 0x7FFFFFFFu;

inline uint64_t packed_align(uint64_t offset) { return (offset + 3) & ~uint64_t{3}; }

// Bytes that a text length takes in front of the text: 1 or 4.
inline uint32_t packed_text_header_size(uint32_t length) { return length < kPackedShortTextLimit ? 1 : 4; }
// Writes a text length (1 or 4 bytes) and returns the bytes written.
uint32_t packed_put_text_length(uint8_t* out, uint32_t length);

// The 8 stored bytes of a double, high-order word first.
void packed_put_real(uint8_t* out, double value);
double packed_get_real(const uint8_t* in);

// Where one value lies in a packed record.
struct PackedSpan {
  uint32_t start = 0;   // first byte of the value, after any alignment
  uint32_t data = 0;    // first byte of the text bytes (Text, Graphic, File)
  uint32_t length = 0;  // number of text bytes (Text, Graphic, File)
  uint32_t end = 0;     // one past the value
};

enum class SpanStatus {
  kPresent,  // the value lies wholly inside the record
  kAbsent,   // the value starts at or beyond the end (an older record)
  kDamaged,  // the value starts inside the record but does not fit in it
  kBadType,  // the type cannot be stored
};

// A fixed-size value after alignment.
[[gnu::always_inline]] inline SpanStatus packed_fixed_span(uint32_t position, uint32_t end, uint32_t size, PackedSpan* span) {
  const uint64_t start = packed_align(position);
  if (start >= end) return SpanStatus::kAbsent;
  if (start + size > end) return SpanStatus::kDamaged;
  span->start = static_cast<uint32_t>(start);
  span->end = static_cast<uint32_t>(start + size);
  return SpanStatus::kPresent;
}

// Finds the value of a field of type `type` that follows `position` in the
// record of `end` bytes.  A Formula value is present and empty.  (Inline:
// every record read walks its fields through it.)
[[gnu::always_inline]] inline SpanStatus packed_field_span(FieldType type, const uint8_t* bytes, uint32_t position, uint32_t end,
                                    PackedSpan* span) {
  *span = PackedSpan{};
  switch (type) {
    case kTypeText: {
      if (position >= end) return SpanStatus::kAbsent;
      uint32_t length = bytes[position];
      uint32_t header = 1;
      if (length & 0x80) {
        if (end - position < 4) return SpanStatus::kDamaged;
        length = ((static_cast<uint32_t>(bytes[position]) << 24) |
                  (static_cast<uint32_t>(bytes[position + 1]) << 16) |
                  (static_cast<uint32_t>(bytes[position + 2]) << 8) | bytes[position + 3]) &
                 ~kPackedLongTextFlag;
        header = 4;
      }
      const uint64_t data = uint64_t{position} + header;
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
    case kTypeInteger: return packed_fixed_span(position, end, 4, span);
    case kTypeReal:
    case kTypeDate: return packed_fixed_span(position, end, 8, span);
    case kTypeInterval: return packed_fixed_span(position, end, 24, span);
    case kTypeGraphic:
    case kTypeFile: {
      SpanStatus status = packed_fixed_span(position, end, 8, span);
      if (status != SpanStatus::kPresent) return status;
      const uint32_t length = get_le32(bytes + span->start + 4);
      const uint64_t data = uint64_t{span->start} + 8;
      if (length > kPackedMaxLength || data + length > end) return SpanStatus::kDamaged;
      span->data = static_cast<uint32_t>(data);
      span->length = length;
      span->end = static_cast<uint32_t>(data + length);
      return SpanStatus::kPresent;
    }
    case kTypeFormula: span->start = span->end = position; return SpanStatus::kPresent;
    default: return SpanStatus::kBadType;
  }
}

// Reads an aligned 4-byte word after `position`; false when it is not wholly
// inside the record (then `*next_out` is `end`).
bool packed_get_word(const uint8_t* bytes, uint32_t position, uint32_t end, uint32_t* word_out,
                     uint32_t* next_out);

// True for the type codes whose values are stored (1 to 9).
inline bool packed_type_is_storable(FieldType type) { return type >= kTypeText && type <= kTypeInterval; }
