// Token steps, literal ranges, literal re-typing and conversions shared by
// the expression and statement compilers.
#include <cmath>
#include <cstring>
#include <string>

#include "fields/value_text.h"
#include "language/compiler/code_emit.h"
#include "language/compiler/expr_compile.h"
#include "language/compiler/expr_internal.h"

namespace {

// Returns text.size() when only blanks remain, so callers must check the bound before reading.
size_t skip_blanks(std::string_view text, size_t p) {
  while (p < text.size() && lex_is_blank(text[p])) ++p;
  return p;
}

// The type of a typed literal's instruction class; 0 for any other class.
FieldType typed_literal_type(uint32_t cls) {
  // literal_at takes 0 to mean "not a typed literal", so a new literal class must be added both
  // here and in typed_literal_value.
  switch (cls) {
    case ic::kBoolean: return kTypeBoolean;
    case ic::kInteger:
    case ic::kShortInteger: return kTypeInteger;
    case ic::kReal: return kTypeReal;
    case ic::kInterval: return kTypeInterval;
    case ic::kDate: return kTypeDate;
    default: return 0;
  }
}

// The value of the typed literal at `start`.
void typed_literal_value(const CodeBlock* block, uint32_t start, TypedValue* value) {
  // Boolean and short Integer values sit inside the instruction word itself; the other classes
  // keep theirs in the words that follow.
  const uint32_t w = code_word_at(block, start);
  switch (instr_class(w)) {
    case ic::kBoolean: value->word = static_cast<int32_t>(instr_operand(w)); break;
    case ic::kInteger: value->word = static_cast<int32_t>(code_word_at(block, start + 4)); break;
    case ic::kShortInteger: value->word = instr_signed_operand(w); break;
    case ic::kReal: {
      // The low word comes first: 0x00000000 then 0x3FF80000 form 0x3FF8000000000000, which is 1.5
      // as an IEEE 754 double.
      const uint64_t bits =
          code_word_at(block, start + 4) | (static_cast<uint64_t>(code_word_at(block, start + 8)) << 32);
      std::memcpy(&value->real, &bits, sizeof bits);
      break;
    }
    case ic::kInterval:
      for (int i = 0; i < 6; ++i) value->interval.part[i] = static_cast<int32_t>(code_word_at(block, start + 4 + 4 * i));
      break;
    case ic::kDate:
      value->date.year = static_cast<int32_t>(code_word_at(block, start + 4));
      value->date.packed = code_word_at(block, start + 8);
      break;
    default: break;
  }
}

// The text of a literal: its own bytes, or a typed literal's display text.
Err literal_text(const CodeBlock* block, const Literal& literal, uint32_t start, std::string* text,
                 int32_t* file_type) {
  *file_type = literal.file_type;
  if (literal.text) {
    text->assign(literal.bytes ? literal.bytes : "", literal.length);
    return {};
  }
  // A typed literal does not keep the spelling it was written with, so its value is formatted
  // again and the text may differ from the source.
  const FieldType type = typed_literal_type(literal.instruction_class);
  TypedValue value;
  typed_literal_value(block, start, &value);
  uint32_t content = 0, offset = 0;
  FlexAnchor* anchor = nullptr;
  int32_t length = 0;
  QB_TRY(value_format(type, value, 0, nullptr, nullptr, &content, &anchor, &offset, &length));
  text->assign(length > 0 && anchor && anchor->bytes() ? anchor->bytes() + offset : "",
               length > 0 ? static_cast<size_t>(length) : 0);
  *file_type = 0xFFF;
  return {};
}

// Reads a text as a value of a type that is not a text form.
Err parse_text(const std::string& text, int32_t file_type, FieldType type, TypedValue* value) {
  FlexAnchor anchor;
  QB_TRY(flex_set_string(&anchor, text.c_str()));
  Err e = value_parse(type, value, 0, nullptr, static_cast<uint32_t>(file_type), &anchor, 0,
                      static_cast<int32_t>(text.size()));
  // The parse error is held in e until the anchor is freed, so that the buffer is released on both
  // paths.
  flex_free(&anchor).ignore();
  QB_TRY(e);
  if (type == kTypeReal && !std::isfinite(value->real)) return err_make(0, "ErExpr1");
  return {};
}

// Emits the literal of `type` for a literal at `start` (at the end of the
// code, not yet replacing it).
Err emit_retyped(CompileContext* cx, const Literal& literal, uint32_t start, FieldType type) {
  CodeBlock* block = cx->block;
  if (!literal.text) {
    const FieldType from = typed_literal_type(literal.instruction_class);
    TypedValue value;
    typed_literal_value(block, start, &value);
    // A direct value conversion is tried first. When it does not return 1, the literal goes
    // through its display text below, and the value is read afresh from the block.
    if (value_convert(from, type, &value) == 1) {
      if (type == kTypeReal && !std::isfinite(value.real)) return err_make(0, "ErExpr1");
      return emit_constant(block, type, value);
    }
  }
  std::string text;
  int32_t file_type = 0xFFF;
  // Copies the text out before anything is emitted, so the emitters do not read through
  // literal.bytes while the block grows.
  QB_TRY(literal_text(block, literal, start, &text, &file_type));
  switch (type) {
    case kTypeText:
      // Emitted as a bare text, so literal_at recognises the result even when quoted texts are
      // excluded.
      return emit_text(block, text.data(), text.size(), ic::kBareText);
    case kTypeGraphic:
    case kTypeFile:
      if (type == kTypeGraphic && text.empty()) file_type = 0xAFF;
      return emit_file_literal(block, file_type, text.data(), 0, static_cast<uint32_t>(text.size()));
    default: {
      TypedValue value;
      QB_TRY(parse_text(text, file_type, type, &value));
      return emit_constant(block, type, value);
    }
  }
}

}  // namespace

// --- Tokens -------------------------------------------------------------------------

bool token_is_keyword(const CompileContext* cx, const char* name) {
  // A negative row means the token is no keyword; the range is checked before the table is read.
  const int row = cx->lexer->keyword_row;
  return row >= 0 && row < kKeywordRows && names_equal_nocase(keyword_row(row).name, name);
}

Err expect(CompileContext* cx, int32_t cls, const char* error_token) {
  if (!token_is(cx, cls)) return err_make(0, error_token);
  return next_token(cx);
}

// Looks at the source directly, leaving the lexer's position and current token alone. '\0' stands
// for the end of the source.
char peek_char(const CompileContext* cx) {
  const size_t p = skip_blanks(cx->source, cx->position);
  return p < cx->source.size() ? cx->source[p] : '\0';
}

bool peek_empty_brackets(const CompileContext* cx) {
  size_t p = skip_blanks(cx->source, cx->position);
  if (p >= cx->source.size() || cx->source[p] != '(') return false;
  p = skip_blanks(cx->source, p + 1);
  return p < cx->source.size() && cx->source[p] == ')';
}

// --- Code -----------------------------------------------------------------------------

Err insert_conversion(CompileContext* cx, uint32_t at, FieldType type) {
  // The word is appended, then moved back to `at`. `at` is a copy, so a caller that inserts before
  // an operand must add 4 to that operand's offset itself.
  const uint32_t end = code_end(cx);
  QB_TRY(putword(cx->block, (static_cast<uint32_t>(type) << 8) | op::kConvert, ic::kUnary));
  return code_move_range(cx->block, &at, end, end + 4);
}

bool literal_at(const CodeBlock* block, uint32_t start, uint32_t end, bool quoted, Literal* out) {
  if (start >= end || end > block->code_length) return false;
  const uint32_t w = code_word_at(block, start);
  const uint32_t cls = instr_class(w);
  uint32_t words = 0;
  int effect = 0;
  // The range must be exactly one instruction. A Real literal at 100 takes three words and ends at
  // 112; with a conversion word behind it the range ends at 116 and no longer counts as a literal.
  // On false, *out must not be used.
  if (!code_instr_arity(block, start, &words, &effect) || start + words * 4 != end) return false;
  *out = Literal{};
  out->instruction_class = cls;
  if (cls == ic::kBareText || (cls == ic::kQuotedText && quoted)) {
    out->text = true;
    out->bytes = code_ref_text(block, code_reference_at(block, start));
    out->length = static_cast<uint32_t>(std::strlen(out->bytes));
    return true;
  }
  if (cls == ic::kBuiltin && instr_operand(w) == kFileLiteralOpcode) {
    // A file literal counts as a text only if its type word says Text; other file literals are not
    // literals for re-typing.
    if (code_word_at(block, start + 4) != static_cast<uint32_t>(kTypeText)) return false;
    CodeFileData data;
    if (!code_ref_file_data(block, code_word_at(block, start + 12), &data)) return false;
    const uint32_t offset = code_word_at(block, start + 16);
    const uint32_t length = code_word_at(block, start + 20);
    // Added in 64 bits so the sum cannot wrap: offset 0xFFFFFFFF with length 2 gives 0x100000001,
    // not 1, and is rejected.
    if (static_cast<uint64_t>(offset) + length > data.size) return false;
    out->text = true;
    out->bytes = reinterpret_cast<const char*>(data.bytes) + offset;
    out->length = length;
    out->file_type = static_cast<int32_t>(code_word_at(block, start + 8));
    return true;
  }
  return typed_literal_type(cls) != 0;
}

// A trial run of literal_retype that emits nothing. It tries the same routes, direct conversion
// and then parsing the display text, so the two must be changed together.
bool literal_reads_as(const CodeBlock* block, const Literal& literal, uint32_t start, FieldType type) {
  if (type == kTypeFormula) return false;
  if (literal.text && field_type_is_text_form(type)) return true;
  if (!literal.text) {
    const FieldType from = typed_literal_type(literal.instruction_class);
    if (from == type) return true;
    TypedValue value;
    typed_literal_value(block, start, &value);
    if (value_convert(from, type, &value) == 1) return true;
    if (field_type_is_text_form(type)) return true;
  }
  std::string text;
  int32_t file_type = 0xFFF;
  if (literal_text(block, literal, start, &text, &file_type)) return false;
  TypedValue value;
  // The parse error is dropped on purpose: here it only means "does not read as this type".
  return !parse_text(text, file_type, type, &value);
}

Err literal_retype(CompileContext* cx, uint32_t start, uint32_t* end, FieldType type) {
  Literal literal;
  if (!literal_at(cx->block, start, *end, true, &literal))
    return err_make(0, "ErCodeRange", static_cast<int>(start), static_cast<int>(*end));
  if (type == kTypeFormula) return err_make(0, "ErExprT3");
  // A text stays the literal it is; a typed literal of the type is already right.
  if (literal.text && type == kTypeText) return {};
  if (!literal.text && typed_literal_type(literal.instruction_class) == type) return {};
  // The new literal is built at the end of the code while the old one is still readable, and only
  // then takes its place.
  const uint32_t new_start = code_end(cx);
  if (Err e = emit_retyped(cx, literal, start, type)) {
    // Cuts off whatever was emitted before the failure, leaving the code as long as it was.
    cx->block->code_length = new_start;
    return e;
  }
  return code_replace_range(cx->block, start, end, new_start, code_end(cx));
}

Err literal_try_retype(CompileContext* cx, uint32_t start, FieldType type, bool* done) {
  *done = false;
  Literal literal;
  if (!literal_from(cx, start, true, &literal)) return {};
  // Not reading as the type is no error: *done stays false with code and type untouched, so the
  // caller can try another type.
  if (!literal_reads_as(cx->block, literal, start, type)) return {};
  uint32_t end = code_end(cx);
  QB_TRY(literal_retype(cx, start, &end, type));
  set_type(cx, type);
  *done = true;
  return {};
}

// --- Errors -------------------------------------------------------------------------

Err types_mismatch(FieldType a, FieldType b) {
  // The first name is copied before field_type_name runs again, so the message does not depend on
  // that result outliving the second call.
  const std::string first = field_type_name(a);
  return err_make(0, "ErExpr8", first.c_str(), field_type_name(b));
}

Err type_error(const char* token, FieldType found) { return err_make(0, token, field_type_name(found)); }

Err NestingLevel::check() const {
  // A depth equal to the limit still passes. The recursive compile functions check this before
  // descending, so deeply nested source ends in an error instead of exhausting the native stack.
  return cx_->nesting > kMaxCompileNesting ? err_make(0, "ErExpr26") : Err();
}
