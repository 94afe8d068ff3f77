/*
 * Turns the text of one expression into a code block and puts a field's name on the failure. The
 * field entry points fill in a FormulaCompile and pass it to the request form of
 * expr_compile_formula, which finds or makes the block, runs compile_text over it and sends the
 * outcome through report. A zero result_cache in a field means its type is still to be worked out,
 * so the field services compile only then and store the type afterwards. Equality conditions need
 * no text: their code is emitted directly.
 */
#include "language/compiler/formula_entry.h"

#include "catalogue/database/db_error.h"
#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "language/compiler/code_block.h"
#include "language/compiler/code_emit.h"
#include "language/compiler/error_list.h"
#include "language/compiler/expr_compile.h"
#include "language/compiler/expr_internal.h"
#include "language/scripts/global_functions.h"

namespace {

std::string_view anchor_text(const FlexAnchor& a) {
  // The view borrows the anchor's bytes up to the first NUL, so it must not outlive them.
  return a.empty() || !a.bytes() ? std::string_view() : std::string_view(a.bytes());
}

// Compiles the request's text with the context set up; the block is the
// request's, not being compiled.
Err compile_text(const FormulaCompile& request, DatabaseCatalogue* database, size_t* error_at) {
  CompileContext cx;
  cx.block = *request.block;
  cx.database = database;
  cx.table = request.table;
  cx.implicit_field = request.implicit_field;
  cx.implicit_type = request.implicit_field ? field_value_type(request.implicit_field) : kTypeBoolean;
  cx.source = request.text;
  cx.syntax_mode = request.syntax_mode;
  cx.default_operator = op::kEqual;
  cx.flags = request.flags;
  cx.nesting = request.nesting;
  cx.part = request.part;
  cx.query_root = request.query_root;
  cx.aggregate_rewrite = request.part != nullptr;
  compile_context_set_words(&cx, request.name);
  // Returning early is fine here because neither the lexer nor the block's compilation has begun.
  // Past this point errors must travel in e to the common exit.
  QB_TRY(cat_script_functions(database, &cx.global_functions));

  LexerState lexer;
  lexer_init(&lexer, &cx);
  Err e = code_begin_compile(cx.block);
  if (!e && !request.text.empty()) {
    e = next_token(&cx);
    if (!e && !token_is(&cx, tok::kEnd)) {
      e = expr_compile(&cx);
      // A complete expression must use up the text. A leftover For gets its own message, chosen by
      // whether a field token follows it; anything else left over is "ErExpr4".
      if (!e && token_is_statement(&cx, stmt::kFor)) {
        e = next_token(&cx);
        if (!e) e = token_is(&cx, tok::kField) ? err_make(0, "ErForQ1", token_text(&cx)) : err_make(0, "ErForQ2");
      } else if (!e && !token_is(&cx, tok::kEnd)) {
        e = err_make(0, "ErExpr4", token_text(&cx));
      }
      if (!e && request.aggregate) e = query_aggregate_argument(&cx, request.aggregate);
      if (!e) e = convert_to_type(&cx, 0, request.wanted);
    }
  }
  *error_at = lexer.start;
  // Both clean-ups run after a failure too. A block whose compiling flag stayed set would be
  // refused with "ErExpr27" at its next compilation.
  e = lexer_free(&lexer, e);
  code_end_compile(cx.block);
  return e;
}

// Hands the outcome to the error list and wraps what it leaves.
Err report(const FormulaCompile& request, Err e, size_t start, size_t end) {
  if (!request.owner) return e;
  // The error list is called on success as well. When it takes an error the caller sees success,
  // but the block has already been freed.
  if (errlist_report_field(e, request.owner, request.variant, start, end)) return {};
  if (!e.is_error() || db_error_is(e, kDbErrInField)) return e;
  char name[256];
  field_qualified_name(request.owner, name, sizeof name);
  return db_make_error(kDbErrInField, name, e.text());
}

}  // namespace

Err expr_compile_formula(const FormulaCompile& request) {
  if (!request.block) {
    // Only whether the text compiles is wanted.
    CodeBlock* block = nullptr;
    // The copy has a block slot, so this recursion goes one level deep. Errors are reported by the
    // inner call.
    FormulaCompile checked = request;
    checked.block = &block;
    Err e = expr_compile_formula(checked);
    return code_list_free(&block, e);
  }
  DatabaseCatalogue* database =
      request.database ? request.database : (request.table ? tabledesc_catalogue(request.table) : nullptr);
  CodeBlock** slot = request.block;
  // Must come before anything touches the block, which an outer compilation is still filling. If
  // A's formula uses B and B's uses A, the second arrival at A stops here.
  if (*slot && (*slot)->compiling) return report(request, err_make(0, "ErExpr27"), 0, 0);
  if (!*slot) {
    DatabaseCatalogue* owner = request.block_database ? request.block_database : database;
    if (Err e = code_block_new(nullptr, kBlockFormula, owner, slot)) return report(request, e, 0, 0);
  }
  size_t at = 0;
  Err e = compile_text(request, database, &at);
  // Written only when compile_text fails. For an unclosed quote after two blanks the lexer has
  // already set its start, so this gives 2.
  if (e && request.fault_at) *request.fault_at = at;
  if (e || (*slot)->code_length == 0) e = code_list_free(slot, e);
  return report(request, e, at, request.text.size());
}

Err expr_compile_formula(TableDesc* table, FieldDesc* field, int flag, const char* text, const char* field_name,
                         int kind, CodeBlock** code_out) {
  FormulaCompile request;
  request.table = table;
  request.text = text ? std::string_view(text) : std::string_view();
  request.name = field_name;
  request.block = code_out;
  request.owner = field;
  if (kind == kCompileCheck) {
    request.implicit_field = field;
    request.wanted = kTypeBoolean;
    request.variant = 1;
  } else {
    request.wanted = field ? field->type : kTypeVariant;
  }
  return expr_compile_formula(request);
}

Err field_compile_formula_nested(FieldDesc* field, int nesting, FieldType* type_out) {
  if (field->result_cache == 0) {
    FormulaCompile request;
    request.table = field->owner;
    request.text = anchor_text(field->expression);
    request.name = field_name(field);
    request.wanted = field->type;
    request.block = &field->code;
    request.owner = field;
    request.nesting = nesting;
    QB_TRY(expr_compile_formula(request));
    // No block means an empty formula or an error the list absorbed. A returned error leaves the
    // cache unset, so the next call tries again.
    field->result_cache = field->code ? field->code->result_type : kTypeFormula;
  }
  *type_out = field->result_cache;
  return {};
}

Err field_compiled_formula(FieldDesc* field, FieldType* type_out) {
  return field_compile_formula_nested(field, 0, type_out);
}

Err field_formula_recompile(FieldDesc* field, DatabaseCatalogue* database, TableDesc* view, int option) {
  std::string_view text = anchor_text(field->alt_expression);
  if (text.empty()) text = anchor_text(field->expression);
  if (text.empty() || field->result_cache != 0) return {};
  FormulaCompile request;
  request.database = database;
  request.table = view ? view : field->owner;
  request.text = text;
  request.name = field_name(field);
  request.wanted = field->type;
  request.block = &field->code;
  request.owner = field;
  QB_TRY(expr_compile_formula(request));
  field->result_cache = field->code ? field->code->result_type : kTypeFormula;
  return {};
}

Err code_block_equality(CodeBlock** chain, FieldDesc* a, FieldDesc* b, DatabaseCatalogue* database) {
  CodeBlock* block = nullptr;
  QB_TRY(code_block_new(chain, kBlockCondition, database, &block));
  // Operands go first and the operator last.
  Err e = emit_field(block, a);
  if (!e) e = emit_field(block, b);
  if (!e) e = putword(block, op::kEqual, ic::kBinary);
  // The new block heads the chain, so it is unlinked before deletion to keep the chain from
  // pointing at freed memory.
  if (e) {
    *chain = block->next;
    code_block_delete(block);
    return e;
  }
  block->result_type = kTypeBoolean;
  return {};
}
