#include "sql/compiler/query_compile.h"

#include <string>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/items/search_texts.h"
#include "catalogue/tables/table_list.h"
#include "catalogue/items/text_entries.h"
#include "fields/star_columns.h"
#include "fields/summary_values.h"
#include "language/compiler/code_block.h"
#include "language/compiler/code_emit.h"
#include "language/compiler/code_query.h"
#include "language/compiler/compile_context.h"
#include "language/compiler/expr_compile.h"
#include "language/compiler/expr_internal.h"
#include "language/compiler/lexer.h"
#include "sql/compiler/join_tree.h"
#include "sql/compiler/query_part.h"
#include "sql/symbols/symbol_fields.h"
#include "sql/compiler/tree_lookup.h"

namespace {

// Item option bits read here.
constexpr uint32_t kOptionNot = 1u << 0;  // the search finds the records that do not match
constexpr uint32_t kOptionAll = 1u << 1;  // every line must match; clear: any line
constexpr uint32_t kOptionSyntax6 = 1u << 2;  // also "Find parts of values"
constexpr uint32_t kOptionExpressions = 1u << 3;  // "Search with expressions"
constexpr uint32_t kOptionMatchCase = 1u << 4;  // texts of the search match with their case

// --- The stored form ---------------------------------------------------------------

// A part that reads the item, holding it open.
Err open_table_part(CatalogueItem* item, QueryPart** slot) {
  CompiledView* view = nullptr;
  QB_TRY(cat_query_open(item, &view));
  QueryPart* leaf = nullptr;
  if (Err e = query_part_new(&leaf)) return cat_query_release(item, e);
  leaf->item = item;
  leaf->number = item->number;
  leaf->fields = view->view;
  *slot = leaf;
  return Err();
}

// A text as a quoted text of the language: backslash and double quote
// escaped, line ends and tabs written as \n and \t.
std::string quoted_text(const std::string& text) {
  std::string q = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      case '\n': q += "\\n"; break;
      case '\t': q += "\\t"; break;
      default: q += (static_cast<unsigned char>(c) < 32) ? ' ' : c; break;
    }
  }
  return q + "\"";
}

// One stored line compiled onto the end of `block` (begun by the caller)
// against the root's tree, left on it as one value of the wanted type.
// With a field, the text is a search line about it: a value alone is
// compared with the field, a leading comparison operator compares the
// field with what follows.
Err compile_line(CompileContext* outer, QueryPart* root, CodeBlock* block, const std::string& text, FieldDesc* field,
                 FieldType wanted) {
  const uint32_t start = block->code_length;
  CompileContext cx;
  cx.block = block;
  cx.database = outer->database;
  cx.syntax_mode = outer->syntax_mode;
  cx.part = root;
  cx.query_root = root;
  cx.source = text;
  cx.implicit_field = field;
  cx.frame_line = true;
  cx.implicit_type = field ? field_value_type(field) : kTypeBoolean;
  // A text alone finds the values that hold it anywhere with "Find parts of
  // values" (syntax mode 6), else only whole values like it.
  const bool text_field = field && field_value_type(field) == kTypeText;
  cx.default_operator = !text_field ? op::kEqual : outer->syntax_mode == kModeQuery6 ? op::kLikeIn : op::kLike;
  // Without "Search with expressions" a text line is the value itself,
  // quoted so that nothing in it reads as an operator or a name.
  const std::string literal = text_field && outer->literal_lines ? quoted_text(text) : std::string();
  if (!literal.empty()) cx.source = literal;
  LexerState lexer;
  lexer_init(&lexer, &cx);
  Err e = next_token(&cx);
  if (!e) e = expr_compile(&cx);
  if (!e && !token_is(&cx, tok::kEnd)) e = err_make(0, "ErExpr5", token_text(&cx));
  if (!e) e = wanted == kTypeBoolean ? require_boolean(&cx, start) : convert_to_type(&cx, start, wanted);
  return lexer_free(&lexer, e);
}

// A calculation or a condition of the stored form, a block of its own on
// the end of the chain.
Err compile_stored_text(CompileContext* outer, QueryPart* root, const std::string& text, FieldDesc* field,
                        FieldType wanted, CodeBlock** chain) {
  // Lines join the end of the chain, in the order they are stored.
  while (*chain) chain = &(*chain)->next;
  CodeBlock* block = nullptr;
  QB_TRY(code_block_new(chain, wanted == kTypeBoolean ? kBlockCondition : kBlockFormula, outer->database, &block));
  block->exact_case = wanted == kTypeBoolean && outer->query_option4;
  Err e = code_begin_compile(block);
  if (!e) e = compile_line(outer, root, block, text, field, wanted);
  code_end_compile(block);
  QB_TRY(e);
  return wanted == kTypeBoolean ? code_nesting_check(block) : Err();
}

// Every text entry of a stream that is about a field (not the SQL text):
// its field, found by the entry's label in the view, and its text.
template <class Visit>
Err each_form_line(const CatalogueItem* item, int stream, const TableDesc* view, QueryPart* root, Visit visit) {
  const ItemBytes& s = item->streams[stream];
  if (s.length <= 0) return Err();
  const char* source = cat_source_name(item->catalogue);
  return chunk_walk({reinterpret_cast<const uint8_t*>(s.data.bytes()), s.length}, source, [&](const Chunk& c) -> Err {
    if (c.tag != kChunkTextEntry) return Err();
    TextEntry entry;
    QB_TRY(text_entry_read(c, &entry, source));
    if (entry.kind == kTextEntrySql) return Err();
    const std::string label(entry.label, static_cast<size_t>(entry.label_length));
    FieldDesc* field = nullptr;
    if (!label.empty()) {
      // An entry about a field; one without a label is the free condition.
      QB_TRY(tree_find_field(root, root, label.c_str(), entry.kind, &field, false, false));
      if (!field && view_find_field(view, label.c_str(), entry.kind, &field) == kFieldAmbiguous) field = nullptr;
      if (!field) return err_make(0, "ErField", label.c_str());
    }
    return visit(field, std::string(entry.text, static_cast<size_t>(entry.text_length)));
  });
}

// The lines of one group of a search onto the block, joined by And (or by
// Or when the group's options ask for any line), the whole negated when
// they ask for the records that do not match; *lines counts them.
Err compile_search_group(CompileContext* outer, const CatalogueItem* item, const TableDesc* view, QueryPart* root,
                         CodeBlock* block, SearchCursor* cursor, uint32_t options, int* lines) {
  *lines = 0;
  const uint32_t join = (options & kOptionAll) ? op::kAnd : op::kOr;
  const char* stream = item->streams[0].data.bytes();
  for (;;) {
    SearchEntry entry;
    bool found = false;
    QB_TRY(cat_search_next_entry(item, 0, cursor, &entry, &found));
    if (!found) break;
    if (entry.kind == kTextEntrySql) continue;
    FieldDesc* field = nullptr;
    if (!entry.label.empty()) {
      QB_TRY(tree_find_field(root, root, entry.label.c_str(), entry.kind, &field, false, false));
      if (!field && view_find_field(view, entry.label.c_str(), entry.kind, &field) == kFieldAmbiguous) field = nullptr;
      if (!field) return err_make(0, "ErField", entry.label.c_str());
    }
    QB_TRY(compile_line(outer, root, block, std::string(stream + entry.text_offset, size_t(entry.text_length)), field,
                        kTypeBoolean));
    if (++*lines > 1) QB_TRY(putword(block, join, ic::kBinary));
  }
  // Not: a record whose field is empty does not match either, so it is
  // found (not merely "not true" stays unknown).
  if (*lines > 0 && (options & kOptionNot)) QB_TRY(putword(block, op::kNotTrue, ic::kUnary));
  return Err();
}

// A search that Add or Refine made is grouped: the lines of a group hold
// together, and each group joins what comes before it by its operator
// (2 Or, else And), left to right.  A search of one group whose options
// ask for any line or for the records that do not match is read the same
// way.  It becomes one condition, which the nesting check splits where it
// is a plain conjunction.
Err compile_grouped_search(CompileContext* outer, const CatalogueItem* item, const TableDesc* view,
                           QueryPart* root) {
  CodeBlock** chain = &root->condition;
  while (*chain) chain = &(*chain)->next;
  CodeBlock* block = nullptr;
  QB_TRY(code_block_new(chain, kBlockCondition, outer->database, &block));
  // Case follows the search as a whole: the choice made for the last one.
  block->exact_case = outer->query_option4;
  Err e = code_begin_compile(block);
  SearchCursor cursor;
  cat_stream_cursor_init(item, 0, &cursor);
  int groups = 0;
  for (int guard = 0; !e && guard < 1000000; ++guard) {
    uint32_t join = 0, options = 0;
    bool more = false;
    e = cat_stream_next_text(item, 0, &join, &options, &cursor, &more);
    if (e || !more) break;
    int lines = 0;
    e = compile_search_group(outer, item, view, root, block, &cursor, options, &lines);
    if (e || lines == 0) continue;  // an empty group joins nothing
    if (++groups > 1) e = putword(block, join == kSearchOr ? op::kOr : op::kAnd, ic::kBinary);
  }
  code_end_compile(block);
  // Nothing searched: no condition.
  if (!e && groups == 0) return code_list_free(chain, Err());
  QB_TRY(e);
  return code_nesting_check(block);
}

Err resolve_stored_list(CompileContext* cx, QueryPart* root) {
  if (!root->fields->fields) {
    // Nothing chosen: every field of the table.
    return tree_expand_star(root, "*", [&](FieldDesc* source) {
      return query_list_add_reference(root->fields, source, "*", nullptr);
    });
  }
  for (FieldDesc* f = root->fields->fields; f;) {
    if (field_column_has_star(f) && f->expression.empty()) {
      // "*" or "Table.*": the fields it stands for take its place, and the
      // walk goes on after them.
      FieldDesc* last = f;
      while (last->next) last = last->next;
      QB_TRY(tree_expand_star(root, f->column.bytes(), [&](FieldDesc* source) {
        return query_list_add_reference(root->fields, source, f->column.bytes(), nullptr);
      }));
      FieldDesc* first_new = last->next;
      FieldDesc* after = f->next == first_new ? nullptr : f->next;
      if (!first_new)
        field_delete(f);
      else if (!fieldlist_star_in_place(f, first_new))
        return err_make(0, "ErField", "*");
      f = after;
      continue;
    }
    if (!f->expression.empty()) {
      QB_TRY(compile_stored_text(cx, root, f->expression.bytes(), nullptr, kTypeVariant, &f->code));
      f->result_cache = f->code->result_type;
      f->type = kTypeFormula;
    } else if (!f->column.empty()) {
      FieldDesc* source = nullptr;
      QB_TRY(tree_find_field(root, root, f->column.bytes(), f->id, &source, true, false));
      field_make_reference(f, source);
    }
    // A Sum of dates or files, a Min or Max of files: refused here, before
    // any record is read.
    QB_TRY(field_check_aggregate_type(f));
    f = f->next;
  }
  return Err();
}

}  // namespace

Err query_compile_tables(QueryPart** root, CatalogueItem* item, CompileContext* cx, bool* empty) {
  *empty = false;
  QB_TRY(query_part_new(root));
  QueryPart* r = *root;
  const int32_t kind = item->kind;
  QB_TRY(query_part_new_list(r, &r->fields));
  const bool selects = kind == kItemKindSelect || kind == kItemKindJoin || kind == kItemKindDelete;
  if (selects && item->names.list) QB_TRY(symlist_select_list(item->names.list, item, r, r->fields));
  CatalogueItem* table = item->table >= 0 ? cat_find_item_by_number(item->catalogue, item->table) : nullptr;
  // The base is a table, or a stored query read as one: a search or sort
  // made in a window whose layout shows a query's records reads that
  // query, its patterns and keys naming the query's result fields.
  const bool readable = table && (cat_is_table_number(table->number) ||
                                  cat_number_class(table->number) == ItemClass::kStoredQuery);
  if (!readable) return err_make(0, "ErQuTabs");
  QB_TRY(open_table_part(table, &r->left));
  switch (kind) {
    case kItemKindAppend:
    case kItemKindMakeTable:
    case kItemKindNotTable:
      return err_make(0, "ErQuSQL");
    case kItemKindUpdate: {
      bool any = false;
      QB_TRY(each_form_line(item, 1, r->left->fields, r, [&](FieldDesc* target, const std::string& text) -> Err {
        if (!target) return Err();
        FieldDesc* f = nullptr;
        QB_TRY(query_list_add_reference(r->fields, target, nullptr, &f));
        any = true;
        return compile_stored_text(cx, r, text, nullptr, field_value_type(target), &f->code);
      }));
      if (!any) return err_make(0, "NoUpdates");
      break;
    }
    default:
      QB_TRY(resolve_stored_list(cx, r));
      break;
  }
  const bool one_block = (item->options & kOptionNot) || !(item->options & kOptionAll);
  if (cat_search_is_grouped(item) || one_block) {
    QB_TRY(compile_grouped_search(cx, item, r->left->fields, r));
  } else {
    QB_TRY(each_form_line(item, 0, r->left->fields, r, [&](FieldDesc* field, const std::string& text) {
      return compile_stored_text(cx, r, text, field, kTypeBoolean, &r->condition);
    }));
  }
  if (kind < kItemKindAppend && item->select_list.list && item->select_list.list->head) {
    QB_TRY(query_part_new_list(r, &r->ordering));
    bool all = false;
    QB_TRY(symlist_to_field_list(item->select_list.list, r, r->fields, r->ordering, &all));
    for (FieldDesc* f = r->ordering->fields; f; f = f->next) f->flags |= kFieldKey;
    r->flags |= kPartSorted;
  }
  return Err();
}

Err query_compile_source(QueryPart** root, CatalogueItem* item) {
  const uint32_t options = item->options;
  CompileContext cx;
  cx.database = item->catalogue;
  cx.syntax_mode = (options & kOptionSyntax6) ? kModeQuery6 : kModeQuery5;
  cx.query_option4 = (options & kOptionMatchCase) != 0;
  cx.literal_lines = (options & kOptionExpressions) == 0;
  cx.aggregate_rewrite = true;
  std::string text;
  QB_TRY(cat_item_text_copy(item, 0, kTextEntrySql, &text));
  // A query held only as its model compiles as its join written in SQL.
  std::vector<uint32_t> relation_bits;
  const bool sql = !text.empty();
  if (!sql) QB_TRY(query_build_join_tree(item, &text, &relation_bits));
  const bool joined = !sql && !text.empty();
  cx.source = text;
  LexerState lexer;
  lexer_init(&lexer, &cx);
  // One pass: nothing in this lexer asks to see the text again.
  int32_t kind = item->kind;
  bool empty = false;
  Err e = sql || joined ? sql_compile_statement(root, &kind, &cx) : query_compile_tables(root, item, &cx, &empty);
  item->compile_fault_at = e && sql ? static_cast<int64_t>(lexer.start) : -1;
  QB_TRY(lexer_free(&lexer, e));
  if (empty) return Err();
  if (sql) item->kind = kind;
  if (joined) {
    kind = item->kind;
    if (item->number >= 0x40000 && item->number <= 0x4FFFF) query_mark_relations(*root, relation_bits);
  }
  if (kind == kItemKindJoin && *root) (*root)->flags |= kPartSubview;
  QB_TRY(subview_mark_master_path(*root));
  if (sql) {
    cat_item_set_distinct(item, ((*root)->flags & kPartDistinct) != 0);
    cat_item_set_distinctrow(item, ((*root)->flags & kPartDistinctRow) != 0);
    cat_item_set_aggregate(item, ((*root)->flags & kPartAggregateList) != 0);
  }
  return Err();
}

Err query_compile(CatalogueItem* item, QueryPart** root_out, TableDesc** view_out) {
  *root_out = nullptr;
  *view_out = nullptr;
  if (cat_is_table_number(item->number)) {
    TableDesc* table = cat_find_table(item->catalogue, item->number);
    if (!table) {
      const char* name = cat_item_name(item);
      return err_make(0, "ErSQL6", name ? name : "");
    }
    QB_TRY(query_part_new(root_out));
    (*root_out)->item = item;
    (*root_out)->number = item->number;
    (*root_out)->fields = table;
    *view_out = table;
    return Err();
  }
  QueryPart* root = nullptr;
  Err e = query_compile_source(&root, item);
  if (e) return query_part_free(&root, e);
  if (!root) QB_TRY(query_part_new(&root));
  root->item = item;
  root->number = item->number;
  if (root->fields) {
    root->fields->item = root;
    root->fields->query = item;
  }
  *root_out = root;
  *view_out = root->fields;
  return Err();
}

// --- The subview rule ------------------------------------------------------------------

namespace {

struct Walker {
  QueryPart* part;
  const Walker* parent;
  bool from_right;
};

// Back up the walker chain from the subview's table: each join says which
// of its sides drives.
void mark_path(const Walker* w) {
  for (; w; w = w->parent) {
    QueryPart* join = w->part;
    if (w->from_right) {
      join->flags |= kPartOnMasterPath;
      if (join->join_type != kJoinRight) join->join_type = kJoinRightDrives;
    } else if (join->join_type != kJoinLeft) {
      join->join_type = kJoinLeftDrives;
    }
  }
}

void descend(QueryPart* p, const Walker* up, int depth) {
  if (!p || depth > 10000) return;
  if (part_reads_item(p) || part_name(p)) {
    if (p->flags & kPartSubviewTarget) mark_path(up);
    return;
  }
  if (!p->right) {
    descend(p->left, up, depth + 1);
    return;
  }
  Walker left{p, up, false};
  descend(p->left, &left, depth + 1);
  Walker right{p, up, true};
  descend(p->right, &right, depth + 1);
}

}  // namespace

Err subview_mark_master_path(QueryPart* root) {
  if (!root || !(root->flags & kPartSubview)) return Err();
  QueryPart* join = root->left;
  while (join && !join->right) join = join->left;
  if (!join) {
    root->flags &= ~kPartSubview;
    return Err();
  }
  descend(join, nullptr, 0);
  return Err();
}
