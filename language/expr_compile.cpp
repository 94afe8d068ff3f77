// Stand-in for the interpreter until it exists: compiled code cannot be evaluated yet.
#include "language/expr_compile.h"

Err expr_evaluate_field(CodeBlock* code, FieldDesc* field, RecordBuffer* record, int which, FieldType* type_out,
                        TypedValue* value_out) {
  *type_out = kTypeComment;
  return err_make(1, "ErExprYet", "");
}
