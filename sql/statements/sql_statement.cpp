// The SQL statement compiler: one statement (SELECT, UPDATE, DELETE, INSERT,
// CREATE TABLE, DROP TABLE, or a bare table list) into a tree of parts.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "language/compiler/code_block.h"
#include "language/compiler/code_emit.h"
#include "language/compiler/code_query.h"
#include "language/compiler/expr_compile.h"
#include "language/compiler/expr_internal.h"
#include "sql/compiler/query_compile.h"
#include "sql/compiler/query_part.h"
#include "sql/statements/sql_internal.h"
#include "sql/compiler/tree_lookup.h"

namespace sqlc {

Capture* Compile::capture_of(const FieldDesc* field) {
  for (; captures_indexed < captures.size(); ++captures_indexed)
    capture_index.emplace(captures[captures_indexed].field, captures_indexed);
  const auto found = capture_index.find(field);
  if (found == capture_index.end()) return nullptr;
  if (captures[found->second].field == field) return &captures[found->second];
  // A capture whose field has gone (a star item expanded) may have left
  // its place to another: the captures as they are now decide.
  for (Capture& c : captures)
    if (c.field == field) return &c;
  return nullptr;
}

Err next(Compile* c) { return lex_next_token(&c->cx->position, c->cx->lexer); }

const char* text(const Compile* c) { return lex_token_text(c->cx->lexer); }

bool is_name(const Compile* c) { return is(c, tok::kField); }

namespace {

// A table's name is a name token, as a field's is.
bool is_table_name(const Compile* c) { return is(c, tok::kField); }

Err new_part(QueryPart** slot) {
  QueryPart* p = nullptr;
  QB_TRY(query_part_new(&p));
  *slot = p;
  return Err();
}

// --- PARAMETERS --------------------------------------------------------------------

Err parse_parameters(Compile* c, QueryPart* root) {
  QB_TRY(next(c));
  while (is_name(c)) {
    if (!root->parameters) QB_TRY(query_part_new_list(root, &root->parameters));
    FieldDesc* f = nullptr;
    QB_TRY(fieldlist_append_new(root->parameters, &f));
    QB_TRY(field_set_name(f, text(c)));
    f->type = f->result_type = kTypeText;
    QB_TRY(next(c));
    if (is(c, tok::kTypeName)) {
      f->type = f->result_type = c->cx->lexer->value;
      QB_TRY(next(c));
    }
    if (!is(c, tok::kComma)) break;
    QB_TRY(next(c));
  }
  return Err();
}

// --- Tables ----------------------------------------------------------------------

// The item's parameters declared again on the part above it; its extra
// field list refers to them, so the outer query supplies their values.
Err redeclare_parameters(QueryPart* part, const TableDesc* parameters) {
  for (const FieldDesc* p = parameters ? parameters->fields : nullptr; p; p = p->next) {
    if (!part->parameters) QB_TRY(query_part_new_list(part, &part->parameters));
    if (!part->extra_fields) QB_TRY(query_part_new_list(part, &part->extra_fields));
    FieldDesc* declared = nullptr;
    QB_TRY(fieldlist_append_new(part->parameters, &declared));
    QB_TRY(field_set_name(declared, field_name(p)));
    declared->type = declared->result_type = p->type;
    FieldDesc* extra = nullptr;
    QB_TRY(fieldlist_append_new(part->extra_fields, &extra));
    QB_TRY(field_set_name(extra, field_name(p)));
    extra->source = declared;
    extra->type = extra->result_type = p->type;
  }
  return Err();
}

Err parse_join(Compile* c, QueryPart** slot);

CatalogueItem* visible_item(const Compile* c, const std::string& name) {
  CatalogueItem* item = cat_find_item_by_name(c->catalogue, name.c_str());
  return item && !(item->flags & kItemHidden) ? item : nullptr;
}

// A table's name may hold blanks, so the words of a name token written
// without As ("Staff A") are the table "Staff A" when there is one;
// otherwise the longest leading words that name a table are its name and
// the words after them its alias.  An alias holds no ".".  The stored text
// quotes every name, so a quoted name is read the same way.
void split_table_alias(const Compile* c, const std::string& words, CatalogueItem** item, std::string* alias) {
  *item = visible_item(c, words);
  if (*item) return;
  auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
  size_t longest = 0;
  for (const CatalogueItem* i = c->catalogue ? c->catalogue->items : nullptr; i; i = i->next)
    if (const char* n = i->item_name()) longest = std::max(longest, std::strlen(n));
  for (size_t end = words.size(); end > 0; --end) {
    // A split falls where a run of blanks begins after a word.
    if (!blank(words[end - 1]) || (end >= 2 && blank(words[end - 2]))) continue;
    const size_t name_end = end - 1;
    if (name_end == 0) break;
    // Only names as long as some item's are looked up: a long run of
    // words costs no look-ups.
    if (name_end > longest) continue;
    size_t rest = end;
    while (rest < words.size() && blank(words[rest])) ++rest;
    const std::string tail = words.substr(rest);
    if (tail.empty() || tail.find('.') != std::string::npos) continue;
    if (CatalogueItem* found = visible_item(c, words.substr(0, name_end))) {
      *item = found;
      *alias = tail;
      return;
    }
  }
}

int32_t join_word(const Compile* c);

constexpr int kMaxTreeDepth = 10000;

// Other dialects qualify a join with words this one does not have
// ("Full Join"); here such a word before Join would be read as an alias
// and the join run as an inner one.  An alias that ends with one of them
// and is followed by a join is refused rather than run as a different
// join; a single word given after As is taken as the alias asked for.
bool alias_swallows_join_word(const Compile* c, const std::string& alias, bool after_as) {
  if (alias.empty() || (join_word(c) == kJoinNone && !is(c, tok::kJoin))) return false;
  const size_t blank = alias.find_last_of(" \t\r\n");
  if (after_as && blank == std::string::npos) return false;
  std::string last = blank == std::string::npos ? alias : alias.substr(blank + 1);
  for (char& ch : last) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return last == "full" || last == "cross" || last == "natural";
}

// The tables a query read as a table reads, however deep, each one more
// read: its tree stands in the statement's, sharing their fields.
void count_reads_within(Compile* c, const QueryPart* part, int depth) {
  if (!part || depth > kMaxTreeDepth) return;
  if (part->item && cat_is_table_number(part->number)) ++c->table_reads[part->number];
  count_reads_within(c, part->left, depth + 1);
  count_reads_within(c, part->right, depth + 1);
}

Err parse_table_ref(Compile* c, QueryPart** slot) {
  if (is(c, tok::kOpenParen)) {
    // Brackets nest as deep as expressions may, and no deeper: the text
    // comes from files.
    if (c->nesting >= kMaxCompileNesting) return err_make(0, "ErExpr26");
    ++c->nesting;
    Err e = next(c);
    if (!e) e = parse_join(c, slot);
    --c->nesting;
    QB_TRY(e);
    if (!is(c, tok::kCloseParen)) return err_make(0, "ErSQL9");
    return next(c);
  }
  if (!is_table_name(c)) return err_make(0, "ErSQL5");
  const std::string name = text(c);
  std::string alias_written;
  CatalogueItem* item = nullptr;
  split_table_alias(c, name, &item, &alias_written);
  if (!item) return err_make(0, "ErSQL6", name.c_str());
  QB_TRY(next(c));
  // With As after it the name is whole.
  if (!alias_written.empty() && is(c, tok::kAs)) return err_make(0, "ErSQL6", name.c_str());
  FlexAnchor alias;
  if (!alias_written.empty()) {
    QB_TRY(flex_set_string(&alias, alias_written.c_str()));
  } else if (is(c, tok::kAs)) {
    QB_TRY(next(c));
    if (Err e = sql_parse_as_name(&alias, c->cx)) return flex_free_pass(&alias, e);
    if (alias_swallows_join_word(c, alias.bytes() ? alias.bytes() : "", true))
      return flex_free_pass(&alias, err_make(0, "ErSQL8"));
  }
  if (alias_swallows_join_word(c, alias_written, false)) return flex_free_pass(&alias, err_make(0, "ErSQL8"));
  // An alias is one word: more words after the table are not an alias of
  // several words but a clause this dialect does not have ("Limit 3").
  const char* alias_text = alias.empty() || !alias.bytes() ? "" : alias.bytes();
  if (std::strpbrk(alias_text, " \t\r\n"))
    return flex_free_pass(&alias, err_make(0, "ErSQLAlias", alias_text, cat_item_name(item)));
  CompiledView* view = nullptr;
  Err e = cat_query_open(item, &view);
  QueryPart* leaf = nullptr;
  if (!e) e = new_part(&leaf);
  if (e) {
    if (view) e = cat_query_release(item, e);
    return flex_free_pass(&alias, e);
  }
  leaf->item = item;
  leaf->number = item->number;
  leaf->fields = view->view;
  *slot = leaf;
  // The table an INSERT writes is no read beside the SELECT's: its fields
  // are the columns, never values of a row the SELECT reads.
  const bool read = !c->writing_target;
  if (read) ++c->table_reads[item->number];
  if (read && !cat_is_table_number(item->number)) count_reads_within(c, view->root, 0);
  const bool own_name = read && alias.empty() && c->bare_aliased.count(item->number);
  if (read && alias.empty() && !own_name) c->bare_leaves.insert(item->number);
  const TableDesc* parameters = view->root ? view->root->parameters : nullptr;
  if (alias.empty() && !own_name && !(parameters && parameters->fields)) return Err();
  QueryPart* above = nullptr;
  e = new_part(&above);
  if (e) return flex_free_pass(&alias, e);
  above->left = leaf;
  *slot = above;
  flex_move(&above->name, &alias);
  if (above->name.empty()) QB_TRY(flex_set_string(&above->name, cat_item_name(item)));
  QB_TRY(redeclare_parameters(above, parameters));
  QB_TRY(query_part_new_list(above, &above->fields));
  return tree_expand_star(above, "*", [&](FieldDesc* source) {
    return query_list_add_reference(above->fields, source, "*", nullptr);
  });
}

int32_t join_word(const Compile* c) {
  switch (cls(c)) {
    case tok::kInner: return kJoinInner;
    case tok::kLeft: return kJoinLeft;
    case tok::kRight: return kJoinRight;
    case tok::kOuter: return kJoinOuter;
    default: return kJoinNone;
  }
}

Err parse_join(Compile* c, QueryPart** slot) {
  QB_TRY(parse_table_ref(c, slot));
  for (;;) {
    int32_t type = join_word(c);
    if (type != kJoinNone) {
      QB_TRY(next(c));
      if (!is(c, tok::kJoin)) return err_make(0, "ErSQL7");
    } else if (is(c, tok::kJoin)) {
      type = kJoinInner;
    } else {
      return Err();
    }
    QB_TRY(next(c));
    QueryPart* join = nullptr;
    QB_TRY(new_part(&join));
    join->left = *slot;
    join->join_type = join->join_type_written = type;
    *slot = join;
    QB_TRY(parse_table_ref(c, &join->right));
    if (!is(c, tok::kOn)) return err_make(0, "ErSQL8");
    QB_TRY(next(c));
    QB_TRY(parse_condition(c, join, &join->condition));
  }
}

// --- SELECT ------------------------------------------------------------------------

// An optional WHERE clause: its condition goes to the part.
Err parse_where(Compile* c, QueryPart* part) {
  if (!is(c, tok::kWhere)) return Err();
  QB_TRY(next(c));
  return parse_condition(c, part, &part->condition);
}

// The item "*" added to a list that chose no fields.
Err add_star_item(Compile* c, QueryPart* part) {
  Capture capture;
  QB_TRY(append_item_field(part->fields, "*", &capture.field));
  capture.star = "*";
  c->captures.push_back(capture);
  return Err();
}

// From the FROM clause (or a bare table list) to the end of the SELECT rules.
Err select_rest(Compile* c, QueryPart* query, bool from_required) {
  QueryPart* inner = grouping_part(query);
  QueryPart* work = inner ? inner : query;
  if (from_required) {
    if (!is(c, tok::kFrom)) return err_make(0, "ErSQL3");
    QB_TRY(next(c));
  }
  QB_TRY(parse_table_list(c, &work->left));
  QB_TRY(parse_where(c, work));
  if (is(c, tok::kGroup)) {
    if (!inner) return err_make(0, "ErAggr");
    QB_TRY(next(c));
    if (!is(c, tok::kBy)) return err_make(0, "ErSQL2");
    QB_TRY(next(c));
    QB_TRY(parse_item_list(c, inner, kListGroup));
    if (is(c, tok::kHaving)) {
      QB_TRY(next(c));
      QB_TRY(parse_having(c, query));
    }
  }
  if (is(c, tok::kOrder)) {
    QB_TRY(next(c));
    if (!is(c, tok::kBy)) return err_make(0, "ErSQL2");
    QB_TRY(next(c));
    QB_TRY(parse_item_list(c, query, kListOrder));
    // An aggregate in the ordering alone groups the rows: those the WHERE
    // passes make the one group.
    if (!inner && (inner = grouping_part(query)) != nullptr) {
      inner->condition = query->condition;
      query->condition = nullptr;
    }
  }
  if (inner) {
    QB_TRY(rewrite_aggregates(c, query));
    QB_TRY(resolve_item_list(c, inner));
    for (FieldDesc* f = inner->fields ? inner->fields->fields : nullptr; f; f = f->next) f->id = 0;
  }
  if (!query->fields) QB_TRY(query_part_new_list(query, &query->fields));
  // A bare table list chooses no fields: it shows them all, as a stored
  // query with none chosen does.
  if (!from_required && !query->fields->fields) QB_TRY(add_star_item(c, query));
  QB_TRY(resolve_item_list(c, query));
  if (query->ordering) {
    if (query->flags & kPartAggregateList) query->flags |= kPartNoLinks;
    QB_TRY(resolve_ordering(c, query));
  }
  if (inner) QB_TRY(aggregate_merge(c, query, inner));
  if (query->flags & kPartDistinct) QB_TRY(distinct_wrap(c, query));
  return Err();
}

Err parse_select(Compile* c, QueryPart* query) {
  *c->kind = 0;
  c->query = query;
  QB_TRY(next(c));
  bool quantifier = true;
  switch (cls(c)) {
    case tok::kAll: query->flags &= ~kPartDistinct; break;
    case tok::kDistinct: query->flags |= kPartDistinct; break;
    case tok::kDistinctRow: query->flags |= kPartDistinctRow; break;
    case tok::kSubview:
      *c->kind = 1;
      query->flags |= kPartSubview;
      break;
    default: quantifier = false; break;
  }
  if (quantifier) QB_TRY(next(c));
  QB_TRY(query_part_new_list(query, &query->fields));
  QB_TRY(parse_item_list(c, query, kListSelect));
  return select_rest(c, query, true);
}

// --- The other statements ----------------------------------------------------------

Err parse_update(Compile* c, QueryPart* root) {
  *c->kind = 4;
  QB_TRY(next(c));
  QB_TRY(parse_table_list(c, &root->left));
  if (!is(c, tok::kSet)) return err_make(0, "ErSQL11");
  QB_TRY(next(c));
  QB_TRY(query_part_new_list(root, &root->fields));
  QB_TRY(parse_item_list(c, root, kListUpdate));
  QB_TRY(parse_where(c, root));
  return name_fields(root);
}

Err parse_delete(Compile* c, QueryPart* root) {
  *c->kind = 5;
  QB_TRY(next(c));
  if (!is(c, tok::kFrom)) return err_make(0, "ErSQLDelete1");
  QB_TRY(next(c));
  QB_TRY(parse_table_list(c, &root->left));
  QB_TRY(parse_where(c, root));
  QB_TRY(query_part_new_list(root, &root->fields));
  QB_TRY(add_star_item(c, root));
  return resolve_item_list(c, root);
}

// Each INSERT column takes the value of its SELECT item, converted to the
// column's type.
Err insert_match_columns(Compile* c, QueryPart* root, QueryPart* select) {
  FieldDesc* column = root->fields ? root->fields->fields : nullptr;
  FieldDesc* item = select->fields ? select->fields->fields : nullptr;
  for (; column && item; column = column->next, item = item->next) {
    CodeBlock* block = nullptr;
    QB_TRY(code_block_new(nullptr, kBlockFormula, c->catalogue, &block));
    CompileContext cx;
    cx.block = block;
    cx.database = c->catalogue;
    Err e = code_begin_compile(block);
    if (!e) e = emit_field(block, item);
    if (!e) {
      block->result_type = field_value_type(item);
      e = convert_to_type(&cx, 0, field_value_type(column));
    }
    code_end_compile(block);
    if (e) return code_list_free(&block, e);
    QB_TRY(code_list_free(&column->code, Err()));
    column->code = block;
  }
  if (column || item) return err_make(0, "ErSQLInsert6");
  return Err();
}

Err parse_insert(Compile* c, QueryPart* root) {
  root->flags |= kPartInsertRoot;
  QB_TRY(next(c));
  if (!is(c, tok::kInto)) return err_make(0, "ErSQLInsert1");
  QB_TRY(next(c));
  c->writing_target = true;
  Err target = parse_table_ref(c, &root->left);
  c->writing_target = false;
  QB_TRY(target);
  if (!is(c, tok::kOpenParen)) return err_make(0, "ErSQLInsert2");
  QB_TRY(next(c));
  QB_TRY(query_part_new_list(root, &root->fields));
  QB_TRY(parse_item_list(c, root, kListSelect));
  QB_TRY(resolve_item_list(c, root));
  if (!root->fields->fields) return err_make(0, "ErSQLInsert3");
  if (!is(c, tok::kCloseParen)) return err_make(0, "ErSQLInsert4");
  QB_TRY(next(c));
  if (!is(c, tok::kSelect)) return err_make(0, "ErSQLInsert5");
  QB_TRY(new_part(&root->right));
  QueryPart* select = root->right;
  CatalogueItem* item = nullptr;
  QB_TRY(cat_create_temp_item(c->catalogue, select, &item));
  select->item = item;
  select->number = item->number;
  QB_TRY(parse_select(c, select));
  *c->kind = 2;
  return insert_match_columns(c, root, select);
}

Err parse_create(Compile* c, QueryPart* root) {
  *c->kind = 3;
  QB_TRY(next(c));
  if (!is(c, tok::kTable)) return err_make(0, "ErSQLCreate1");
  QB_TRY(next(c));
  if (!is_table_name(c)) return err_make(0, "ErSQLCreate2");
  QB_TRY(flex_set_string(&root->name, text(c)));
  QB_TRY(next(c));
  if (!is(c, tok::kOpenParen)) return err_make(0, "ErExpr21");
  QB_TRY(next(c));
  QB_TRY(query_part_new_list(root, &root->fields));
  QB_TRY(parse_item_list(c, root, kListCreate));
  if (!is(c, tok::kCloseParen)) return err_make(0, "ErExpr12");
  return next(c);
}

Err parse_drop(Compile* c, QueryPart* root) {
  *c->kind = 6;
  QB_TRY(next(c));
  if (!is(c, tok::kTable)) return err_make(0, "ErSQLDrop1");
  QB_TRY(next(c));
  if (!is_table_name(c)) return err_make(0, "ErSQLDrop2");
  QB_TRY(flex_set_string(&root->name, text(c)));
  return next(c);
}

Err compile_statement(Compile* c, QueryPart* root) {
  if (is(c, tok::kParameters)) QB_TRY(parse_parameters(c, root));
  c->query = root;
  switch (cls(c)) {
    case tok::kSelect: QB_TRY(parse_select(c, root)); break;
    case tok::kUpdate: QB_TRY(parse_update(c, root)); break;
    case tok::kDelete: QB_TRY(parse_delete(c, root)); break;
    case tok::kInsert: QB_TRY(parse_insert(c, root)); break;
    case tok::kCreate: QB_TRY(parse_create(c, root)); break;
    case tok::kDrop: QB_TRY(parse_drop(c, root)); break;
    default:
      QB_TRY(query_part_new_list(root, &root->fields));
      QB_TRY(select_rest(c, root, false));
      break;
  }
  if (is(c, tok::kSemicolon)) {
    QB_TRY(next(c));
    return is(c, tok::kEnd) ? Err() : err_make(0, "ErActMul");
  }
  return is(c, tok::kEnd) ? Err() : err_make(0, "ErExpr5", text(c));
}

}  // namespace

// --- Shared clauses ------------------------------------------------------------------

Err parse_condition(Compile* c, QueryPart* part, CodeBlock** chain) {
  CodeBlock* block = nullptr;
  QB_TRY(code_block_new(chain, kBlockCondition, c->catalogue, &block));
  CompileContext* cx = c->cx;
  cx->block = block;
  cx->part = part;
  Err e = code_begin_compile(block);
  if (!e) e = expr_compile(cx);
  if (!e) e = require_boolean(cx, 0);
  code_end_compile(block);
  cx->block = nullptr;
  QB_TRY(e);
  return code_nesting_check(block);
}

Err parse_table_list(Compile* c, QueryPart** slot) {
  QB_TRY(parse_join(c, slot));
  while (is(c, tok::kComma)) {
    QB_TRY(next(c));
    QueryPart* list = nullptr;
    QB_TRY(new_part(&list));
    list->left = *slot;
    *slot = list;
    QB_TRY(parse_join(c, &list->right));
  }
  return Err();
}

}  // namespace sqlc

namespace {

// One compilation of the statement from its first token.
Err compile_from_start(sqlc::Compile* c, QueryPart** root, int32_t* kind, CompileContext* cx) {
  c->cx = cx;
  c->catalogue = cx->database;
  c->kind = kind;
  QB_TRY(sqlc::next(c));
  QB_TRY(query_part_new(root));
  c->root = *root;
  cx->part = *root;
  cx->query_root = *root;
  return sqlc::compile_statement(c, *root);
}

}  // namespace

Err sql_compile_statement(QueryPart** root, int32_t* kind, CompileContext* cx) {
  sqlc::Compile c;
  QB_TRY(compile_from_start(&c, root, kind, cx));
  // A table read again after (or before) a leaf of it without an alias:
  // once more from the start, that leaf under the table's own name.
  std::unordered_set<int32_t> again;
  for (int32_t number : c.bare_leaves)
    if (c.table_reads[number] > 1) again.insert(number);
  if (again.empty()) return Err();
  QB_TRY(query_part_free_root(root, Err()));
  sqlc::Compile second;
  second.bare_aliased = std::move(again);
  cx->position = 0;
  lexer_init(cx->lexer, cx);
  return compile_from_start(&second, root, kind, cx);
}
