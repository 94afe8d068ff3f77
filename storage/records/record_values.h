// A plain record: one value (and one companion word) per field of a table,
// held in a fixed array.  It is both a source and a sink of the record codec,
// for code that reads or writes whole records without a record buffer (the
// catalogue rows, tools, tests).
//
// Each value has the type of its field (a Formula field's slot stays
// unused).  Asking for a value under another type is "BadType".  The record owns the blocks of its owned
// texts and frees them when a value is replaced and when it is destroyed.
#pragma once

#include <cstdint>
#include <memory>

#include "storage/records/record_codec.h"

class RecordValues : public RecordValueSource, public RecordValueSink {
 public:
  // Every value starts as the null of its field's declared type, or with
  // `by_value_type` of its value type (a Formula field's result type).
  explicit RecordValues(const TableDesc* table, bool by_value_type = false);
  ~RecordValues() override;
  RecordValues(const RecordValues&) = delete;
  RecordValues& operator=(const RecordValues&) = delete;

  int count() const { return count_; }
  FieldType type(int position) const { return types_[position]; }
  TypedValue& value(int position) { return values_[position]; }
  const TypedValue& value(int position) const { return values_[position]; }
  uint32_t companion_word(int position) const { return companions_[position]; }
  void set_companion_word(int position, uint32_t word) { companions_[position] = word; }

  // Setters for the word forms; the value becomes of that type.
  void set_word(int position, FieldType type, int32_t word);
  void set_real(int position, double real);
  void set_date(int position, int32_t year, uint32_t packed);
  void set_interval(int position, const IntervalValue& interval);
  // An owned copy of `length` bytes as a Text, Graphic or File value.
  Err set_bytes(int position, FieldType type, const void* bytes, uint32_t length, uint32_t content_type);
  Err set_text(int position, const char* text);
  // A Text, Graphic or File value that borrows `length` bytes at `offset` of
  // `anchor`'s block (which must outlive the use of the value).
  void borrow_bytes(int position, FieldType type, FlexAnchor* anchor, uint32_t offset, uint32_t length,
                    uint32_t content_type);
  // Every value back to its null (of the field's declared type).
  void clear();

  // RecordValueSource
  Err value(FieldDesc* field, int position, FieldType type, const TypedValue** value_out) override;
  uint32_t companion(FieldDesc* field, int position) override { return companions_[position]; }
  // RecordValueSink
  Err store(FieldDesc* field, int position, FieldType type, TypedValue* value) override;
  void store_companion(FieldDesc* field, int position, uint32_t word) override {
    companions_[position] = word;
  }

 private:
  void release(int position);

  const TableDesc* table_;
  int count_ = 0;
  std::unique_ptr<TypedValue[]> values_;
  std::unique_ptr<FieldType[]> types_;
  std::unique_ptr<uint32_t[]> companions_;
};
