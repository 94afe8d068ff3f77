// The current record of a cursor as text, for tests that compare rows.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"

namespace cursor_rows {

// A value as text: "-" for none or null, a Real with six places.
inline std::string value_text(FieldType type, const TypedValue* v) {
  if (!v || value_is_null(type, *v)) return "-";
  if (field_type_is_text_form(type)) return std::string(v->text.bytes(), static_cast<size_t>(v->text.length));
  if (type == kTypeReal) return std::to_string(v->real);
  return std::to_string(v->word);
}

// The texts of the cursor's record, field by field, joined by spaces.
inline std::string record_text(RecordCursor* c) {
  std::string out;
  for (FieldDesc* f = cursor_table(c)->fields; f; f = f->next) {
    TypedValue v;
    EXPECT_FALSE(field_get_value(f, cursor_record_buffer(c), &v));
    out += (out.empty() ? "" : " ") + value_text(field_value_type(f), &v);
  }
  return out;
}

}  // namespace cursor_rows
