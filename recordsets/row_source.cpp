/*
 * Finds a shown column's value through the table and field it maps to; the type is set even when
 * null is returned.
 */
#include "recordsets/row_source.h"

const TypedValue* RowSource::value(int32_t row, size_t column, FieldType* type_out) const {
  const auto [t, field] = this->column(column);
  const ReadTableDesc& read = table(static_cast<size_t>(t));
  *type_out = read.types[static_cast<size_t>(field)];
  const int32_t record = record_of(row, static_cast<size_t>(t));
  if (record < 0) return nullptr;
  return record_value(static_cast<size_t>(t), record, static_cast<size_t>(field));
}
