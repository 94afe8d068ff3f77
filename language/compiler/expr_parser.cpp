// The levels of the expression grammar, from the conditional down to the
// primaries.
#include <cstring>

#include "catalogue/database/database_catalogue.h"
#include "language/compiler/code_emit.h"
#include "language/compiler/expr_compile.h"
#include "language/compiler/expr_internal.h"

namespace {

Err compile_logic(CompileContext* cx);

// The two branches of a conditional whose condition ends at `condition_end`
// (the "=>" or Then already read): a, Else or ":", b.  Layout: condition,
// jump-if-not to b, a, jump to the end, b.
Err compile_branches(CompileContext* cx, uint32_t condition_end) {
  const uint32_t a_start = code_end(cx);
  QB_TRY(expr_compile(cx));
  const FieldType a = current_type(cx);
  if (!token_is(cx, tok::kElse)) return err_make(0, "ErExpr14");
  QB_TRY(next_token(cx));
  uint32_t b_start = code_end(cx);
  QB_TRY(expr_compile(cx));
  QB_TRY(expr_unify_operands(cx, a_start, &b_start, a, current_type(cx), kNoOperator, kUnifyAdditive));
  uint32_t at = b_start;
  QB_TRY(emit_jump(cx->block, &at, static_cast<int32_t>(code_end(cx)), ic::kJump));
  at = condition_end;
  return emit_jump(cx->block, &at, static_cast<int32_t>(b_start + 4), ic::kJumpIfNot);
}

Err compile_not(CompileContext* cx);

Err compile_logic(CompileContext* cx) {
  const uint32_t start = code_end(cx);
  QB_TRY(compile_not(cx));
  while (token_is(cx, tok::kBinaryLogic)) {
    QB_TRY(require_boolean(cx, start));
    const uint32_t op = static_cast<uint32_t>(token_value(cx));
    QB_TRY(next_token(cx));
    const uint32_t right = code_end(cx);
    QB_TRY(compile_not(cx));
    QB_TRY(require_boolean(cx, right));
    QB_TRY(putword(cx->block, op, ic::kBinary));
    set_type(cx, kTypeBoolean);
  }
  return {};
}

Err compile_comparison(CompileContext* cx);

Err compile_not(CompileContext* cx) {
  if (!token_is(cx, tok::kPrefixLogic)) return compile_comparison(cx);
  NestingLevel level(cx);
  QB_TRY(level.check());
  const uint32_t op = static_cast<uint32_t>(token_value(cx));
  QB_TRY(next_token(cx));
  const uint32_t start = code_end(cx);
  QB_TRY(compile_not(cx));
  QB_TRY(require_boolean(cx, start));
  QB_TRY(putword(cx->block, op, ic::kUnary));
  set_type(cx, kTypeBoolean);
  return {};
}

Err compile_comparison(CompileContext* cx) {
  if (token_is(cx, tok::kCompare)) return compile_leading_comparison(cx);
  const uint32_t left = code_end(cx);
  QB_TRY(compile_additive(cx));
  if (!token_is(cx, tok::kCompare)) return {};
  const FieldType a = current_type(cx);
  const uint32_t op = static_cast<uint32_t>(token_value(cx));
  QB_TRY(next_token(cx));
  uint32_t right = code_end(cx);
  QB_TRY(compile_additive(cx));
  QB_TRY(expr_unify_operands(cx, left, &right, a, current_type(cx), op, kUnifyComparison));
  QB_TRY(putword(cx->block, op, ic::kBinary));
  set_type(cx, kTypeBoolean);
  return {};
}

Err compile_power(CompileContext* cx);
Err compile_unary(CompileContext* cx);

// One left-associative level: operands of the next level joined by the
// operators of one token class, each pair unified with the level's kind.
// "/" gives a Real (an Interval from an Interval), Div and Mod an Integer.
Err compile_binary_level(CompileContext* cx, int32_t operator_class, Err (*operand)(CompileContext*), int kind) {
  const uint32_t left = code_end(cx);
  QB_TRY(operand(cx));
  while (token_is(cx, operator_class)) {
    const FieldType a = current_type(cx);
    const uint32_t op = static_cast<uint32_t>(token_value(cx));
    QB_TRY(next_token(cx));
    uint32_t right = code_end(cx);
    QB_TRY(operand(cx));
    QB_TRY(expr_unify_operands(cx, left, &right, a, current_type(cx), op, kind));
    QB_TRY(putword(cx->block, op, ic::kBinary));
    if (op == op::kDivide) set_type(cx, a == kTypeInterval ? kTypeInterval : kTypeReal);
    else if (op == op::kDiv || op == op::kMod) set_type(cx, kTypeInteger);
  }
  return {};
}

Err compile_multiplicative(CompileContext* cx) {
  return compile_binary_level(cx, tok::kMultiplicative, compile_power, kUnifyNumeric);
}

Err compile_power(CompileContext* cx) { return compile_binary_level(cx, tok::kPower, compile_unary, kUnifyNumeric); }

}  // namespace

Err compile_additive(CompileContext* cx) {
  return compile_binary_level(cx, tok::kAdditive, compile_multiplicative, kUnifyAdditive);
}

namespace {

// A leading "+" is skipped; a leading "-" negates the primary (so -2^2 is
// (-2)^2).
Err compile_unary(CompileContext* cx) {
  if (token_is_op(cx, tok::kAdditive, op::kAdd)) QB_TRY(next_token(cx));
  if (!token_is_op(cx, tok::kAdditive, op::kSubtract)) return compile_primary(cx);
  QB_TRY(next_token(cx));
  const uint32_t start = code_end(cx);
  QB_TRY(compile_primary(cx));
  QB_TRY(require_number(cx, start));
  return putword(cx->block, op::kNegate, ic::kUnary);
}

// "(" argument ")" of the fixed-argument built-ins.
enum class Argument { kNumber, kText };

Err compile_bracketed_argument(CompileContext* cx, Argument kind) {
  QB_TRY(expect(cx, tok::kOpenParen, "ErExpr21"));
  const uint32_t start = code_end(cx);
  QB_TRY(expr_compile(cx));
  if (kind == Argument::kNumber) {
    QB_TRY(require_number(cx, start));
  } else {
    const FieldType t = current_type(cx);
    if (t != kTypeText && t != kTypeVariant) {
      const std::string found = field_type_name(t);
      return err_make(0, "ErExprType", found.c_str(), field_type_name(kTypeText));
    }
  }
  if (!token_is(cx, tok::kCloseParen)) return err_make(0, "ErExpr24", token_text(cx));
  return {};
}

// A built-in of one argument: "(" argument ")", class 11 with the opcode.
Err compile_fixed_builtin(CompileContext* cx, Argument kind, FieldType result) {
  const uint32_t opcode = static_cast<uint32_t>(token_value(cx));
  QB_TRY(next_token(cx));
  QB_TRY(compile_bracketed_argument(cx, kind));
  const FieldType argument = current_type(cx);
  QB_TRY(putword(cx->block, opcode, ic::kBuiltin));
  set_type(cx, result == kTypeComment ? argument : result);
  return next_token(cx);
}

// Str$ converts the next primary, which needs no brackets.
Err compile_str(CompileContext* cx) {
  QB_TRY(next_token(cx));
  NestingLevel level(cx);
  QB_TRY(level.check());
  QB_TRY(compile_primary(cx));
  const FieldType t = current_type(cx);
  if (t != kTypeBoolean && t != kTypeInteger && t != kTypeReal && t != kTypeInterval && t != kTypeDate &&
      t != kTypeText)
    return type_error("ErExpr28", t);
  QB_TRY(putword(cx->block, builtin::kStr, ic::kBuiltin));
  set_type(cx, kTypeText);
  return {};
}

// A type name converts the next primary to that type.
Err compile_type_conversion(CompileContext* cx) {
  const FieldType type = token_value(cx);
  QB_TRY(next_token(cx));
  NestingLevel level(cx);
  QB_TRY(level.check());
  const uint32_t start = code_end(cx);
  QB_TRY(compile_primary(cx));
  QB_TRY(convert_to_type(cx, start, type));
  // A literal converted on purpose keeps the type asked for: the operator
  // it meets must not re-type it to the other side's (Integer 65 + 93 is
  // a sum, not a text), so it no longer stands as a bare literal.
  Literal l;
  if (type != kTypeVariant && type != kTypeFormula && literal_from(cx, start, true, &l))
    QB_TRY(insert_conversion(cx, code_end(cx), type));
  return {};
}

// The expression form of If: If condition Then a Else b.
Err compile_if_expression(CompileContext* cx) {
  QB_TRY(next_token(cx));
  const uint32_t start = code_end(cx);
  QB_TRY(compile_logic(cx));
  QB_TRY(require_boolean(cx, start));
  if (!token_is(cx, tok::kThen)) return err_make(0, "ErExpr13");
  QB_TRY(next_token(cx));
  return compile_branches(cx, code_end(cx));
}

// Named constants are Integer literals of their own types.
Err compile_named_constant(CompileContext* cx, FieldType type) {
  QB_TRY(emit_integer(cx->block, token_value(cx)));
  set_type(cx, type);
  return next_token(cx);
}

}  // namespace

Err expr_compile(CompileContext* cx) {
  NestingLevel level(cx);
  QB_TRY(level.check());
  const uint32_t start = code_end(cx);
  QB_TRY(compile_logic(cx));
  if (!token_is(cx, tok::kArrow)) return {};
  QB_TRY(require_boolean(cx, start));
  QB_TRY(next_token(cx));
  return compile_branches(cx, code_end(cx));
}

Err compile_primary(CompileContext* cx) {
  CodeBlock* block = cx->block;
  switch (token_class(cx)) {
    case tok::kBareWord:
    case tok::kText:
      if (token_class(cx) == tok::kBareWord) QB_TRY(refuse_constant_naming_field(cx));
      QB_TRY(emit_text(block, token_text(cx), cx->lexer->text_length, static_cast<uint32_t>(token_class(cx))));
      set_type(cx, kTypeText);
      return next_token(cx);
    case tok::kBoolean:
      QB_TRY(emit_boolean(block, token_value(cx)));
      set_type(cx, kTypeBoolean);
      return next_token(cx);
    case tok::kField:
      return compile_field_name(cx);
    case tok::kVariable:
    case tok::kObjectVariable:
      QB_TRY(putword(block, static_cast<uint32_t>(cx->lexer->variable->index), ic::kPushVariable));
      set_type(cx, cx->lexer->variable->type);
      return next_token(cx);
    case tok::kSigFunction:
    case tok::kMethod29:
    case tok::kSigProcedure:
      return compile_signature_call(cx, false);
    case tok::kScriptFunction:
      return compile_function_call(cx);
    case tok::kConstFunction:
      QB_TRY(putword(block, static_cast<uint32_t>(token_value(cx)), ic::kBuiltin));
      set_type(cx, kTypeReal);
      return next_token(cx);
    case tok::kNumToInt:
      return compile_fixed_builtin(cx, Argument::kNumber,
                                   token_value(cx) == static_cast<int32_t>(builtin::kAbs) ? kTypeComment : kTypeInteger);
    case tok::kTextToInt:
      return compile_fixed_builtin(cx, Argument::kText, kTypeInteger);
    case tok::kTextToText:
      return compile_fixed_builtin(cx, Argument::kText, kTypeText);
    case tok::kTextToReal:
      return compile_fixed_builtin(cx, Argument::kText, kTypeReal);
    case tok::kNumToText:
      return compile_fixed_builtin(cx, Argument::kNumber, kTypeText);
    case tok::kNumToReal:
      return compile_fixed_builtin(cx, Argument::kNumber, kTypeReal);
    case tok::kValueToText:
      return compile_str(cx);
    case tok::kTypeName:
      return compile_type_conversion(cx);
    case tok::kFieldTypeConst:
      return compile_named_constant(cx, kTypeFieldTypeEnum);
    case tok::kQueryTypeConst:
      return compile_named_constant(cx, kTypeQueryTypeEnum);
    case tok::kWindowConst:
      return compile_named_constant(cx, kTypeShowWindowTypeEnum);
    case tok::kOpenParen:
      QB_TRY(next_token(cx));
      QB_TRY(expr_compile(cx));
      return expect(cx, tok::kCloseParen, "ErExpr12");
    case tok::kIf:
      return compile_if_expression(cx);
    case tok::kSpecial:
      return compile_special(cx);
    default:
      return err_make(0, "ErExpr15", token_text(cx));
  }
}

Err sql_parse_as_name(FlexAnchor* name, CompileContext* cx) {
  if (!token_is(cx, tok::kField)) {
    // A word that reads as a constant (N, Yes, 12), or one of the
    // language's own, is named with the reason it cannot be a name.
    const char* word = token_text(cx);
    if (token_is(cx, tok::kBareWord) && word && *word) return err_make(0, "ErSQLCreate8", word);
    if (cx->lexer->keyword_row >= 0 && word && lex_is_name_letter(static_cast<unsigned char>(word[0])))
      return err_make(0, "ErSQLCreate9", word);
    return err_make(0, "ErSQL10");
  }
  QB_TRY(flex_set_string(name, token_text(cx)));
  return next_token(cx);
}
