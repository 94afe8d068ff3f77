// Statements of scripts, and calls of script functions.
#include "language/compiler/statements.h"

#include <string>
#include <vector>

#include "language/compiler/code_emit.h"
#include "language/compiler/expr_compile.h"
#include "language/compiler/expr_internal.h"

namespace {

// Compiles script statements in one pass, from the lexer's current token into instruction words
// appended to cx->block. statement_list picks a compile function by token class; control
// statements call it again for their bodies and then check that it stopped at their own end word.
// A compile function starts with its first token current and leaves the token after the statement
// current. Offsets are in bytes and an instruction word takes 4. Jumps are inserted once the code
// they skip is known, which moves the code behind them, so the order of insertions and the
// corrections by 4 belong together.
Err statement_start(CompileContext* cx) { return putword(cx->block, 0, ic::kStatementStart); }
Err statement_end(CompileContext* cx) { return putword(cx->block, 0, ic::kStatementEnd); }

bool is_equals(const CompileContext* cx) { return token_is_op(cx, tok::kCompare, op::kEqual); }

// An expression that must give a text.
Err compile_text(CompileContext* cx) {
  // The expression's last token is already consumed when this returns, so callers test the current
  // token for a comma or bracket directly. A Variant passes unconverted.
  QB_TRY(expr_compile(cx));
  const FieldType t = current_type(cx);
  return t == kTypeText || t == kTypeVariant ? Err() : type_error("ErExpr25", t);
}

// A condition of If, While or Repeat.
Err compile_condition(CompileContext* cx) {
  const uint32_t start = code_end(cx);
  QB_TRY(expr_compile(cx));
  return require_boolean(cx, start);
}

Err compile_assignment(CompileContext* cx) {
  // Variable and token class must be read before next_token, which moves the lexer on to the "=".
  Variable* v = cx->lexer->variable;
  const bool object = token_is(cx, tok::kObjectVariable);
  QB_TRY(next_token(cx));
  if (!is_equals(cx)) return err_make(0, "ErAss", token_text(cx));
  QB_TRY(statement_start(cx));
  QB_TRY(next_token(cx));
  // The implicit field is switched off while the right side compiles. Errors are collected in e
  // instead of returned at once, so that the field is put back on failure too.
  FieldDesc* const implicit = cx->implicit_field;
  cx->implicit_field = nullptr;
  const uint32_t start = code_end(cx);
  Err e;
  // Null is the one bare word an object variable takes. It is emitted as the Boolean null and
  // skips the type comparison below.
  if (object && token_is(cx, tok::kBareWord) && token_is_keyword(cx, "Null")) {
    e = emit_boolean(cx->block, kBoolNull);
    if (!e) e = next_token(cx);
  } else if (object && token_is(cx, tok::kBareWord)) {
    const std::string name = field_type_name(v->type);
    e = err_make(0, "ErClassAssign2", name.c_str(), name.c_str());
  } else {
    e = expr_compile(cx);
    // Object variables need exactly their own type, so even a Variant is refused. Other variables
    // get a conversion, except Variants, which take the value as it is.
    if (!e && object && current_type(cx) != v->type) {
      const std::string name = field_type_name(v->type);
      e = err_make(0, "ErClassAssign", name.c_str(), field_type_name(current_type(cx)));
    } else if (!e && !object && v->type != kTypeVariant) {
      e = convert_to_type(cx, start, v->type);
    }
  }
  cx->implicit_field = implicit;
  QB_TRY(e);
  QB_TRY(putword(cx->block, static_cast<uint32_t>(v->index), ic::kStoreVariable));
  return statement_end(cx);
}

Err compile_dim(CompileContext* cx) {
  // declare_variable leaves the type word current, so one more token shows whether a comma
  // continues the list.
  do {
    QB_TRY(next_declared(cx));
    QB_TRY(declare_variable(cx, &cx->variables));
    QB_TRY(next_token(cx));
  } while (token_is(cx, tok::kComma));
  return {};
}

Err compile_if(CompileContext* cx) {
  QB_TRY(next_token(cx));
  QB_TRY(compile_condition(cx));
  if (!token_is(cx, tok::kThen)) return err_make(0, "ErExpr13a");
  QB_TRY(next_token(cx));
  const uint32_t then_start = code_end(cx);
  QB_TRY(statement_list(cx));
  const uint32_t then_end = code_end(cx);
  const bool has_else = token_is(cx, tok::kElse);
  if (has_else) {
    QB_TRY(next_token(cx));
    QB_TRY(statement_list(cx));
  }
  if (!token_is_statement(cx, stmt::kEndIf)) return err_make(0, "ErExpr14a");
  // Jumps go in from back to front, so then_start is still valid for the second one. Forward
  // targets are given as offsets before the insertion. With a at 8 to 20 and b at 20 to 32, the
  // first jump goes in at 20 with target 32 and moves b to 24. The jump-if-not then goes in at 8
  // with target 24, and b ends up at 28.
  uint32_t at = then_end;
  if (has_else) QB_TRY(emit_jump(cx->block, &at, static_cast<int32_t>(code_end(cx)), ic::kJump));
  const uint32_t target = has_else ? then_end + 4 : then_end;
  at = then_start;
  QB_TRY(emit_jump(cx->block, &at, static_cast<int32_t>(target), ic::kJumpIfNot));
  return next_token(cx);
}

Err compile_while(CompileContext* cx) {
  QB_TRY(next_token(cx));
  // Taken before the condition, so that each pass evaluates it again.
  const uint32_t start = code_end(cx);
  QB_TRY(compile_condition(cx));
  const uint32_t condition_end = code_end(cx);
  QB_TRY(statement_list(cx));
  if (!token_is_statement(cx, stmt::kEndWhile)) return err_make(0, "ErExpr14b");
  const uint32_t body_end = code_end(cx);
  // The jump back is inserted first; the jump-if-not inserted before it
  // later moves it one word further from its target, hence start - 4.
  uint32_t at = body_end;
  QB_TRY(emit_jump(cx->block, &at, static_cast<int32_t>(start) - 4, ic::kJump));
  at = condition_end;
  // The target skips the jump back, which now occupies the word at body_end. A body ending at 20
  // gives target 24, just behind the loop.
  QB_TRY(emit_jump(cx->block, &at, static_cast<int32_t>(body_end + 4), ic::kJumpIfNot));
  return next_token(cx);
}

Err compile_repeat(CompileContext* cx) {
  QB_TRY(next_token(cx));
  const uint32_t body = code_end(cx);
  QB_TRY(statement_list(cx));
  if (!token_is_statement(cx, stmt::kUntil)) return err_make(0, "ErExpr14c");
  QB_TRY(next_token(cx));
  QB_TRY(compile_condition(cx));
  // A false condition repeats the body. Nothing is inserted before this jump here, so body needs
  // no correction. The condition has already left the following token current, hence no
  // next_token.
  uint32_t at = code_end(cx);
  return emit_jump(cx->block, &at, static_cast<int32_t>(body), ic::kJumpIfNot);
}

Err compile_for(CompileContext* cx) {
  QB_TRY(next_token(cx));
  if (!token_is(cx, tok::kVariable) && !token_is(cx, tok::kObjectVariable)) return err_make(0, "ErFor1");
  const Variable* v = cx->lexer->variable;
  const FieldType type = v->type;
  if (type != kTypeInteger && type != kTypeReal && type != kTypeDate && type != kTypeInterval)
    return err_make(0, "ErFor2");
  // Slot and type are copied out now because the lexer's variable changes as the bounds and the
  // body are read.
  const uint32_t slot = static_cast<uint32_t>(v->index);
  QB_TRY(next_token(cx));
  if (!is_equals(cx)) return err_make(0, "ErAss", token_text(cx));
  QB_TRY(statement_start(cx));
  QB_TRY(next_token(cx));
  uint32_t start = code_end(cx);
  QB_TRY(expr_compile(cx));
  QB_TRY(convert_to_type(cx, start, type));
  QB_TRY(putword(cx->block, slot, ic::kStoreVariable));
  QB_TRY(statement_end(cx));
  if (!token_is_statement(cx, stmt::kTo)) return err_make(0, "ErFor3");
  QB_TRY(next_token(cx));
  start = code_end(cx);
  QB_TRY(expr_compile(cx));
  QB_TRY(convert_to_type(cx, start, type));
  if (token_is_statement(cx, stmt::kStep)) {
    QB_TRY(next_token(cx));
    start = code_end(cx);
    QB_TRY(expr_compile(cx));
    // A Date variable advances by an Interval, so the step is converted to that; for the other
    // types the step has the variable's own type.
    QB_TRY(convert_to_type(cx, start, type == kTypeDate ? kTypeInterval : type));
  } else {
    // The null stands in for the missing step, so that the loop has a limit and a step on the
    // stack in both forms and the drop of 2 at the end fits.
    QB_TRY(emit_boolean(cx->block, kBoolNull));
  }
  const uint32_t body = code_end(cx);
  QB_TRY(statement_list(cx));
  if (!token_is_statement(cx, stmt::kNext)) return err_make(0, "ErFor4", token_text(cx));
  QB_TRY(putword(cx->block, slot, ic::kForAdvance));
  const uint32_t test = code_end(cx);
  QB_TRY(putword(cx->block, slot, ic::kForTest));
  uint32_t at = code_end(cx);
  QB_TRY(emit_jump(cx->block, &at, static_cast<int32_t>(body), ic::kJumpIfNot));
  QB_TRY(putword(cx->block, 2, ic::kDrop));
  // Inserted last, this jump makes the first pass test before it advances. With the body at 40 and
  // the test at 100, it goes in at 40 and the test moves to 104. The jump back keeps its distance,
  // since it and the body move together.
  at = body;
  QB_TRY(emit_jump(cx->block, &at, static_cast<int32_t>(test), ic::kJump));
  return next_token(cx);
}

Err compile_try(CompileContext* cx) {
  // The Try word is written with distance 0 and filled in at the end. Its offset stays valid
  // because the code inserted meanwhile lies behind it.
  const uint32_t begin = code_end(cx);
  QB_TRY(putword(cx->block, 0, ic::kTry));
  QB_TRY(next_token(cx));
  QB_TRY(statement_list(cx));
  if (!token_is_statement(cx, stmt::kExcept)) return err_make(0, "ErExcept");
  QB_TRY(next_token(cx));
  QB_TRY(putword(cx->block, 5, ic::kDrop));
  const uint32_t jump = code_end(cx);
  QB_TRY(statement_list(cx));
  if (!token_is_statement(cx, stmt::kEndTry)) return err_make(0, "ErEndTry");
  uint32_t at = jump;
  QB_TRY(emit_jump(cx->block, &at, static_cast<int32_t>(code_end(cx)), ic::kJump));
  // The begin-Try word holds the distance to the Except part.
  const uint32_t distance = (at - (begin + 4)) / 4;
  // The distance counts words from the one after begin Try. With begin at 0 and the Except part at
  // 24, it is (24 - 4) / 4 = 5. Being relative, it survives a later insertion in front of the
  // whole Try by an enclosing statement.
  cx->block->code.as<uint32_t>()[begin / 4] = (ic::kTry << kOperandBits) | distance;
  return next_token(cx);
}

// Layout "(" text [ "," text or record set ] ")".
Err compile_layout(CompileContext* cx, uint32_t opcode) {
  QB_TRY(next_token(cx));
  QB_TRY(expect(cx, tok::kOpenParen, "ErExpr21"));
  QB_TRY(compile_text(cx));
  if (token_is(cx, tok::kComma)) {
    QB_TRY(next_token(cx));
    QB_TRY(expr_compile(cx));
    const FieldType t = current_type(cx);
    if (t != kTypeText && t != kTypeRecordSet && t != kTypeVariant) return type_error("ErLayQu", t);
  } else {
    // The command word is the same in both forms, so an omitted second argument is replaced by an
    // empty text to keep two operands.
    QB_TRY(emit_text(cx->block, "", 0, ic::kBareText));
  }
  if (!token_is(cx, tok::kCloseParen)) return err_make(0, "ErExpr24", token_text(cx));
  QB_TRY(putword(cx->block, opcode, ic::kCommand));
  return next_token(cx);
}

// SaveData, AppendData "(" text "," expression [ "," number ] ")".
Err compile_save_data(CompileContext* cx, uint32_t opcode) {
  QB_TRY(next_token(cx));
  QB_TRY(expect(cx, tok::kOpenParen, "ErExpr21"));
  QB_TRY(compile_text(cx));
  if (!token_is(cx, tok::kComma)) return err_make(0, "ErExpr23", token_text(cx));
  QB_TRY(next_token(cx));
  // The second argument may be of any type; it is not checked here.
  QB_TRY(expr_compile(cx));
  if (token_is(cx, tok::kComma)) {
    QB_TRY(next_token(cx));
    const uint32_t start = code_end(cx);
    QB_TRY(expr_compile(cx));
    QB_TRY(require_number(cx, start));
  } else {
    // A null integer takes the place of the omitted number, keeping three operands for the
    // command.
    QB_TRY(emit_integer(cx->block, kIntNull));
  }
  if (!token_is(cx, tok::kCloseParen)) return err_make(0, "ErExpr24", token_text(cx));
  QB_TRY(putword(cx->block, opcode, ic::kCommand));
  return next_token(cx);
}

// ChooseMenu text [ "," text ].
Err compile_choose_menu(CompileContext* cx, uint32_t opcode) {
  QB_TRY(next_token(cx));
  QB_TRY(compile_text(cx));
  if (token_is(cx, tok::kComma)) {
    QB_TRY(next_token(cx));
    QB_TRY(compile_text(cx));
  } else {
    QB_TRY(emit_text(cx->block, "", 0, ic::kBareText));
  }
  return putword(cx->block, opcode, ic::kCommand);
}

// Save, OpenMenu, Play: one text.
Err compile_text_command(CompileContext* cx, uint32_t opcode) {
  QB_TRY(next_token(cx));
  QB_TRY(compile_text(cx));
  return putword(cx->block, opcode, ic::kCommand);
}

// A statement word; false in *ends for a word that ends the list.
Err compile_statement_word(CompileContext* cx, bool* ends) {
  *ends = false;
  const uint32_t opcode = static_cast<uint32_t>(token_value(cx));
  switch (opcode) {
    case stmt::kDim: return compile_dim(cx);
    case stmt::kTry: return compile_try(cx);
    case stmt::kFor: return compile_for(cx);
    case stmt::kWhile: return compile_while(cx);
    case stmt::kRepeat: return compile_repeat(cx);
    case stmt::kLayout: return compile_layout(cx, opcode);
    case stmt::kSave:
    case stmt::kOpenMenu:
    case stmt::kPlay: return compile_text_command(cx, opcode);
    case stmt::kSaveData:
    case stmt::kAppendData: return compile_save_data(cx, opcode);
    case stmt::kChooseMenu: return compile_choose_menu(cx, opcode);
    case stmt::kCloseMenu:
    case stmt::kSearch:
    case stmt::kSort:
    case stmt::kEditLayout:
    case stmt::kBrowse:
      // These commands take no operands, so the word itself is the last token and must be skipped
      // here.
      QB_TRY(putword(cx->block, opcode, ic::kCommand));
      return next_token(cx);
    // Words such as EndIf, Until, To and Next come here. No code is emitted and the token stays
    // current for the enclosing statement to check.
    default:
      *ends = true;
      return {};
  }
}

// A call of a function, procedure or method standing as a statement.
Err compile_call_statement(CompileContext* cx) {
  QB_TRY(statement_start(cx));
  QB_TRY(compile_signature_call(cx, true));
  // Type -1 means that the call gives no value. A call that gives one cannot stand as a statement.
  if (current_type(cx) != -1) return err_make(0, "ErFnReturnValue");
  return statement_end(cx);
}

// A Sub called as a statement.
Err compile_sub_statement(CompileContext* cx) {
  QB_TRY(statement_start(cx));
  QB_TRY(compile_function_call(cx));
  return statement_end(cx);
}

}  // namespace

bool variable_type_word(const CompileContext* cx, FieldType* type) {
  if (token_is(cx, tok::kTypeName)) {
    *type = token_value(cx);
    return true;
  }
  static const struct {
    const char* name;
    FieldType type;
  } kWords[] = {{"Date", kTypeDate}, {"Time", kTypeDate}, {"Interval", kTypeInterval}, {"File", kTypeFile}};
  // Date and Time both give the Date type. On a false return *type is left unchanged.
  for (const auto& w : kWords) {
    if (token_is_keyword(cx, w.name)) {
      *type = w.type;
      return true;
    }
  }
  return false;
}

Err declare_variable(CompileContext* cx, Variable** list) {
  const std::string whole = token_text(cx);
  if (variable_find(*list, whole)) return err_make(0, "ErVarDupName", whole.c_str());
  QB_TRY(name_check_identifier(cx->lexer));
  // Names are stored cut to 31 characters, so the cut name needs its own duplicate check. Two
  // 35-character names that differ only in their last letters pass the first check and fail this
  // one with "ErDupV".
  const std::string name = whole.substr(0, 31);
  if (variable_find(*list, name)) return err_make(0, "ErDupV", name.c_str());
  QB_TRY(next_declared(cx));
  if (!token_is(cx, tok::kAs)) return err_make(0, "ErNoAs");
  QB_TRY(next_declared(cx));
  FieldType type = 0;
  if (!variable_type_word(cx, &type)) return err_make(0, "ErBadVarType", token_text(cx));
  // Added last, so that a declaration that fails leaves the list as it was.
  return variable_add(list, name, type, nullptr);
}

Err statement_list(CompileContext* cx) {
  // Bodies nest by recursion through this function; the level check bounds its depth.
  NestingLevel level(cx);
  QB_TRY(level.check());
  for (;;) {
    switch (token_class(cx)) {
      case tok::kVariable:
      case tok::kObjectVariable:
        QB_TRY(compile_assignment(cx));
        break;
      case tok::kStatement: {
        bool ends = false;
        QB_TRY(compile_statement_word(cx, &ends));
        if (ends) return {};
        break;
      }
      case tok::kIf:
        QB_TRY(compile_if(cx));
        break;
      case tok::kScriptSub:
        QB_TRY(compile_sub_statement(cx));
        break;
      case tok::kMethod29:
      case tok::kSigFunction:
      case tok::kSigProcedure:
        QB_TRY(compile_call_statement(cx));
        break;
      // Not an error here: Else, the end of the script or a misplaced token ends the list, and the
      // caller decides whether it fits.
      default:
        return {};
    }
  }
}

FieldType function_declared_type(const CodeBlock* function) {
  // The block's own result type follows the expressions compiled into it
  // while its body is being compiled: a recursive call reads the result
  // variable's.
  for (const Variable* v = function->variables; v; v = v->next)
    if (v->index == 0) return v->type;
  return function->result_type;
}

Err compile_function_call(CompileContext* cx) {
  // Read before next_token, as the arguments may themselves contain calls that replace the lexer's
  // function.
  CodeBlock* function = cx->lexer->function;
  const std::string name = function->name.empty() ? std::string() : std::string(function->name.bytes());
  std::vector<const Variable*> parameters(static_cast<size_t>(function->parameter_count));
  // Places parameters by index, not by list order: index 1 goes to element 0. Index 0, the result
  // variable, and locals above parameter_count are left out.
  for (const Variable* v = function->variables; v; v = v->next)
    if (v->index >= 1 && v->index <= function->parameter_count) parameters[static_cast<size_t>(v->index - 1)] = v;
  QB_TRY(putword(cx->block, 5, ic::kReserve));
  QB_TRY(next_token(cx));
  QB_TRY(expect(cx, tok::kOpenParen, "ErExpr21"));
  for (size_t i = 0; i < parameters.size(); ++i) {
    const uint32_t start = code_end(cx);
    QB_TRY(expr_compile(cx));
    const FieldType wanted = parameters[i] ? parameters[i]->type : kTypeVariant;
    // A Variant on either side is accepted as it is. Otherwise a differing type is allowed only if
    // the argument is a literal that can be retyped.
    if (current_type(cx) != wanted && current_type(cx) != kTypeVariant && wanted != kTypeVariant) {
      bool done = false;
      QB_TRY(literal_try_retype(cx, start, wanted, &done));
      if (!done)
        return err_make(0, "ErBadParam", static_cast<int>(i + 1), name.c_str(), field_type_name(wanted));
    }
    // No comma is taken after the last parameter. With two parameters, a single argument gives
    // "ErNoParam" for number 2, while a third one leaves its comma to fail the ")" check below.
    if (i + 1 < parameters.size()) {
      if (!token_is(cx, tok::kComma)) return err_make(0, "ErNoParam", static_cast<int>(i + 2), name.c_str());
      QB_TRY(next_token(cx));
    }
  }
  QB_TRY(emit_call_function(cx->block, function));
  if (!token_is(cx, tok::kCloseParen)) return err_make(0, "ErExpr12");
  // Replaces the type left by the last argument with that of the call's result.
  set_type(cx, function_declared_type(function));
  return finish_call(cx, false);
}
