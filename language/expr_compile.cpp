// Stand-in for the expression compiler and interpreter until they exist: no text compiles yet.
#include "language/expr_compile.h"

Err expr_compile_formula(TableDesc* table, FieldDesc* field, int flag, const char* text, const char* field_name,
                         int kind, CodeBlock** code_out) {
  *code_out = nullptr;
  if (!text || !*text) return {};
  return err_make(1, "ErExprYet", text);
}

Err expr_evaluate_field(CodeBlock* code, FieldDesc* field, RecordBuffer* record, int which, FieldType* type_out,
                        TypedValue* value_out) {
  *type_out = kTypeComment;
  return err_make(1, "ErExprYet", "");
}
