// Item lists of SQL statements: select items, ORDER BY and GROUP BY items,
// HAVING, UPDATE's SET assignments and CREATE TABLE's columns.
#include <cstring>
#include <string>
#include <string_view>

#include "catalogue/items/catalogue_numbers.h"
#include "fields/field_type.h"
#include "language/compiler/code_block.h"
#include "language/compiler/expr_compile.h"
#include "language/compiler/expr_internal.h"
#include "sql/lookup/field_lookup.h"
#include "sql/compiler/query_part.h"
#include "sql/statements/sql_internal.h"
#include "sql/compiler/tree_lookup.h"

namespace sqlc {

namespace {

bool is_sql_word(int32_t token_class) { return token_class >= tok::kSqlFirst && token_class <= tok::kSqlLast; }

// Reads the tokens of one item: up to a "," or ")" or statement word at
// depth 0, a ";" or the end of the text; in ORDER BY also up to Asc after
// the item's first token.
Err read_tokens(Compile* c, int mode, Capture* item) {
  int depth = 0;
  for (;;) {
    const int32_t k = cls(c);
    if (k == tok::kEnd) break;
    if (depth == 0) {
      if (k == tok::kComma || k == tok::kSemicolon || k == tok::kCloseParen || is_sql_word(k)) break;
      if (mode == kListOrder && !item->tokens.empty() && token_is_keyword(c->cx, "Asc")) break;
    }
    if (k == tok::kOpenParen) ++depth;
    if (k == tok::kCloseParen) --depth;
    Token t;
    t.cls = k;
    t.value = c->cx->lexer->value;
    t.start = c->cx->lexer->start;
    t.end = c->cx->position;
    t.text = text(c);
    item->tokens.push_back(std::move(t));
    QB_TRY(next(c));
  }
  if (item->tokens.empty()) return err_make(0, "ErExpr15", text(c));
  item->start = item->tokens.front().start;
  item->end = item->tokens.back().end;
  return Err();
}

bool is_star_token(const Token& t) {
  return ((t.cls == tok::kBareWord || t.cls == tok::kField) && t.text == "*") ||
         (t.cls == tok::kMultiplicative && t.value == static_cast<int32_t>(op::kMultiply));
}

// What an item's tokens stand for: a star ("*", "Table.*", and the two
// tokens that "Table.*" lexes as where "*" is an operator), or one name.
void classify(Capture* item) {
  const auto& t = item->tokens;
  if (t.size() == 1 && is_star_token(t[0])) {
    item->star = "*";
  } else if (t.size() == 1 && (t[0].cls == tok::kField || t[0].cls == tok::kBareWord) && t[0].text.size() > 2 &&
             t[0].text.compare(t[0].text.size() - 2, 2, ".*") == 0) {
    item->star = t[0].text;
  } else if (t.size() == 2 && t[0].cls == tok::kField && t[0].text.size() > 1 && t[0].text.back() == '.' &&
             is_star_token(t[1])) {
    item->star = t[0].text + "*";
  } else if (t.size() == 1 && t[0].cls == tok::kField && !std::strchr(t[0].text.c_str(), '*')) {
    item->lone_name = true;
    item->name = t[0].text;
  }
}

std::string written(const Compile* c, const Capture& item) {
  return std::string(c->cx->source.substr(item.start, item.end - item.start));
}

// Reads one item into a new field of the list: the field's column text is
// the item as written; a calculation's expression is that text too (until
// aggregate calls are rewritten).
Err read_item(Compile* c, int mode, TableDesc* list, Capture* item) {
  QB_TRY(read_tokens(c, mode, item));
  classify(item);
  const std::string text_as_written = written(c, *item);
  QB_TRY(append_item_field(list, text_as_written.c_str(), &item->field, c->end_list == list ? c->list_end : nullptr));
  c->end_list = list;
  c->list_end = item->field;
  if (!item->lone_name && item->star.empty())
    QB_TRY(flex_set_string(&item->field->expression, text_as_written.c_str()));
  return Err();
}

// A select item, with its As name.
Err parse_select_item(Compile* c, QueryPart* part) {
  Capture item;
  QB_TRY(read_item(c, kListSelect, part->fields, &item));
  FieldDesc* f = item.field;
  c->captures.push_back(item);
  if (is(c, tok::kAs)) {
    // Only a star stands for several fields and cannot take one name; a
    // product or Count(*) can.
    if (!item.star.empty()) return err_make(0, "ErAst", written(c, item).c_str());
    QB_TRY(next(c));
    FlexAnchor name;
    Err e = sql_parse_as_name(&name, c->cx);
    if (!e) e = field_set_name(f, name.bytes());
    QB_TRY(flex_free_pass(&name, e));
    f->column_flags |= kColumnNamed;
  }
  return note_aggregates(c, c->query, c->captures.back());
}

Err parse_group_item(Compile* c, QueryPart* inner) {
  Capture item;
  QB_TRY(read_item(c, kListGroup, inner->fields, &item));
  if (!item.lone_name) return err_make(0, "ErFrmGrp");
  c->captures.push_back(item);
  return Err();
}

Err parse_order_item(Compile* c, QueryPart* query) {
  Capture item;
  QB_TRY(read_item(c, kListOrder, query->ordering, &item));
  FieldDesc* f = item.field;
  f->flags |= kFieldKey;
  c->captures.push_back(item);
  // An aggregate here is one over the groups, or over the whole set when
  // nothing else groups the rows: it makes the query an aggregate query as
  // one in the select list does, never a value of each record.
  QB_TRY(note_aggregates(c, query, c->captures.back()));
  if (token_is_keyword(c->cx, "Asc")) return next(c);
  if (is(c, tok::kDesc)) {
    f->flags |= kFieldDescending;
    return next(c);
  }
  return Err();
}

// name "=" expression, compiled at once into the target's own block.
Err parse_assignment(Compile* c, QueryPart* part) {
  if (!is(c, tok::kField)) return err_make(0, "ErUpd2", text(c));
  FieldDesc* target = nullptr;
  QB_TRY(tree_find_field(part, c->root, text(c), 0, &target, true, false));
  QB_TRY(next(c));
  if (!token_is_op(c->cx, tok::kCompare, op::kEqual)) return err_make(0, "ErUpd3", text(c));
  QB_TRY(next(c));
  FieldDesc* f = nullptr;
  QB_TRY(query_list_add_reference(part->fields, target, nullptr, &f));
  const FieldType type = field_value_type(target);
  QB_TRY(code_block_new(nullptr, type, c->catalogue, &f->code));
  CompileContext* cx = c->cx;
  cx->block = f->code;
  cx->part = part;
  Err e = code_begin_compile(f->code);
  if (!e) e = expr_compile(cx);
  if (!e) e = convert_to_type(cx, 0, type);
  code_end_compile(f->code);
  cx->block = nullptr;
  return e;
}

// The field type a column's type word names, -1 for none.  The language's
// type names (Text, Boolean, Integer, Real, Graphic) and the words of the
// types it has no type name for (Date, Interval, File, Formula); the other
// type names (Variant, Database...) name no type a table can store.
int32_t column_type(Compile* c) {
  if (is(c, tok::kTypeName)) {
    const int32_t type = c->cx->lexer->value;
    return type >= kTypeText && type <= kTypeGraphic ? type : -1;
  }
  struct Word {
    const char* name;
    int32_t type;
  };
  constexpr Word kWords[] = {{"Date", kTypeDate}, {"Interval", kTypeInterval}, {"File", kTypeFile}};
  for (const Word& w : kWords)
    if (token_is_keyword(c->cx, w.name)) return w.type;
  // "Formula" is no word of the language: it reads as a name.
  if (c->cx->lexer->keyword_row < 0 && is_name(c) && names_equal_nocase(text(c), "Formula")) return kTypeFormula;
  return -1;
}

// A Formula column's formula: the text between "(" and its ")" as written,
// kept as the field's formula (compiled when the table is read, as every
// stored formula is).  Without brackets the field has no formula yet: one
// is given later from the field's own formula window.
Err parse_formula(Compile* c, FieldDesc* f) {
  if (!is(c, tok::kOpenParen)) return Err();
  QB_TRY(next(c));
  const size_t start = c->cx->lexer->start;
  size_t end = start;
  int depth = 0;
  for (;;) {
    const int32_t k = cls(c);
    if (k == tok::kEnd) return err_make(0, "ErExpr12");
    if (k == tok::kCloseParen && depth == 0) break;
    if (k == tok::kOpenParen) ++depth;
    if (k == tok::kCloseParen) --depth;
    end = c->cx->position;
    QB_TRY(next(c));
  }
  if (end <= start) return err_make(0, "ErExpr15", text(c));
  const std::string formula(c->cx->source.substr(start, end - start));
  QB_TRY(flex_set_string(&f->expression, formula.c_str()));
  return next(c);
}

Err parse_column(Compile* c, QueryPart* part) {
  if (is(c, tok::kPrimary)) {
    QB_TRY(next(c));
    if (!is(c, tok::kKey)) return err_make(0, "ErSQLCreate3");
    QB_TRY(next(c));
    if (!is(c, tok::kOpenParen)) return err_make(0, "ErExpr21");
    QB_TRY(next(c));
    if (!is_name(c)) return err_make(0, "ErSQLCreate4");
    FieldDesc* column = nullptr;
    for (FieldDesc* f = part->fields->fields; f && !column; f = f->next)
      if (field_names_equal_nocase(field_name(f) ? field_name(f) : "", text(c))) column = f;
    if (!column) return err_make(0, "ErField", text(c));
    QB_TRY(field_set_flags(column, kFieldKey, kFieldKey));
    QB_TRY(next(c));
    if (!is(c, tok::kCloseParen)) return err_make(0, "ErExpr12");
    return next(c);
  }
  // A word that reads as a constant (Yes, 12, ...) could never be named
  // bare in a query afterwards: say so rather than merely expect a name.
  if (is(c, tok::kBareWord) && std::strchr(text(c), '*') == nullptr) return err_make(0, "ErSQLCreate8", text(c));
  if (!is_name(c)) {
    // Any other word is one of the language's own (True, On, Integer...).
    const bool word = c->cx->lexer->keyword_row >= 0 && lex_is_name_letter(static_cast<unsigned char>(text(c)[0]));
    return err_make(0, word ? "ErSQLCreate9" : "ErSQLCreate7", text(c));
  }
  FieldDesc* f = nullptr;
  QB_TRY(fieldlist_append_new(part->fields, &f));
  QB_TRY(field_set_name(f, text(c)));
  f->id = cat_next_serial(c->catalogue);
  QB_TRY(next(c));
  int32_t type = column_type(c);
  // A name runs on over the words after it, so "Total Formula" arrives as
  // one name: with no type word after it, its last word is the type.
  std::string whole = field_name(f) ? field_name(f) : "";
  constexpr std::string_view kFormulaWord = " Formula";
  const bool formula_in_name = type < 0 && whole.size() > kFormulaWord.size() &&
                               names_equal_nocase(std::string_view(whole).substr(whole.size() - kFormulaWord.size()),
                                                  kFormulaWord);
  if (formula_in_name) {
    whole.resize(whole.size() - kFormulaWord.size());
    while (!whole.empty() && whole.back() == ' ') whole.pop_back();
    QB_TRY(field_set_name(f, whole.c_str()));
    type = kTypeFormula;
  }
  if (type < 0) return err_make(0, "ErSQLCreate5", field_name(f));
  f->type = f->result_type = type;
  if (!formula_in_name) QB_TRY(next(c));
  if (type == kTypeFormula) QB_TRY(parse_formula(c, f));
  if (token_is_op(c->cx, tok::kPrefixLogic, op::kNot)) {
    QB_TRY(next(c));
    if (!token_is_keyword(c->cx, "Null")) return err_make(0, "ErSQLCreate6");
    f->flags |= kFieldRequired;
    QB_TRY(next(c));
  }
  return Err();
}

}  // namespace

Err append_item_field(TableDesc* list, const char* column, FieldDesc** field_out, FieldDesc* after) {
  QB_TRY(fielditem_new(list, field_out, nullptr));
  FieldDesc* f = *field_out;
  fieldlist_touch(list);
  // The end of the chain, from a field known to be in it when there is
  // one: appending thousands of items stays linear.
  FieldDesc** tail = after ? &after->next : &list->fields;
  while (*tail) tail = &(*tail)->next;
  *tail = f;
  // Fields of a query's lists are not stored fields of a table.
  f->flags &= ~kFieldStored;
  if (column && *column) QB_TRY(flex_set_string(&f->column, column));
  return Err();
}

Err parse_item_list(Compile* c, QueryPart* part, int mode) {
  if (mode == kListOrder && !part->ordering) QB_TRY(query_part_new_list(part, &part->ordering));
  if (mode == kListGroup && !part->fields) QB_TRY(query_part_new_list(part, &part->fields));
  // Each item goes after the one before it (nothing leaves the list while
  // it is read).
  struct ListEnd {
    Compile* c;
    ~ListEnd() { c->end_list = nullptr, c->list_end = nullptr; }
  } forget{c};
  c->end_list = nullptr;
  c->list_end = nullptr;
  for (;;) {
    switch (mode) {
      case kListSelect: QB_TRY(parse_select_item(c, part)); break;
      case kListGroup: QB_TRY(parse_group_item(c, part)); break;
      case kListOrder: QB_TRY(parse_order_item(c, part)); break;
      case kListUpdate: QB_TRY(parse_assignment(c, part)); break;
      case kListCreate: QB_TRY(parse_column(c, part)); break;
      default: return err_make(0, "ErSQL5");
    }
    if (!is(c, tok::kComma)) return Err();
    QB_TRY(next(c));
  }
}

Err parse_having(Compile* c, QueryPart* query) {
  Capture item;
  QB_TRY(read_item(c, kListHaving, query->fields, &item));
  item.lone_name = false;
  item.star.clear();
  FieldDesc* f = item.field;
  QB_TRY(flex_set_string(&f->expression, f->column.bytes()));
  f->flags = (f->flags & ~kFieldKindMask) | (7u << kFieldKindShift);
  QB_TRY(flex_set_string(&query->having_text, f->column.bytes()));
  c->captures.push_back(item);
  return note_aggregates(c, query, c->captures.back());
}

}  // namespace sqlc
