/*
 * Builds a column's value and the forward step out of the source's other virtual calls.
 */
#include "recordsets/results/row_source.h"

const TypedValue* RowSource::value(int32_t row, size_t column, FieldType* type_out) const {
  const auto [t, field] = this->column(column);
  const ReadTableDesc& read = table(static_cast<size_t>(t));
  *type_out = read.types[static_cast<size_t>(field)];
  const int32_t record = record_of(row, static_cast<size_t>(t));
  if (record < 0) return nullptr;
  return record_value(static_cast<size_t>(t), record, static_cast<size_t>(field));
}

Err RowSource::next_row(int32_t row, bool* got) {
  *got = false;
  QB_TRY(reach(row));
  // Counted only after reach, which may find more rows; a row past the end is no error.
  if (row < 0 || row >= row_count()) return Err();
  QB_TRY(read_row(row));
  *got = true;
  return Err();
}
