/*
 * Each slot is a value together with the type it is currently held under, and the release, type
 * change and refill of a slot have to happen in that order. The codec reads slots through value
 * and companion and fills them through store, while direct callers use the typed setters. The
 * arrays are sized once from the table's field chain and do not grow, so a position is the field's
 * place in that chain.
 */
#include "storage/records/record_values.h"

#include <cstring>

RecordValues::RecordValues(const TableDesc* table, bool by_value_type) : table_(table) {
  // The chain is walked once to count and again to fill, because the arrays need their size first.
  for (FieldDesc* f = field_first(table); f; f = field_next(f)) ++count_;
  values_ = std::make_unique<TypedValue[]>(static_cast<size_t>(count_));
  types_ = std::make_unique<FieldType[]>(static_cast<size_t>(count_));
  companions_ = std::make_unique<uint32_t[]>(static_cast<size_t>(count_));
  int i = 0;
  for (FieldDesc* f = field_first(table); f; f = field_next(f), ++i) {
    types_[i] = by_value_type ? field_value_type(f) : f->type;
    companions_[i] = 0;
    value_init_text(&values_[i]);
    value_set_null(types_[i], &values_[i]);
  }
}

RecordValues::~RecordValues() {
  for (int i = 0; i < count_; ++i) release(i);
}

// Frees under the type still recorded in types_, so callers must change types_ only afterwards.
// The slot is left as a blank text that can be released again.
void RecordValues::release(int position) {
  value_release(types_[position], &values_[position], Err()).ignore();
  value_init_text(&values_[position]);
}

void RecordValues::set_word(int position, FieldType type, int32_t word) {
  release(position);
  types_[position] = type;
  values_[position].word = word;
}

void RecordValues::set_real(int position, double real) {
  release(position);
  types_[position] = kTypeReal;
  values_[position].real = real;
}

void RecordValues::set_date(int position, int32_t year, uint32_t packed) {
  release(position);
  types_[position] = kTypeDate;
  values_[position].date = DateValue{year, packed};
}

void RecordValues::set_interval(int position, const IntervalValue& interval) {
  release(position);
  types_[position] = kTypeInterval;
  values_[position].interval = interval;
}

Err RecordValues::set_bytes(int position, FieldType type, const void* bytes, uint32_t length,
                            uint32_t content_type) {
  release(position);
  types_[position] = type;
  TypedValue& v = values_[position];
  v.text.content_type = content_type;
  // A zero length allocates nothing and never reads bytes, so null is allowed there. Otherwise one
  // extra byte holds a terminator that is not counted: "abc" takes 4 bytes and records length 3.
  if (length == 0) return Err();
  QB_TRY(flex_alloc(static_cast<long>(length) + 1, v.text.own_anchor()));
  std::memcpy(v.text.own_anchor()->bytes(), bytes, length);
  v.text.own_anchor()->bytes()[length] = '\0';
  v.text.length = static_cast<int32_t>(length);
  return Err();
}

void RecordValues::borrow_bytes(int position, FieldType type, FlexAnchor* anchor, uint32_t offset, uint32_t length,
                                uint32_t content_type) {
  release(position);
  types_[position] = type;
  value_borrow_bytes(&values_[position], anchor, offset, static_cast<int32_t>(length), content_type);
}

Err RecordValues::set_text(int position, const char* text) {
  return set_bytes(position, kTypeText, text, static_cast<uint32_t>(std::strlen(text)), kContentText);
}

void RecordValues::clear() {
  int i = 0;
  for (FieldDesc* f = field_first(table_); f && i < count_; f = field_next(f), ++i) {
    release(i);
    value_set_null(types_[i], &values_[i]);
    companions_[i] = 0;
  }
}

Err RecordValues::value(FieldDesc*, int position, FieldType type, const TypedValue** value_out) {
  if (position < 0 || position >= count_ || types_[position] != type) return field_bad_type_error(type);
  *value_out = &values_[position];
  return Err();
}

Err RecordValues::store(FieldDesc*, int position, FieldType type, TypedValue* value) {
  // The value is taken over even on failure: a bad position releases it here and passes the error
  // through, so the caller has nothing to free.
  if (position < 0 || position >= count_) return value_release(type, value, field_bad_type_error(type));
  release(position);
  types_[position] = type;
  // The 24 bytes move as they are: an owned block goes with them.
  std::memcpy(static_cast<void*>(&values_[position]), static_cast<const void*>(value), sizeof(TypedValue));
  // Blanking the source leaves one owner for a moved block; otherwise both sides would free it.
  value_init_text(value);
  return Err();
}
