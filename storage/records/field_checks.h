// The checks a field's value must pass before its record is stored: a
// field that must be filled in may not be null ("BadNull"), and a field's
// check expression must not be false ("BadCheck").
//
// Check expressions are compiled by the language on first use (as a
// formula of kind 2) and the compiled form is kept in the field; a check
// that compiles to nothing lets every value pass.  A check passes when it
// gives a Boolean that is not false: true, or null.  Compile and evaluation
// errors are returned as the language gives them.
#pragma once

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "host/base/error.h"

struct RecordBuffer;
struct RecordCursor;

// What a check needs of the record it checks; the record layer gives one
// over its record buffers.
class FieldCheckRecord {
 public:
  virtual ~FieldCheckRecord() = default;
  // The current value of a field of the record's table (a field that is
  // not derived) and the value's type.
  virtual Err field_value(FieldDesc* field, FieldType* type_out, const TypedValue** value_out) = 0;
  // The record buffer the language evaluates the check over.
  virtual RecordBuffer* buffer() { return nullptr; }
};

// Checks field F of the record: F is first mapped to the field it shows of
// its table (its base field).  A field that must be filled in, or any field
// with `force`, fails with "BadNull" when its value is the null of its
// type; then its check expression, when it has one, must not be false.
// Both errors name the field.
Err field_validate(FieldDesc* field, FieldCheckRecord& record, bool force);

// field_validate of every field of a record buffer that keeps a value, in
// chain order, up to the first failure.
Err record_validate_fields(RecordBuffer* record, bool force);
// The checks of every field of a record buffer that keeps a value, in
// chain order, before the record cursor stores it (installed as the record
// cursors' record check by the handle layer).
Err record_check_fields(RecordCursor* cursor, RecordBuffer* record);

// The language's compiler and evaluator of check expressions, installed by
// the language at start-up and replaceable by tests.  Until they are
// installed (or after {} is installed), a check expression cannot be
// worked out: "NoHook" naming the missing member.
struct FieldCheckLanguage {
  Err (*compile)(TableDesc* table, FieldDesc* field, int flag, const char* text, const char* field_name, int kind,
                 CodeBlock** code_out) = nullptr;
  Err (*evaluate)(CodeBlock* code, FieldDesc* field, RecordBuffer* record, int which, FieldType* type_out,
                  TypedValue* value_out) = nullptr;
};
void field_check_set_language(const FieldCheckLanguage& language);
const FieldCheckLanguage& field_check_language();
