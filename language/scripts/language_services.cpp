/*
 * Connects the field, record and catalogue layers to the language by handing them function
 * pointers, so that they can compile, evaluate and release code without calling the language
 * directly. language_install_services fills the hooks and then seeds the random generator; the
 * small functions before it give language calls the signatures those hooks take.
 */
#include "language/scripts/language_services.h"

#include "catalogue/database/catalogue_services.h"
#include "fields/field_desc.h"
#include "language/compiler/code_query.h"
#include "language/compiler/error_list.h"
#include "language/compiler/expr_compile.h"
#include "language/compiler/formula_entry.h"
#include "language/scripts/global_functions.h"
#include "language/scripts/querydef_object.h"
#include "language/vm/vm_random.h"
#include "platform/clock.h"
#include "language/vm/vm_entries.h"
#include "storage/records/field_checks.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"

namespace {

Err compile_check(TableDesc* table, FieldDesc* field, int flag, const char* text, const char* field_name, int kind,
                  CodeBlock** code_out) {
  return expr_compile_formula(table, field, flag, text, field_name, kind, code_out);
}

bool walk_fields(const CodeBlock* code, bool (*visit)(FieldDesc* field, void* context), void* context) {
  return code_visit_fields(code, visit, context);
}

// A QueryDef value whose query cannot be reached counts as null.
bool object_missing(FieldType type, void* object) {
  // The type is tested before the cast, since `object` is a QueryDefObject only for that type. A
  // null pointer gives false here.
  return type == kTypeQueryDef && object && querydef_item_missing(static_cast<const QueryDefObject*>(object));
}

}  // namespace

void language_install_services() {
  field_check_set_language({.compile = compile_check, .evaluate = expr_evaluate_field});
  field_values_set_evaluator(expr_evaluate_field);
  set_object_missing_hook(object_missing);
  recbuf_set_code_walk(walk_fields);
  // A reference to the shared table, so the assignments below change what its other users see.
  FieldServices& fields = field_services();
  fields.code_list_free = code_list_free;
  fields.compiled_formula = field_compiled_formula;
  fields.errlist_remove_field = errlist_remove_field;
  catalogue_services().script_release = cat_script_release;
  // Random: one generator for the program, seeded once from the clock.
  vm_random_seed(static_cast<uint64_t>(clock_now_unix_ns()));
}
