// What the files of the expression and statement compilers share: token
// steps, literal ranges, conversions and the nesting bound.
#pragma once

#include <cstdint>

#include "fields/field_type.h"
#include "fields/typed_value.h"
#include "host/base/error.h"
#include "language/compiler/code_block.h"
#include "language/compiler/compile_context.h"
#include "language/keywords/keywords.h"
#include "language/compiler/lexer.h"

// --- Tokens -----------------------------------------------------------------------

inline Err next_token(CompileContext* cx) { return lex_next_token(&cx->position, cx->lexer); }
// Reads the next token in declaration mode (names being declared are not
// looked up and need not be constants).
inline Err next_declared(CompileContext* cx) {
  cx->declaring = true;
  Err e = next_token(cx);
  cx->declaring = false;
  return e;
}
inline int32_t token_class(const CompileContext* cx) { return cx->lexer->token_class; }
inline int32_t token_value(const CompileContext* cx) { return cx->lexer->value; }
inline const char* token_text(const CompileContext* cx) { return lex_token_text(cx->lexer); }
inline bool token_is(const CompileContext* cx, int32_t cls) { return cx->lexer->token_class == cls; }
inline bool token_is_op(const CompileContext* cx, int32_t cls, uint32_t op) {
  return cx->lexer->token_class == cls && static_cast<uint32_t>(cx->lexer->value) == op;
}
// The statement word of that opcode (class 27).
inline bool token_is_statement(const CompileContext* cx, uint32_t opcode) {
  return token_is_op(cx, tok::kStatement, opcode);
}
// The keyword row of the current token is the named row.
bool token_is_keyword(const CompileContext* cx, const char* name);

// The current token must be of the class: then the next one is read;
// otherwise the error of the message token (made only then: brackets are
// read far more often than they are missing).
Err expect(CompileContext* cx, int32_t cls, const char* error_token);

// The first character at or after the position that is not a blank; 0 at
// the end of the text.
char peek_char(const CompileContext* cx);
// True when "(" and then ")" (blanks between) follow the position.
bool peek_empty_brackets(const CompileContext* cx);

// Statement words (opcodes of class 27).
namespace stmt {
enum : uint32_t {
  kDim = 0, kTry = 2, kExcept = 3, kEndTry = 4, kFor = 5, kTo = 6, kStep = 7, kNext = 8,
  kWhile = 9, kEndWhile = 10, kRepeat = 11, kUntil = 12, kEndIf = 13, kLayout = 14, kSave = 15,
  kSaveData = 16, kAppendData = 17, kOpenMenu = 18, kCloseMenu = 19, kChooseMenu = 20, kPlay = 21,
  kSearch = 22, kSort = 23, kEditLayout = 24, kBrowse = 25,
};
}  // namespace stmt

// Opcodes of the special built-ins (class 11).
namespace builtin {
enum : uint32_t {
  kFile = 24, kFileIn = 25, kFileData = 26, kFileLink = 27, kFileName = 28, kMedian = 29, kSum = 30,
  kCount = 31, kAverage = 32, kMin = 33, kMax = 34, kCase = 35, kPi = 36, kSerial = 37, kUser = 38,
  kAbs = 0, kStr = 10, kError = 83,
};
}  // namespace builtin

// --- Code ---------------------------------------------------------------------------

inline uint32_t code_end(const CompileContext* cx) { return cx->block->code_length; }
inline FieldType current_type(const CompileContext* cx) { return cx->block->result_type; }
inline void set_type(CompileContext* cx, FieldType type) { cx->block->result_type = type; }

// Inserts a conversion to `type` at `at` (the end of the operand it
// converts).
Err insert_conversion(CompileContext* cx, uint32_t at, FieldType type);

// One literal of the code.
struct Literal {
  uint32_t instruction_class = 0;  // 2, 3, 4-9, or 11 for a file literal
  bool text = false;               // a text: bare word, quoted, or a Text file literal
  const char* bytes = nullptr;     // a text's bytes
  uint32_t length = 0;
  int32_t file_type = 0xFFF;
};
// True when the code from `start` to `end` is exactly one literal.  Quoted
// texts count only with `quoted`.
bool literal_at(const CodeBlock* block, uint32_t start, uint32_t end, bool quoted, Literal* out);
// The same for the code from `start` to the end.
inline bool literal_from(const CompileContext* cx, uint32_t start, bool quoted, Literal* out) {
  return literal_at(cx->block, start, cx->block->code_length, quoted, out);
}
// Whether the literal reads as a value of the type.
bool literal_reads_as(const CodeBlock* block, const Literal& literal, uint32_t start, FieldType type);
// Re-types the literal from `start` to the end of the code when it reads as
// the type; *done says whether it did.
Err literal_try_retype(CompileContext* cx, uint32_t start, FieldType type, bool* done);

// The whole compiled text is the argument of an aggregate that a query
// folds per group (kind 1 Sum, 2 Count, 3 Average, 4 Min, 5 Max): a literal
// is re-typed as Integer or else Real (as an aggregate's first argument
// is), and a Sum takes no Text, picture, file or Date ("ErExpr7").  An
// Integer stays Integer: the group's Integer sum is checked for overflow.
Err query_aggregate_argument(CompileContext* cx, int kind);

// --- Errors -------------------------------------------------------------------------

// "ErExpr8": the two types cannot be combined.
Err types_mismatch(FieldType a, FieldType b);
// A token with a type name: "ErExpr7", "ErExpr25" and the like.
Err type_error(const char* token, FieldType found);

// --- Nesting --------------------------------------------------------------------------

// One level of nesting for its lifetime; check() is "ErExpr26" beyond the
// bound.
class NestingLevel {
 public:
  explicit NestingLevel(CompileContext* cx) : cx_(cx) { ++cx_->nesting; }
  ~NestingLevel() { --cx_->nesting; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
  Err check() const;

 private:
  CompileContext* cx_;
};

// --- Parts of the compiler in other files -------------------------------------------

// A primary, and the additive level (expr_parser.cpp).
Err compile_primary(CompileContext* cx);
Err compile_additive(CompileContext* cx);
// A field-name token: resolved, compiled when it is an uncompiled formula,
// emitted (expr_names.cpp).
Err compile_field_name(CompileContext* cx);
// Resolves the current field-name token without emitting it.
Err resolve_field_name(CompileContext* cx, FieldDesc** field_out);
// A bare word is a constant, but where the same word also names a field
// the writer may well have meant the field: comparing the word as a
// constant would quietly turn a condition into one that is always true or
// always false.  "ErNameConst" ("ErNameQuote" in a search or update line)
// for a word beginning with a letter that names
// a field of the query's tree (or of the context's table); success
// otherwise.  (User-syntax text reaches the compiler in the stored syntax,
// where the word is bare either way, so the stored syntax is held to it too.)
Err refuse_constant_naming_field(const CompileContext* cx);
// The value type of a referenced field, compiling its formula first when it
// has not been compiled ("ErExprT4" when it has none).
Err referenced_field_type(CompileContext* cx, FieldDesc* field, FieldType* type_out);
// The implicit field compared with the value from `start` (rule 2), or with
// what follows a leading comparison operator (rule 1).
Err compare_with_implicit_field(CompileContext* cx, uint32_t start);
Err compile_leading_comparison(CompileContext* cx);
// A call of a row with a signature; the current token is the function or
// method word (expr_calls.cpp).  `statement`: the call stands as a
// statement.
Err compile_signature_call(CompileContext* cx, bool statement);
// A special built-in (class 11).
Err compile_special(CompileContext* cx);
// The call of a script Function or Sub (statements.cpp), then a method
// chain on its result.
Err compile_function_call(CompileContext* cx);
// After the last token of a call (already consumed, the next not read): a
// "." directly after an object result chains a method; otherwise the next
// token is read.  `statement`: the call stands as a statement.
Err finish_call(CompileContext* cx, bool statement);
