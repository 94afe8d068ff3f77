/*
 * Compiles a script text in two passes over the same source: the first reads function headers and
 * puts a block for each into the script's table, the second compiles On sections and function
 * bodies, so a call can precede the definition. The two passes share one CompileContext, whose
 * block and variables fields say where code goes and which names are visible, so they are switched
 * around each body. Blocks belong to the script once linked into it, and script_compile frees them
 * all through script_free when either pass fails.
 */
#include "language/compiler/script_compile.h"

#include <string>

#include "language/compiler/code_block.h"
#include "language/compiler/code_emit.h"
#include "language/compiler/error_list.h"
#include "language/compiler/expr_internal.h"
#include "language/compiler/statements.h"

namespace {

std::string function_name(const CodeBlock* function) {
  return function->name.empty() ? std::string() : std::string(function->name.bytes());
}

// Wraps an error as "<token>" with a name ("InAct", "InFunc").
Err wrap(const Err& e, const char* token, const std::string& name) {
  if (!e.is_error()) return e;
  // The original number is kept; the original text becomes an argument of the new message, beside
  // the name.
  return err_make(e.number(), token, e.text(), name.c_str());
}

// Declares the Function or Sub whose word is the current token.
Err declare_function(CompileContext* cx, Script* script) {
  const bool is_function = token_is(cx, tok::kFunction);
  QB_TRY(next_declared(cx));
  const std::string name = token_text(cx);
  // Looks in the script's own table alone, so a name also used by a global function passes this
  // test.
  if (script_function_find(&script->functions, name)) return err_make(0, "ErFnDupName", name.c_str());
  QB_TRY(name_check_identifier(cx->lexer));
  CodeBlock* function = nullptr;
  QB_TRY(code_block_new(nullptr, kBlockFunction, cx->database, &function));
  // The block is not yet in the table, so a failure here must delete it; after the insert below,
  // script_free does that.
  if (Err e = flex_set_string(&function->name, name.c_str())) {
    code_block_delete(function);
    return e;
  }
  function->is_function = is_function ? 1 : 0;
  script_function_insert(&script->functions, function);
  Variable* result = nullptr;
  // Slot 0 is the return slot. A Sub gets one too, without a name, so parameters start at index 1
  // in both kinds.
  QB_TRY(variable_add(&function->variables, is_function ? name : std::string(), -1, &result));
  QB_TRY(next_declared(cx));
  if (!token_is(cx, tok::kOpenParen)) return err_make(0, "ErExpr21");
  QB_TRY(next_declared(cx));
  if (!token_is(cx, tok::kCloseParen)) {
    for (;;) {
      QB_TRY(declare_variable(cx, &function->variables));
      QB_TRY(next_declared(cx));
      if (!token_is(cx, tok::kComma)) break;
      QB_TRY(next_declared(cx));
    }
    if (!token_is(cx, tok::kCloseParen)) return err_make(0, "ErExpr12");
  }
  // The newest variable heads the list, so its index is the parameter count: for two parameters
  // the slots are 0, 1 and 2, and this gives 2.
  function->parameter_count = function->variables->index;
  function->result_type = -1;
  if (is_function) {
    QB_TRY(next_declared(cx));
    if (!token_is(cx, tok::kAs)) return err_make(0, "ErFnNoReturn", name.c_str());
    QB_TRY(next_declared(cx));
    FieldType type = 0;
    if (!variable_type_word(cx, &type)) return err_make(0, "ErBadVarType", token_text(cx));
    result->type = type;
    function->result_type = type;
  }
  return {};
}

Err declarations_pass(CompileContext* cx, Script* script) {
  cx->position = 0;
  QB_TRY(next_declared(cx));
  while (!token_is(cx, tok::kEnd)) {
    if (token_is(cx, tok::kFunction) || token_is(cx, tok::kSub)) QB_TRY(declare_function(cx, script));
    QB_TRY(next_declared(cx));
  }
  return {};
}

// The body of a Function or Sub whose word is the current token.
Err compile_function_body(CompileContext* cx, Script* script) {
  const bool is_function = token_is(cx, tok::kFunction);
  QB_TRY(next_declared(cx));
  CodeBlock* function = script_function_find(&script->functions, token_text(cx));
  if (!function) return err_make(0, "ErExpr15", token_text(cx));
  const std::string name = function_name(function);
  // The header was read by the declarations pass.
  while (!token_is(cx, tok::kCloseParen)) {
    if (token_is(cx, tok::kEnd)) return err_make(0, "ErExpr12");
    QB_TRY(next_declared(cx));
  }
  // Steps over As and the type word; a Sub has neither, and its closing parenthesis is already the
  // current token.
  if (is_function) {
    QB_TRY(next_declared(cx));
    QB_TRY(next_declared(cx));
  }

  cx->block = function;
  const uint32_t entry = code_end(cx);
  QB_TRY(putword(function, static_cast<uint32_t>(function->parameter_count), ic::kFunctionEntry));
  // Holds the place of the local variable count, which is known after the body is compiled.
  QB_TRY(putword(function, 0, 0));
  // The body sees the return slot and the parameters.
  Variable* const section_variables = cx->variables;
  cx->variables = function->variables;
  Err e = next_token(cx);
  if (!e) e = statement_list(cx);
  int declared = 0;
  // Takes the body's locals off the head of the list, leaving the return slot and parameters. With
  // two parameters and locals at 3, 4 and 5, declared becomes 3. This runs before the error is
  // returned, so a failed body also leaves both variable lists in order.
  while (cx->variables && cx->variables->index > function->parameter_count) {
    Variable* v = cx->variables;
    cx->variables = v->next;
    delete v;
    ++declared;
  }
  function->variables = cx->variables;
  cx->variables = section_variables;
  // Compiling the body moved the block's result type along its
  // expressions: it is the declared one again.
  function->result_type = function_declared_type(function);
  QB_TRY(wrap(e, "InFunc", name));
  // The entry offset is in bytes, so entry / 4 + 1 is the word after the entry instruction.
  function->code.as<uint32_t>()[entry / 4 + 1] = static_cast<uint32_t>(declared);
  if (is_function ? !token_is(cx, tok::kEndFunction) : !token_is(cx, tok::kEndSub))
    return err_make(0, is_function ? "ErEndFn" : "ErEndSub", name.c_str());
  QB_TRY(putword(function, is_function ? 1 : 0, ic::kReturn));
  return next_token(cx);
}

// An On section whose word is the current token, into `section`.
Err compile_section(CompileContext* cx, CodeBlock* section, const char* action) {
  cx->block = section;
  QB_TRY(next_token(cx));
  while (token_is(cx, tok::kMouseEvent)) {
    // Each event word sets one bit: values 0 and 3 give a mask of 9.
    section->event_mask |= 1u << (static_cast<uint32_t>(token_value(cx)) & 31);
    QB_TRY(next_token(cx));
  }
  const uint32_t enter = code_end(cx);
  QB_TRY(putword(section, 0, ic::kEnterSection));
  Err e = statement_list(cx);
  // Indexes start at 0, so the head's index plus one is the count. It must be read before the list
  // is freed, which also lets the next section start with no variables.
  const uint32_t count = cx->variables ? static_cast<uint32_t>(cx->variables->index + 1) : 0;
  variables_free(&cx->variables);
  QB_TRY(wrap(e, "InAct", action));
  // Rewrites the whole instruction word, class and count, over the one emitted with a count of 0.
  section->code.as<uint32_t>()[enter / 4] = (ic::kEnterSection << kOperandBits) | count;
  return putword(section, count, ic::kLeaveSection);
}

Err compiling_pass(CompileContext* cx, Script* script, const char* action) {
  cx->position = 0;
  QB_TRY(next_token(cx));
  // script_compile has already made the first section block, so the first On fills it and later
  // ones append. A script with no On keeps that one empty block.
  CodeBlock* last = script->sections;
  bool first_used = false;
  for (;;) {
    if (token_is(cx, tok::kOn)) {
      CodeBlock* section = last;
      if (first_used) {
        QB_TRY(code_block_new(nullptr, kBlockSection, cx->database, &section));
        last->next = section;
        last = section;
      }
      first_used = true;
      QB_TRY(compile_section(cx, section, action));
      script->event_mask |= section->event_mask;
    } else if (token_is(cx, tok::kFunction) || token_is(cx, tok::kSub)) {
      QB_TRY(compile_function_body(cx, script));
    } else {
      break;
    }
  }
  if (!token_is(cx, tok::kEnd)) return err_make(0, "ErExpr4", token_text(cx));
  return {};
}

}  // namespace

Err script_free(Script* script, Err pending) {
  // The pending error is handed through each list in turn, so it comes out at the end.
  for (CodeBlock*& bucket : script->functions.buckets) pending = code_list_free(&bucket, std::move(pending));
  script->event_mask = 0;
  return code_list_free(&script->sections, std::move(pending));
}

Err script_compile(Script* script, const ScriptSource& source) {
  CompileContext cx;
  cx.database = source.database;
  cx.table = source.table;
  cx.source = source.text;
  cx.syntax_mode = kModeScript;
  cx.script_functions = &script->functions;
  cx.global_functions = source.global_functions;
  LexerState lexer;
  lexer_init(&lexer, &cx);
  CodeBlock* first = nullptr;
  Err e = code_block_new(&script->sections, kBlockSection, source.database, &first);
  if (!e) e = declarations_pass(&cx, script);
  if (!e) e = compiling_pass(&cx, script, source.name ? source.name : "");
  // The error position is taken before the lexer is freed.
  const size_t at = lexer.start;
  if (e && source.fault_at) *source.fault_at = at;
  e = lexer_free(&lexer, e);
  // A text compiled only to be tested belongs to no object: not listed.
  const bool absorbed = source.key && errlist_report_script(e, source.key, at, cx.position);
  if (e) e = script_free(script, e);
  // An error the list has taken comes back as success, though the script was emptied above.
  return absorbed ? Err() : e;
}
