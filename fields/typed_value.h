// Typed values: the one record that holds every field value, expression
// operand and record-buffer slot.
//
// A `TypedValue` is 24 bytes whose meaning depends on a `FieldType` that the
// holder keeps beside it; the value does not know its own type.  Forms:
//
//   Text, Graphic, File   `text`: a run of bytes inside an anchored block
//   Boolean, Integer      `word`: signed 32 bits
//   Real                  `real`: an IEEE double
//   Date                  `date`: year, and month/day/hour/minute/second packed
//   Interval              `interval`: six signed components
//   Database .. Field     `object`: a script object
//
// Layout of the text form (24 bytes on a 64-bit host):
//   bytes 0-7    the anchor slot: the value's own anchor when it owns its
//                bytes, else the address of the anchor it borrows from
//   bytes 8-11   offset of the bytes within the block
//   bytes 12-15  length (0 is the null of every text-form type)
//   bytes 16-19  content type (kContentText, kContentDraw, metafile codes)
//   bytes 20-23  1 when the value borrows, 0 when it owns
// The owning state needs no pointer to itself, so `anchor_ref()` is worked
// out from the flag; the all-zero value is an owned empty text.
//
// Ownership: a text-form value owns at most one block, through its own
// anchor.  Whoever holds the value frees it with value_free_text() before
// overwriting or dropping it; nothing frees it on destruction, because the
// value cannot know its type.  Others may borrow the bytes of an owning
// value, so a value never moves and is never copied by C++: copy and move
// are deleted, and copies go through value_copy() / value_copy_text()
// (owned copy) or value_borrow() (a borrow).  Hold values in fixed arrays,
// never in containers that relocate their elements.
//
// Owned text is always followed by a NUL inside its block (not counted in
// `length`).
#pragma once

#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "fields/field_type.h"
#include "host/base/error.h"
#include "host/base/flex.h"

// Content types of text-form values.
enum : uint32_t {
  kContentText = 0xFFF,         // plain text; also File values
  kContentDraw = 0xAFF,         // a Draw file
  kContentWmf1 = 0x01666D77,    // Windows metafiles ("wmf" with a top byte 1 or 3)
  kContentWmf3 = 0x03666D77,
  kContentEmf = 0x01666D65,     // an enhanced metafile ("emf")
};

class TextValue {
  // Declared first so that the slot takes bytes 0-7.
  union Slot {
    FlexAnchor own;
    FlexAnchor* foreign;
    Slot() : own() {}
    ~Slot() {}
  } slot_;

 public:
  TextValue() = default;
  TextValue(const TextValue&) = delete;
  TextValue& operator=(const TextValue&) = delete;

  bool owns() const noexcept { return borrowed_ == 0; }
  // The anchor whose block holds the bytes (own or borrowed; may be null
  // only for a borrow of nothing, which no operation makes).
  FlexAnchor* anchor_ref() noexcept { return owns() ? &slot_.own : slot_.foreign; }
  const FlexAnchor* anchor_ref() const noexcept { return owns() ? &slot_.own : slot_.foreign; }
  // The value's own anchor; meaningful only while it owns.
  FlexAnchor* own_anchor() noexcept { return &slot_.own; }
  // The first byte of the text (null for an empty block).
  const char* bytes() const noexcept {
    const FlexAnchor* a = anchor_ref();
    return a ? a->bytes() + offset : nullptr;
  }

  // Makes the value borrow `anchor`'s block; an owned block is NOT freed.
  void set_borrow(FlexAnchor* anchor) noexcept {
    slot_.foreign = anchor;
    borrowed_ = 1;
  }
  // Makes the value own an empty anchor; a borrow is forgotten, an owned
  // block is NOT freed.
  void set_owned_empty() noexcept {
    new (&slot_.own) FlexAnchor();
    borrowed_ = 0;
  }

  uint32_t offset = 0;
  int32_t length = 0;
  uint32_t content_type = 0;

 private:
  uint32_t borrowed_ = 0;
};
static_assert(sizeof(TextValue) == 24);

// Date values: year (negative BC, no year 0) and the packed parts.
struct DateValue {
  int32_t year;
  uint32_t packed;  // month 23-26, day 17-22, hour 12-16, minute 6-11, second 0-5
};

constexpr int32_t kNoYear = 0x7FFFFFFF;
constexpr int32_t kDeletedYear = 0x7FFFFFFE;
constexpr int32_t kStartYear = INT32_MIN;
// Parts that are absent: month 0, day 0, hour 31, minute 63, second 63.
constexpr int kNoMonth = 0, kNoDay = 0, kNoHour = 31, kNoMinute = 63, kNoSecond = 63;
// No month, no day, no time.
constexpr uint32_t kPackedNone = 0x1FFFF;

inline uint32_t date_pack(int month, int day, int hour, int minute, int second) {
  return (static_cast<uint32_t>(month & 15) << 23) | (static_cast<uint32_t>(day & 63) << 17) |
         (static_cast<uint32_t>(hour & 31) << 12) | (static_cast<uint32_t>(minute & 63) << 6) |
         static_cast<uint32_t>(second & 63);
}
inline int date_month(uint32_t packed) { return static_cast<int>((packed >> 23) & 15); }
inline int date_day(uint32_t packed) { return static_cast<int>((packed >> 17) & 63); }
inline int date_hour(uint32_t packed) { return static_cast<int>((packed >> 12) & 31); }
inline int date_minute(uint32_t packed) { return static_cast<int>((packed >> 6) & 63); }
inline int date_second(uint32_t packed) { return static_cast<int>(packed & 63); }

// Interval values: years, months, days, hours, minutes, seconds.
struct IntervalValue {
  int32_t part[6];
};
constexpr int32_t kIntervalAbsent = 0x7FFFFFFF;
constexpr int32_t kIntervalDeleted = 0x7FFFFFFE;

class TypedValue {
 public:
  TypedValue() noexcept : text() {}
  ~TypedValue() {}
  TypedValue(const TypedValue&) = delete;
  TypedValue& operator=(const TypedValue&) = delete;

  union {
    TextValue text;
    int32_t word;
    double real;
    DateValue date;
    IntervalValue interval;
    void* object;
  };
};
static_assert(sizeof(TypedValue) == 24, "a TypedValue is six words");

// Reserved values of the word types.
constexpr int32_t kBoolNull = 2;
constexpr int32_t kBoolDeleted = 3;
constexpr int32_t kIntNull = 0x7FFFFFFF;
constexpr int32_t kIntDeleted = 0x7FFFFFFE;
constexpr int32_t kIntStart = INT32_MIN;
// The Real null (the largest finite double), deleted marker and start bound.
// (Inline: every Real read or worked out is compared with it.)
inline double real_null() { return std::numeric_limits<double>::max(); }
double real_deleted();
double real_start_bound();

// --- Reserved values -------------------------------------------------------
// None of these frees a block the value owned: free it first.

// True for the null of the type (the type's largest value; nulls sort last).
bool value_is_null(FieldType type, const TypedValue& value);
// True for the deleted marker of the type.
bool value_is_deleted(FieldType type, const TypedValue& value);
// Sets the null of types 1..9 (others untouched).  The end bound of every
// type is its null.
void value_set_null(FieldType type, TypedValue* value);
inline void value_set_end_bound(FieldType type, TypedValue* value) { value_set_null(type, value); }
void value_set_deleted(FieldType type, TypedValue* value);
// The lowest value of the type, used as the start of key ranges.
void value_set_start_bound(FieldType type, TypedValue* value);
// Zero for restarting sums and counts; a Date is left untouched.
void value_set_zero(FieldType type, TypedValue* value);

// Tells whether a script object has no reachable item (a QueryDef whose
// query is missing counts as null).  The language installs it; until then
// only a null pointer is null.
using ObjectMissingHook = bool (*)(FieldType type, void* object);
ObjectMissingHook set_object_missing_hook(ObjectMissingHook hook);
bool set_object_missing_hook_installed();  // something is installed (the start-up check)

// --- Text form ------------------------------------------------------------

// An owned empty text; any owned block is NOT freed.  (Inline, as the
// next few: every record read and every formula worked out calls them.)
inline void value_init_text(TypedValue* value) {
  value->text.set_owned_empty();
  value->text.offset = 0;
  value->text.length = 0;
}
// Frees the value's own block when it owns one; a borrow is left alone.
// Returns `pending`.
inline Err value_free_text(TypedValue* value, Err pending) {
  if (value->text.owns() && !value->text.own_anchor()->empty()) flex_free(value->text.own_anchor()).ignore();
  return pending;
}
// Makes `dst` an owned copy of `src`'s bytes (NUL-terminated), taking its
// length and content type.  `dst` may be `src`.  On failure ("flex2") `dst`
// is unchanged.
Err value_copy_text(TypedValue* dst, const TypedValue* src);
// Makes `dst` borrow the bytes that `src` refers to; `dst`'s own block, if
// any, is NOT freed.  The borrow is valid while `src`'s block lives.
// Makes `value` borrow `count` bytes at `offset` of `anchor`'s block.
inline void value_borrow_bytes(TypedValue* value, FlexAnchor* anchor, uint32_t offset, int32_t count,
                               uint32_t content_type) {
  value->text.set_borrow(anchor);
  value->text.offset = offset;
  value->text.length = count;
  value->text.content_type = content_type;
}
inline void value_borrow(TypedValue* dst, const TypedValue* src) {
  if (dst == src) return;
  FlexAnchor* anchor = const_cast<TypedValue*>(src)->text.anchor_ref();
  value_borrow_bytes(dst, anchor, src->text.offset, src->text.length, src->text.content_type);
}
// Appends `count` bytes from `source`'s block at `source_offset`.  A
// borrowing value first becomes an owned copy (a borrowed block is never
// written).  The block grows by 1024 bytes more than needed when full.
Err value_append_bytes(TypedValue* value, const FlexAnchor* source, long source_offset, long count);
// Appends a C string (on an empty value this sets the text).
Err value_set_text(TypedValue* value, const char* text);
// Appends bytes from plain memory.
Err value_append_memory(TypedValue* value, const void* bytes, long count);

// --- Any type -------------------------------------------------------------

// Copies a value of the given type: text forms get an owned copy
// (value_copy_text), every other form its words.  `dst` must not own a block
// (free it first).
Err value_copy(FieldType type, TypedValue* dst, const TypedValue* src);
// Frees what a value of the type owns (text forms) and returns `pending`.
inline Err value_release(FieldType type, TypedValue* value, Err pending) {
  if (field_type_is_text_form(type)) return value_free_text(value, std::move(pending));
  return pending;
}

// --- Types and conversions -------------------------------------------------

// Two type codes are compatible when their classes are equal or either is
// File: codes 0-4 and 7-10 are one class, Graphic another, code 11 a third.
bool value_types_compatible(FieldType a, FieldType b);
// Converts in place between Boolean, Integer and Real; returns 1 when the
// value now has type `to` (or `from` == `to`), 0 when the pair is not
// convertible or the value does not fit (the value is then unchanged).
int value_convert(FieldType from, FieldType to, TypedValue* value);
