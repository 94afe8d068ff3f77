// Compiling and evaluating the formulas and check expressions of fields:
// what the record layer asks of the language.
//
//   expr_compile_formula  compiles a field's formula (kind 8) or its check
//                         expression (kind 2) into code; an empty text gives
//                         no code and success; a text that does not compile
//                         gives the language's error and no code.
//   expr_evaluate_field   runs such code over a record: the new values
//                         (which 0) or the old ones (which 1); gives the
//                         result's type and value.
#pragma once

#include <cstdint>

#include "fields/field_type.h"
#include "fields/typed_value.h"
#include "host/error.h"

struct TableDesc;
struct FieldDesc;
struct CodeBlock;
struct RecordBuffer;

// Kinds of compilation.
inline constexpr int kCompileCheck = 2;
inline constexpr int kCompileFormula = 8;

Err expr_compile_formula(TableDesc* table, FieldDesc* field, int flag, const char* text, const char* field_name,
                         int kind, CodeBlock** code_out);
Err expr_evaluate_field(CodeBlock* code, FieldDesc* field, RecordBuffer* record, int which, FieldType* type_out,
                        TypedValue* value_out);
