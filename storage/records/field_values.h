// Field values in records: what every reader of a record gets for a field.
//
// A data field's value comes from its record buffer slots: the new value
// (an edit) when there is one and the stored value is not asked for, else
// the old one.  A Formula field is worked out by its compiled code, which
// the language runs (it installs the evaluator), into its new slot the
// first time it is read and kept there, marked current, until the fields
// it reads change (recbuf_invalidate_dependants clears the mark); asked for
// the stored value, it is worked out into the old slot once.  When the
// formula's compiled type differs from the field's value type the value is
// the null of the value type.
//
// A data field whose stored value is not in the buffer is read with its
// record: the buffer's cursor looks the record up by its key
// (recbuf_lookup_by_key); not found, or a buffer of no cursor, the value is
// null.  A key field (without a source) is what names the record, so its
// missing value is "Record is not fetchable" (database error 0x81A0D).
//
// The value given is a word copy of the slot: a text borrows the record's
// bytes, valid until the slot changes.
#pragma once

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "host/base/error.h"

struct CodeBlock;
struct RecordBuffer;

// The value of `field` in the record (a null buffer, or a field the buffer
// does not hold, gives the null of its value type).  `stored_only`: the
// stored value, not an edit.  Errors of compiling or working out a formula
// pass up.
Err field_get_value_ex(FieldDesc* field, RecordBuffer* record, int stored_only, TypedValue* value_out);
inline Err field_get_value(FieldDesc* field, RecordBuffer* record, TypedValue* value_out) {
  return field_get_value_ex(field, record, 0, value_out);
}

// Checks the result types of the record's Formula fields: a Formula field
// (seen through its base field) whose declared result type is not Formula
// is compiled; when its formula gives another type the stored slot gets
// the null of the declared type and the answer is "ErFTypeS" naming the
// field and both types; otherwise the formula is worked out into the
// stored slot.  Other fields are read (unless `stored_only`).  With
// `validate` every field then passes field_validate, forced for a table's
// own query item (numbered 0x20000 to 0x2FFFF).
Err field_check_formula_type(RecordBuffer* record, bool stored_only, bool validate);

// The language's evaluation of a field's code over a record (which 0 the
// current values, 1 the stored ones).  On entry *value_out may own a text
// block that the evaluation reuses; the result's text, if any, is owned.
using FormulaEvaluator = Err (*)(CodeBlock* code, FieldDesc* field, RecordBuffer* record, int which,
                                 FieldType* type_out, TypedValue* value_out);
void field_values_set_evaluator(FormulaEvaluator evaluator);
bool field_values_set_evaluator_installed();  // something is installed (the start-up check)
