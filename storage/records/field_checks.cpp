/*
 * Tests field values in two steps, first for null and then with the field's check expression, and
 * returns the first failure. Walking a record sends its fields through one adapter that reads
 * their current values from the record buffer. Compiling and evaluating go through installed
 * hooks, and the compiled code stays in the field description for later records.
 */
#include "storage/records/field_checks.h"
#include "host/base/hook_missing.h"

#include "storage/records/record_buffer.h"
#include "storage/records/record_codec.h"
#include "storage/cursors/record_cursor.h"

namespace {

// A record buffer as the checks see it: each field's current value.
class BufferRecord final : public FieldCheckRecord {
 public:
  explicit BufferRecord(RecordBuffer* buffer) : buffer_(buffer) {}
  Err field_value(FieldDesc* field, FieldType* type_out, const TypedValue** value_out) override {
    *type_out = recbuf_current_type(field, buffer_);
    *value_out = recbuf_current_value(field, buffer_);
    // No pointer means that the slot has neither an edit nor a stored value marked present.
    if (!*value_out) return record_damaged_error();
    return {};
  }
  RecordBuffer* buffer() override { return buffer_; }

 private:
  RecordBuffer* buffer_;
};

// The language installs itself at start-up; without it no check expression
// can be worked out.
FieldCheckLanguage& language() {
  // Local to the function, so that it exists even when another file's static initialiser installs
  // the language.
  static FieldCheckLanguage l;
  return l;
}

// The kind of compilation of a check expression.
constexpr int kCompileCheck = 2;

Err field_error(const char* token, const FieldDesc* f) {
  char name[256];
  field_qualified_name(f, name, sizeof name);
  return err_make(1, token, name);
}

}  // namespace

void field_check_set_language(const FieldCheckLanguage& l) { language() = l; }
const FieldCheckLanguage& field_check_language() { return language(); }

Err field_validate(FieldDesc* field, FieldCheckRecord& record, bool force) {
  FieldDesc* f = field_base_field(field);
  if ((f->flags & kFieldRequired) || force) {
    FieldType type = 0;
    const TypedValue* value = nullptr;
    QB_TRY(record.field_value(f, &type, &value));
    if (value_is_null(type, *value)) return field_error("BadNull", f);
  }
  if (f->check.empty() || !*f->check.bytes()) return {};
  if (!language().compile || !language().evaluate)
    return hook_missing(language().compile ? "FieldCheckLanguage.evaluate" : "FieldCheckLanguage.compile");
  if (!f->check_code) {
    QB_TRY(language().compile(f->owner, f, 0, f->check.bytes(), field_name(f), kCompileCheck, &f->check_code));
    // The field's code is still null here, so the next validation compiles the text again.
    if (!f->check_code) return {};
  }
  FieldType type = 0;
  TypedValue result;
  value_init_text(&result);
  QB_TRY(language().evaluate(f->check_code, f, record.buffer(), 0, &type, &result));
  // A number fails even when it is not 0, because the type must be Boolean too.
  const bool passes = type == kTypeBoolean && result.word != 0;
  value_release(type, &result, Err()).ignore();
  return passes ? Err() : field_error("BadCheck", f);
}

Err record_validate_fields(RecordBuffer* record, bool force) {
  BufferRecord checked(record);
  for (FieldDesc* f = field_first(record->table); f; f = f->next) {
    if (recbuf_slot(record, f) < 0) continue;
    QB_TRY(field_validate(f, checked, force));
  }
  return {};
}

// Without force, only fields flagged as required are tested for null; field_check_formula_type is
// the caller that can force the test, for a primary key item.
Err record_check_fields(RecordCursor* cursor, RecordBuffer* record) { return record_validate_fields(record, false); }
