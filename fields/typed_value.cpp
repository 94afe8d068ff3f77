/*
 * Implements the operations on TypedValue: reserved values, owned and borrowed text, copying and
 * conversion. The type is passed in beside the value and selects which union member is read or
 * written, so a wrong type misreads the bytes. Setters overwrite the text slot without freeing it,
 * which leaves release to the caller, while the append functions go through make_room to own a
 * large enough block and then finish_append to restore the length and NUL.
 */
#include "fields/typed_value.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

double double_from_bits(uint64_t bits) {
  double d;
  // Copying the bytes gives the exact bit pattern without reading an integer through a double
  // pointer.
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// The constant one-byte texts that reserved values borrow: 0x08 marks a
// deleted Text or File value, 0x00 is the start bound of every text form.
// Each block is two bytes (the byte and a NUL) made once for the process.
FlexAnchor& constant_text(char byte) {
  struct Constants {
    FlexAnchor deleted, start;
    Constants() {
      // The function returns a reference and has no way to report an error, so a failed allocation
      // ends the process.
      if (flex_alloc(2, &deleted) || flex_alloc(2, &start)) std::abort();
      deleted.bytes()[0] = '\x08';
      start.bytes()[0] = '\0';
      deleted.bytes()[1] = start.bytes()[1] = '\0';
    }
  };
  static Constants constants;
  return byte == '\x08' ? constants.deleted : constants.start;
}

// Null until a hook is installed; value_is_null then judges a QueryDef by its pointer alone.
ObjectMissingHook g_object_missing = nullptr;

bool text_is_one_byte(const TypedValue& v, char byte) {
  // The length is tested first, so an empty value is rejected before its bytes are looked at.
  return v.text.length == 1 && v.text.bytes() != nullptr && v.text.bytes()[0] == byte;
}

void set_owned_empty_text(TypedValue* v, uint32_t content_type) {
  value_init_text(v);
  v->text.content_type = content_type;
}

void set_constant_text(TypedValue* v, char byte, uint32_t content_type) {
  // Length 1 leaves out the NUL that follows. The value borrows, so value_free_text leaves the
  // shared block alone.
  value_borrow_bytes(v, &constant_text(byte), 0, 1, content_type);
}

void set_interval_all(TypedValue* v, int32_t part) {
  for (int32_t& p : v->interval.part) p = part;
}

bool interval_all(const TypedValue& v, int32_t part) {
  // One differing part is enough to fail: an interval with years set and the rest absent is not
  // null.
  for (int32_t p : v.interval.part)
    if (p != part) return false;
  return true;
}

}  // namespace

// --- TextValue ---------------------------------------------------------------

// --- Reserved values -----------------------------------------------------------

double real_deleted() { return double_from_bits(0x7FDC6618F4286EBEull); }
// Below every Real that can be stored (text that overflows is refused).
double real_start_bound() { return -std::numeric_limits<double>::infinity(); }

ObjectMissingHook set_object_missing_hook(ObjectMissingHook hook) {
  ObjectMissingHook old = g_object_missing;
  g_object_missing = hook;
  // The previous hook is handed back so that a caller can put it back later.
  return old;
}
bool set_object_missing_hook_installed() { return g_object_missing != nullptr; }

bool value_is_null(FieldType type, const TypedValue& v) {
  switch (type) {
    case kTypeBoolean: return v.word == kBoolNull;
    case kTypeInteger: return v.word == kIntNull;
    case kTypeReal: return v.real == real_null();
    // Both halves must be absent. A value without a year but with a time of day is a real value.
    case kTypeDate: return v.date.year == kNoYear && v.date.packed == kPackedNone;
    case kTypeInterval: return interval_all(v, kIntervalAbsent);
    case kTypeDatabase:
    case kTypeRecordSet:
    case kTypeTableDef:
    case kTypeField: return v.object == nullptr;
    case kTypeQueryDef:
      return v.object == nullptr || (g_object_missing && g_object_missing(type, v.object));
    // Text forms land here, and their null is simply length 0, whatever the content type.
    default: return v.text.length == 0;
  }
}

bool value_is_deleted(FieldType type, const TypedValue& v) {
  switch (type) {
    case kTypeBoolean: return v.word == kBoolDeleted;
    case kTypeInteger: return v.word == kIntDeleted;
    case kTypeDate: return v.date.year == kDeletedYear;
    // The marker is a finite number, so == can find it; a NaN would never compare equal.
    case kTypeReal: return v.real == real_deleted();
    case kTypeInterval: return interval_all(v, kIntervalDeleted);
    default: return text_is_one_byte(v, '\x08');
  }
}

void value_set_null(FieldType type, TypedValue* v) {
  switch (type) {
    case kTypeText:
    case kTypeFile: set_owned_empty_text(v, kContentText); break;
    case kTypeGraphic: set_owned_empty_text(v, kContentDraw); break;
    case kTypeBoolean: v->word = kBoolNull; break;
    case kTypeInteger: v->word = kIntNull; break;
    case kTypeReal: v->real = real_null(); break;
    case kTypeDate: v->date = {kNoYear, kPackedNone}; break;
    case kTypeInterval: set_interval_all(v, kIntervalAbsent); break;
    default: break;
  }
}

void value_set_deleted(FieldType type, TypedValue* v) {
  switch (type) {
    case kTypeText:
    case kTypeFile: set_constant_text(v, '\x08', kContentText); break;
    // Unlike Text and File, a deleted Graphic is an empty text, so value_is_null answers true for
    // it and value_is_deleted false.
    case kTypeGraphic: set_owned_empty_text(v, kContentDraw); break;
    case kTypeBoolean: v->word = kBoolDeleted; break;
    case kTypeInteger: v->word = kIntDeleted; break;
    case kTypeReal: v->real = real_deleted(); break;
    case kTypeDate: v->date = {kDeletedYear, kPackedNone}; break;
    case kTypeInterval: set_interval_all(v, kIntervalDeleted); break;
    default: break;
  }
}

void value_set_start_bound(FieldType type, TypedValue* v) {
  switch (type) {
    case kTypeText:
    case kTypeFile: set_constant_text(v, '\0', kContentText); break;
    case kTypeGraphic: set_constant_text(v, '\0', kContentDraw); break;
    case kTypeBoolean: v->word = 0; break;
    case kTypeInteger: v->word = kIntStart; break;
    case kTypeReal: v->real = real_start_bound(); break;
    case kTypeDate: v->date = {kStartYear, kPackedNone}; break;
    case kTypeInterval: v->interval.part[0] = kStartYear; break;
    default: break;
  }
}

void value_set_zero(FieldType type, TypedValue* v) {
  switch (type) {
    case kTypeText:
    case kTypeFile: set_owned_empty_text(v, kContentText); break;
    case kTypeGraphic: set_owned_empty_text(v, kContentDraw); break;
    case kTypeBoolean:
    case kTypeInteger: v->word = 0; break;
    case kTypeReal: v->real = 0.0; break;
    // The restart value of an Interval is the same as its null: six absent parts.
    case kTypeInterval: set_interval_all(v, kIntervalAbsent); break;
    default: break;
  }
}

// --- Text form -----------------------------------------------------------------

Err value_copy_text(TypedValue* dst, const TypedValue* src) {
  // A value that borrows from elsewhere goes on when copied to itself; that is how make_room turns
  // a borrow into an owned copy.
  if (dst == src && dst->text.owns()) return Err();
  // Everything needed from the source is read up front, because `src` may be `dst` and its fields
  // are overwritten below.
  const uint32_t content_type = src->text.content_type;
  const int32_t length = src->text.length < 0 ? 0 : src->text.length;
  const uint32_t src_offset = src->text.offset;
  const FlexAnchor* src_anchor = src->text.anchor_ref();

  if (dst->text.owns() && src_anchor == dst->text.own_anchor()) {
    // The source borrows from our own block: keep the block, take the window.
    dst->text.offset = src_offset;
    dst->text.length = length;
    dst->text.content_type = content_type;
    return Err();
  }
  assert(length == 0 || (src_anchor && src_offset + static_cast<long>(length) <= flex_size(src_anchor)));

  if (dst->text.owns()) {
    // A block of the size already (a variable given texts of one length
    // over and over) is kept as it is.
    if (flex_size(dst->text.own_anchor()) != length + 1) QB_TRY(flex_realloc(length + 1, dst->text.own_anchor()));
    // For length 0 the source may have no block, so an empty literal supplies a valid pointer for
    // a copy of no bytes.
    std::memcpy(dst->text.own_anchor()->bytes(), length ? src_anchor->bytes() + src_offset : "",
                static_cast<size_t>(length));
  } else {
    FlexAnchor fresh;
    // The new block is filled before `dst` is touched, so a failed allocation leaves it as it was,
    // and a value copied to itself can still read its borrowed bytes.
    QB_TRY(flex_alloc(length + 1, &fresh));
    if (length) std::memcpy(fresh.bytes(), src_anchor->bytes() + src_offset, static_cast<size_t>(length));
    // Replaces the borrowed address in the slot with an empty anchor, which flex_move then needs
    // as its target.
    dst->text.set_owned_empty();
    flex_move(dst->text.own_anchor(), &fresh);
  }
  dst->text.own_anchor()->bytes()[length] = '\0';
  dst->text.offset = 0;
  dst->text.length = length;
  dst->text.content_type = content_type;
  return Err();
}

namespace {

// Makes the value own a block with room for `count` more bytes and a NUL;
// a full block grows by 1024 bytes more than needed.  A borrowing value
// first becomes an owned copy: a borrowed block is never written.
Err make_room(TypedValue* v, long count) {
  if (!v->text.owns()) QB_TRY(value_copy_text(v, v));
  FlexAnchor* block = v->text.own_anchor();
  assert(v->text.offset == 0);
  const long length = v->text.length;
  // Keeps the grown size, 1024 spare bytes included, at or below 0x7FFFFFFE, so lengths fit the
  // signed 32-bit field.
  if (length + count > 0x7FFFFFFEL - 1024) return err_make(1, "flex2");
  // Equality also grows, to leave a byte for the NUL: 10 bytes plus 6 in a block of 16 reallocates
  // to 1040.
  if (flex_size(block) <= length + count) QB_TRY(flex_realloc(length + count + 1024, block));
  return Err();
}

// Must follow a successful make_room for the same count, which guarantees the byte the NUL goes
// into.
void finish_append(TypedValue* v, long count) {
  v->text.length = static_cast<int32_t>(v->text.length + count);
  v->text.own_anchor()->bytes()[v->text.length] = '\0';
}

}  // namespace

Err value_append_bytes(TypedValue* v, const FlexAnchor* source, long source_offset, long count) {
  // Returns before make_room, so appending nothing leaves a borrowing value borrowing.
  if (count <= 0) return Err();
  assert(source_offset >= 0 && source_offset + count <= flex_size(source));
  QB_TRY(make_room(v, count));
  // The source may be this very block: read it only after any move.
  std::memmove(v->text.own_anchor()->bytes() + v->text.length, source->bytes() + source_offset,
               static_cast<size_t>(count));
  finish_append(v, count);
  return Err();
}

Err value_append_memory(TypedValue* v, const void* bytes, long count) {
  if (count <= 0) return Err();
  // Bytes of the value's own block may move when it grows: go by offset.
  const FlexAnchor* own = v->text.anchor_ref();
  const char* p = static_cast<const char*>(bytes);
  // Since anchor_ref gives the anchor in use, bytes inside a block the value merely borrows are
  // also passed on as anchor and offset.
  if (own && !own->empty() && p >= own->bytes() && p < own->bytes() + flex_size(own))
    return value_append_bytes(v, own, p - own->bytes(), count);
  QB_TRY(make_room(v, count));
  // The source lies outside the value's block here, so growth cannot have moved it and the ranges
  // do not overlap.
  std::memcpy(v->text.own_anchor()->bytes() + v->text.length, bytes, static_cast<size_t>(count));
  finish_append(v, count);
  return Err();
}

Err value_set_text(TypedValue* v, const char* text) {
  // Text already present is kept: setting "cd" on a value holding "ab" gives "abcd".
  return value_append_memory(v, text, static_cast<long>(std::strlen(text)));
}

// --- Any type ------------------------------------------------------------------

Err value_copy(FieldType type, TypedValue* dst, const TypedValue* src) {
  if (dst == src) return Err();
  if (field_type_is_text_form(type)) {
    // Clears the slot without freeing, so a block still owned by `dst` would be lost. The copy
    // then starts from an empty owned anchor.
    value_init_text(dst);
    return value_copy_text(dst, src);
  }
  // The interval spans the full 24 bytes, so this one copy serves words, reals, dates and object
  // pointers alike.
  std::memcpy(static_cast<void*>(&dst->interval), &src->interval, sizeof(IntervalValue));
  return Err();
}

// --- Types and conversions ---------------------------------------------------------

namespace {

int compatibility_class(FieldType type) {
  if ((type >= 0 && type <= 4) || (type >= 7 && type <= 10)) return 0;
  if (type == kTypeGraphic) return 1;
  if (type == kTypeFile) return 3;
  if (type == 11) return 4;
  // The offset keeps these codes clear of the small class numbers above.
  return 0x100 + type;  // any other code is compatible only with itself (and File)
}

}  // namespace

bool value_types_compatible(FieldType a, FieldType b) {
  int ca = compatibility_class(a);
  int cb = compatibility_class(b);
  // Class 3 matches whatever stands on the other side, so the relation is not transitive: Text and
  // Graphic each match File but not one another.
  return ca == cb || ca == 3 || cb == 3;
}

int value_convert(FieldType from, FieldType to, TypedValue* v) {
  if (from == to) return 1;
  if (from < 0 || from > 15 || to < 0 || to > 15) return 0;
  // Both codes are below 16, so every pair gets its own case number: 3 to 2 is 50, 2 to 3 is 35.
  switch (from * 16 + to) {
    case kTypeBoolean * 16 + kTypeInteger:
      v->word = v->word == kBoolNull ? kIntNull : (v->word != 0);
      return 1;
    case kTypeInteger * 16 + kTypeBoolean:
      v->word = v->word == kIntNull ? kBoolNull : (v->word != 0);
      return 1;
    case kTypeReal * 16 + kTypeBoolean:
      v->word = v->real == real_null() ? kBoolNull : (v->real != 0.0);
      return 1;
    case kTypeBoolean * 16 + kTypeReal:
      v->real = v->word == kBoolNull ? real_null() : (v->word != 0 ? 1.0 : 0.0);
      return 1;
    case kTypeInteger * 16 + kTypeReal:
      v->real = v->word == kIntNull ? real_null() : static_cast<double>(v->word);
      return 1;
    case kTypeReal * 16 + kTypeInteger: {
      // Taken out first because word and real share storage: writing the integer destroys the
      // double.
      double d = v->real;
      if (d == real_null()) {
        v->word = kIntNull;
        return 1;
      }
      // The range is tested before the casts, since casting a double that does not fit is
      // undefined; the negated form also turns NaN away. The strict upper limit keeps 2147483647,
      // the Integer null, from arising out of a number. So 3.0 becomes 3, while 2.5 is refused and
      // left unchanged.
      if (!(d >= -2147483648.0 && d < 2147483647.0) || d != static_cast<double>(static_cast<int64_t>(d)))
        return 0;
      v->word = static_cast<int32_t>(d);
      return 1;
    }
    default: return 0;
  }
}
