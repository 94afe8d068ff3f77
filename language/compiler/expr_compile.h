// The expression compiler: one expression, in a single pass by recursive
// descent, into instruction words appended to the context's block.
//
// Levels, loosest first (each calls the next for its operands):
//   expression      logic [ "=>" expression ":" expression ]
//   logic           not-level { (And | Or) not-level }
//   not-level       (Not | NotTrue) not-level | comparison
//   comparison      [comparison-operator] additive [comparison-operator additive]
//   additive        multiplicative { (+ | -) multiplicative }
//   multiplicative  power { (* | / | Div | Mod) power }
//   power           unary { ^ unary }
//   unary           [+ | -] primary
//   primary         literal, field, variable, call, "(" expression ")", ...
//
// The type of the value compiled so far is kept in the block's result type.
// Text literals are re-typed at compile time to the type their context
// needs; a conversion instruction (class 1, type << 8 | 20) is moved to the
// end of an operand where an Integer meets a Real or a Variant meets a
// typed slot.
//
// Every function here starts at the context's current token and leaves the
// first token after what it compiled as the current one.  The first error
// ends the compilation; the code already written stays in the block and the
// caller discards the block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fields/field_type.h"
#include "fields/typed_value.h"
#include "host/base/error.h"
#include "host/base/flex.h"
#include "language/compiler/compile_context.h"

struct CodeBlock;
struct DatabaseCatalogue;
struct FieldDesc;

// Kinds of operand unification.
enum : int {
  kUnifyComparison = 2,
  kUnifyNumeric = 3,
  kUnifyAdditive = 8,  // also the two branches of a conditional
};
// The operator given for a unification that has none (a conditional).
inline constexpr uint32_t kNoOperator = 0xFF;

// Compiles an expression starting at the current token.  Nesting deeper
// than kMaxCompileNesting is "ErExpr26".
Err expr_compile(CompileContext* cx);

// Makes the value compiled from `start` to the end of the code a value of
// type `wanted`: nothing for Variant, Formula or the same type; a Variant
// value gets a conversion; a Boolean wanted with an implicit field compares
// the field with the value; a pair the value-conversion rule forbids is
// "ErCvt"; a literal is re-typed; anything else gets a conversion.
Err convert_to_type(CompileContext* cx, uint32_t start, FieldType wanted);

// Unifies the operands of a binary operator: the left one from `left_start`
// to *right_start, the right one from there to the end of the code, of
// types `left` and `right`.  Re-types literals and inserts conversions
// (*right_start moves with them) and sets the block's result type.
Err expr_unify_operands(CompileContext* cx, uint32_t left_start, uint32_t* right_start, FieldType left,
                        FieldType right, uint32_t op, int kind);

// Where a Boolean is required: Variant passes, an object is converted, and
// any other value is compared with the implicit field ("ErExpr6" when there
// is none).  The value runs from `start` to the end of the code.
Err require_boolean(CompileContext* cx, uint32_t start);

// Integer, Real and Variant pass; a text literal is re-typed as Integer,
// else Real; anything else is "ErExpr7".
Err require_number(CompileContext* cx, uint32_t start);

// Replaces the literal from `start` to *end with the literal of `type`
// (read with the typed-value parser; an empty text read as Graphic is a
// Draw file); *end becomes the end of the new literal.  Formula is
// "ErExprT3"; a text that does not read as the type gives the parser's
// error; a Real that comes out infinite or not a number is "ErExpr1".
Err literal_retype(CompileContext* cx, uint32_t start, uint32_t* end, FieldType type);

// After As: the current token must be a field name ("ErSQL10"); its text is
// copied into `name` and the token after it is read.
Err sql_parse_as_name(FlexAnchor* name, CompileContext* cx);

// A file name made canonical against, or relative to, the directory of the
// database's root file; `out` holds 256 bytes.  Without a database the
// name is taken as it stands.
Err file_name_canonical(const DatabaseCatalogue* database, const char* name, char* out);
Err file_name_relative(const DatabaseCatalogue* database, const char* name, char* out);
