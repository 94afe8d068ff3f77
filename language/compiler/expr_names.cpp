// Field names in expressions, and the implicit field of search and check
// formulae.
#include <cstring>
#include <string>

#include "fields/field_desc.h"
#include "language/compiler/code_emit.h"
#include "language/compiler/expr_compile.h"
#include "language/compiler/expr_internal.h"
#include "language/compiler/formula_entry.h"
#include "sql/lookup/field_lookup.h"

namespace {

// The base field of a search field carries this flag when a text is found
// by Like rather than by equality.
constexpr uint32_t kFieldSearchLike = 0x1000;

// The operator with which a value alone is compared with the implicit field.
uint32_t implicit_operator(const CompileContext* cx) {
  const FieldType t = cx->implicit_type;
  if (t != kTypeText && t != kTypeDate && t != kTypeInterval) return op::kEqual;
  if (field_base_field(cx->implicit_field)->flags & kFieldSearchLike)
    return t == kTypeText ? op::kLike : op::kEqual;
  return cx->default_operator;
}

// With kCompileEveryField, the comparison of the implicit field from
// `start` to the end is repeated for every other stored field of the
// context's table of the same type, joined by Or.  The comparison begins
// with the implicit field's two-word reference, which each copy replaces.
Err repeat_over_fields(CompileContext* cx, uint32_t start) {
  if (!(cx->flags & kCompileEveryField)) return {};
  const uint32_t end = code_end(cx);
  for (const TableDesc* table = cx->table; table; table = table->next) {
    for (FieldDesc* g = table->fields; g; g = g->next) {
      if (g == cx->implicit_field || g->type == kTypeFormula || field_value_type(g) != cx->implicit_type) continue;
      const uint32_t copy = code_end(cx);
      QB_TRY(code_append_copy(cx->block, start, end));
      uint32_t reference = 0;
      QB_TRY(code_ref_add(cx->block, CodeRefKind::kField, g, &reference));
      cx->block->code.as<uint32_t>()[copy / 4 + 1] = reference;
      QB_TRY(putword(cx->block, op::kOr, ic::kBinary));
    }
  }
  return {};
}

// The implicit field, then the value from `value_start` to the end, compared
// by `op`; the comparison starts at `start`.
Err finish_implicit_comparison(CompileContext* cx, uint32_t start, uint32_t value_start, uint32_t op) {
  QB_TRY(expr_unify_operands(cx, start, &value_start, cx->implicit_type, current_type(cx), op, kUnifyComparison));
  QB_TRY(putword(cx->block, op, ic::kBinary));
  set_type(cx, kTypeBoolean);
  return repeat_over_fields(cx, start);
}

}  // namespace

Err resolve_field_name(CompileContext* cx, FieldDesc** field_out) {
  *field_out = nullptr;
  const char* name = token_text(cx);
  const LexerState* lx = cx->lexer;
  if (lx->start < cx->source.size() && cx->source[lx->start] == '@') {
    if (!cx->implicit_field) return err_make(0, "BadAt");
    *field_out = cx->implicit_field;
    return {};
  }
  if (std::strchr(name, '*')) return err_make(0, "ErAster");
  if (cx->part) {
    if (!query_name_hooks().find_field) return err_make(0, "ErExpr35", name);
    return query_name_hooks().find_field(cx, name, field_out);
  }
  if (!cx->table) return err_make(0, "ErExpr35", name);
  FieldDesc* field = nullptr;
  QB_TRY(field_lookup_result(view_find_field(cx->table, name, 0, &field), name));
  if (!field) return err_make(0, "ErExpr35", name);
  *field_out = field;
  return {};
}

Err refuse_constant_naming_field(const CompileContext* cx) {
  const char* word = token_text(cx);
  if (!lex_is_name_letter(static_cast<unsigned char>(word[0]))) return {};
  bool names_field = false;
  if (cx->part) {
    if (query_name_hooks().find_field) {
      FieldDesc* field = nullptr;
      const Err found = query_name_hooks().find_field(cx, word, &field);
      // Several fields of that name ("ErAmbig") are as much a field as one.
      names_field = found ? found.is(ErrKind::kAmbiguous) : field != nullptr;
    }
  } else if (cx->table) {
    FieldDesc* field = nullptr;
    const Err found = field_lookup_result(view_find_field(cx->table, word, 0, &field), word);
    names_field = found ? found.is(ErrKind::kAmbiguous) : field != nullptr;
  }
  if (!names_field) return Err();
  // In a line typed into a search or update frame a word without quotes
  // is a value whatever it reads as, and the way to mean the field is to
  // quote its name; the table's name in front works only in SQL.
  if (cx->frame_line) return err_make(0, "ErNameQuote", word, word);
  return err_make(0, "ErNameConst", word);
}

Err referenced_field_type(CompileContext* cx, FieldDesc* field, FieldType* type_out) {
  FieldDesc* base = field_base_field(field);
  if (base->type == kTypeFormula && base->result_cache == 0) {
    FieldType ignored = 0;
    QB_TRY(field_compile_formula_nested(base, cx->nesting, &ignored));
  }
  const FieldType type = field_value_type(field);
  if (type == kTypeFormula) {
    char name[256];
    field_qualified_name(field, name, sizeof name);
    return err_make(0, "ErExprT4", name);
  }
  *type_out = type;
  return {};
}

Err compile_field_name(CompileContext* cx) {
  FieldDesc* field = nullptr;
  QB_TRY(resolve_field_name(cx, &field));
  FieldType type = 0;
  QB_TRY(referenced_field_type(cx, field, &type));
  QB_TRY(emit_field(cx->block, field));
  set_type(cx, type);
  return next_token(cx);
}

Err compare_with_implicit_field(CompileContext* cx, uint32_t start) {
  const uint32_t end = code_end(cx);
  QB_TRY(emit_field(cx->block, cx->implicit_field));
  uint32_t at = start;
  QB_TRY(code_move_range(cx->block, &at, end, code_end(cx)));
  return finish_implicit_comparison(cx, start, at, implicit_operator(cx));
}

Err compile_leading_comparison(CompileContext* cx) {
  if (!cx->implicit_field) return err_make(0, "ErExpr11", token_text(cx));
  const uint32_t op = static_cast<uint32_t>(token_value(cx));
  const uint32_t start = code_end(cx);
  QB_TRY(emit_field(cx->block, cx->implicit_field));
  const uint32_t value_start = code_end(cx);
  QB_TRY(next_token(cx));
  // The value is compared as an additive expression.
  QB_TRY(compile_additive(cx));
  return finish_implicit_comparison(cx, start, value_start, op);
}
