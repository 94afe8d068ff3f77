// Lines of an exported text file: a record's values, the names line, and
// the conversion of the Latin-1 text inside to the UTF-8 written out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "fields/field_desc.h"
#include "host/base/error.h"
#include "transfer/layer.h"

struct RecordBuffer;

namespace qb::transfer {

// Whether a field is written: every field but surrogates and Graphic and
// File fields.
bool text_field_written(const FieldDesc* field);
// Appends one record as a line (Latin-1), ended by CR LF: each written
// field's value as its display text (a null as the empty text), quoted
// unless the separator is TAB or the field is Integer or Real.  The fields
// are `fields` when given (fields of the record's table), else every
// written field of the table.
Err text_encode_record(RecordBuffer* record, const std::vector<FieldDesc*>* fields, char separator,
                       std::string* line);
// Appends the names line: every written field contributes its name.
void text_names_line(const TableDesc* table, char separator, std::string* line);
// Appends Latin-1 text as UTF-8.
void append_latin1_as_utf8(std::string* out, const char* text, size_t length);

}  // namespace qb::transfer
