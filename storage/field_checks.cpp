/*
 * Validates one field of a record, first refusing null where a value is required, then evaluating
 * the field's check formula, which is compiled on first use and kept on the base field, through a
 * replaceable pair of language functions.
 */
#include "storage/field_checks.h"

#include "language/expr_compile.h"

namespace {

FieldCheckLanguage& language() {
  static FieldCheckLanguage l{expr_compile_formula, expr_evaluate_field};
  return l;
}

const char* name_for_message(const FieldDesc* f) { return field_name(f) ? field_name(f) : ""; }

}  // namespace

void field_check_set_language(const FieldCheckLanguage& l) {
  // A null member puts the default back rather than keeping the function set before.
  language().compile = l.compile ? l.compile : expr_compile_formula;
  language().evaluate = l.evaluate ? l.evaluate : expr_evaluate_field;
}

Err field_validate(FieldDesc* field, FieldCheckRecord& record, bool force) {
  FieldDesc* f = field_base_field(field);
  if ((f->flags & kFieldRequired) || force) {
    FieldType type = 0;
    const TypedValue* value = nullptr;
    QB_TRY(record.field_value(f, &type, &value));
    if (value_is_null(type, *value)) return err_make(1, "BadNull", name_for_message(f));
  }
  if (f->check.empty() || !*f->check.bytes()) return {};
  if (!f->check_code) {
    QB_TRY(language().compile(f->owner, f, 0, f->check.bytes(), field_name(f), kCompileCheck, &f->check_code));
    // Compiling gave neither error nor code: the field passes, and the next call compiles again.
    if (!f->check_code) return {};
  }
  FieldType type = 0;
  TypedValue result;
  value_init_text(&result);
  QB_TRY(language().evaluate(f->check_code, f, record.buffer(), 0, &type, &result));
  // Taken before the result is released; a non-Boolean result fails, even a non-zero number.
  const bool passes = type == kTypeBoolean && result.word != 0;
  value_release(type, &result, Err()).ignore();
  return passes ? Err() : err_make(1, "BadCheck", name_for_message(f));
}
