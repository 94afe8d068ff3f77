// The formula entry: one expression (a calculated field's formula, a
// default, a check or search condition, a layout expression) into a block
// of a wanted result type; and the compile services of fields.
//
// A block's compiling flag is set for the whole of a compilation, so a
// formula that reaches its own field through other formula fields fails
// with "ErExpr27" instead of recursing.  File data loaded by File and
// FileIn literals stays with the block until its next compilation ends.
//
// Errors of a compilation for a field are handed to the error list; what it
// does not absorb comes back wrapped as "ErInField" with the field's name
// (an error that already is one, from a formula it refers to, is passed up
// unchanged).  Status codes pass up as they are.
#pragma once

#include <cstdint>
#include <string_view>

#include "fields/field_type.h"
#include "host/base/error.h"
#include "language/compiler/compile_context.h"

struct CodeBlock;
struct DatabaseCatalogue;
struct FieldDesc;
struct TableDesc;

struct FormulaCompile {
  DatabaseCatalogue* database = nullptr;        // else the database of the table
  FieldDesc* implicit_field = nullptr;          // the field a search or check is about
  TableDesc* table = nullptr;                   // the table or view field names refer to
  std::string_view text;
  const char* name = nullptr;                   // its first two words are the context words
  FieldType wanted = kTypeVariant;
  CodeBlock** block = nullptr;                  // where the block is kept (*block made when null);
                                                // none: only whether the text compiles
  FieldDesc* owner = nullptr;                   // the field whose formula this is
  DatabaseCatalogue* block_database = nullptr;  // the database a new block belongs to
  int syntax_mode = kModeStored;                // stored texts are in mode 2
  uint32_t flags = 0;                           // kCompileEveryField
  int variant = 0;                              // which formula of the owner (0 formula, 1 check)
  int nesting = 0;                              // levels already entered by the caller
  QueryPart* part = nullptr;                    // a query's part: names resolve against its tree
  QueryPart* query_root = nullptr;              // and parameters against its statement's root
  int aggregate = 0;                            // the text is the argument of the aggregate of this
                                                // kind (1 Sum .. 5 Max) that a query folds per group
  size_t* fault_at = nullptr;                   // gets where a failed compile stopped
};

// Compiles the text into *block.  An empty text (or one of only blanks and
// comments) gives no block and success.  On error, or when no code results,
// the block is freed and *block cleared; a block already being compiled is
// left alone ("ErExpr27").
Err expr_compile_formula(const FormulaCompile& request);

// The entry the record layer calls: kind 2 compiles a check of the field
// (the field as implicit field, Boolean wanted), kind 8 a formula or
// default (the field's type wanted).
inline constexpr int kCompileCheck = 2;
inline constexpr int kCompileFormula = 8;
Err expr_compile_formula(TableDesc* table, FieldDesc* field, int flag, const char* text, const char* field_name,
                         int kind, CodeBlock** code_out);

// When the field has no cached result type: compiles its formula (or
// default) into its block with its type wanted and caches the block's
// result type (Formula when no block resulted).  Gives the cached type.
Err field_compiled_formula(FieldDesc* field, FieldType* type_out);
// The same from inside another compilation, `nesting` levels deep.
Err field_compile_formula_nested(FieldDesc* field, int nesting, FieldType* type_out);

// The same for a query column: only when the field has a non-empty formula
// (its alternative expression first) and no cached type; names refer to the
// view.
Err field_formula_recompile(FieldDesc* field, DatabaseCatalogue* database, TableDesc* view, int option);
inline Err field_compile_column(FieldDesc* field, TableDesc* view) {
  return field_formula_recompile(field, nullptr, view, 0);
}

// A new condition block at the head of the chain: field a = field b.
Err code_block_equality(CodeBlock** chain, FieldDesc* a, FieldDesc* b, DatabaseCatalogue* database);
