/*
 * Turns a compiled query tree back into the stored form that query_compile_tables reads: text
 * entries in two streams and two symbol lists. Each block of the condition chain is listed as text
 * and read again by a lexer; a plain comparison becomes an entry under its field, and the rest are
 * joined into one free condition. An update also stores its calculations, while kinds numbered
 * below it get their sort and field lists rebuilt. The old texts go first, since the check for a
 * field's existing entry looks in the stream being filled.
 */
#include "sql/compiler/query_form.h"

#include <new>
#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/items/text_entries.h"
#include "fields/field_desc.h"
#include "language/compiler/code_block.h"
#include "language/compiler/code_query.h"
#include "language/compiler/compile_context.h"
#include "language/keywords/keywords.h"
#include "language/compiler/lexer.h"
#include "sql/compiler/query_part.h"
#include "sql/statements/sql_text.h"
#include "sql/symbols/symbol_fields.h"

namespace {

constexpr uint32_t kTextType = 0xFFF;

// Form options of a query with conditions: bits 1, 2 and 3 set, 0 and 4
// clear.
constexpr uint32_t kFormOptionsSet = (1u << 1) | (1u << 2) | (1u << 3);
constexpr uint32_t kFormOptionsClear = (1u << 0) | (1u << 4);

// One block of a chain listed on its own.
Err list_block(CodeBlock* block, const TableDesc* view, std::string* out) {
  // The block is unhooked so that its listing stops at its own end, and hooked up again even on
  // error, because the caller walks on through next.
  CodeBlock* next = block->next;
  block->next = nullptr;
  Err e = sql_text_condition(block, view, kModeStored, out);
  block->next = next;
  return e;
}

std::string label_of(const FieldDesc* field) {
  char name[kNameBufferSize];
  field_qualified_name(field, name, sizeof name);
  return name;
}

// The entry a condition gives its field, when it is a plain comparison of
// the field: *entry empty when it is not.
Err form_entry(const CatalogueItem* item, CodeBlock* block, const TableDesc* view, const std::string& listed,
               FieldDesc** field_out, std::string* entry) {
  entry->clear();
  FieldDesc* field = nullptr;
  uint32_t comparison = 0;
  if (!code_is_field_comparison(block, &field, &comparison)) return Err();
  const FieldType type = field_value_type(field);
  if (type == kTypeGraphic) return Err();
  long offset = 0, length = 0;
  QB_TRY(cat_item_text_entry(item, 0, field->id, label_of(field).c_str(), &offset, &length));
  // A field takes one entry. With Age > 5 and then Age < 10, the first is stored as "> 5" and the
  // second goes whole into the free condition.
  if (length > 0) return Err();
  // The listed text must begin with the field's name and an operator.
  CompileContext cx;
  cx.syntax_mode = kModeStored;
  cx.source = listed;
  LexerState lexer;
  lexer_init(&lexer, &cx);
  Err e = lex_next_token(&cx.position, &lexer);
  bool plain = !e && lexer.token_class == tok::kField;
  if (plain) e = lex_next_token(&cx.position, &lexer);
  plain = plain && !e && lexer.token_class == tok::kCompare;
  // Operator and positions are saved here because reading another token overwrites them.
  const uint32_t op = static_cast<uint32_t>(lexer.value);
  const size_t op_start = lexer.start;
  const size_t op_end = cx.position;
  if (plain && type == kTypeBoolean) {
    e = lex_next_token(&cx.position, &lexer);
    std::string word;
    if (!e && lexer.token_class == tok::kBoolean) word = lexer.value ? "yes" : "no";
    else if (!e && lexer.keyword_row >= 0 && names_equal_nocase(keyword_row(lexer.keyword_row).name, "Null")) word = "NULL";
    if (!word.empty() && !e) e = lex_next_token(&cx.position, &lexer);
    if (!e && !word.empty() && lexer.token_class == tok::kEnd) *entry = word;
  } else if (plain) {
    // The default operator is left out because compile_line supplies it again: Age = 5 is stored
    // as "5", but Age > 5 as "> 5". For texts that default is kLikeIn, which depends on option bit
    // 2 being set.
    const uint32_t default_op = type == kTypeText ? op::kLikeIn : op::kEqual;
    size_t from = op == default_op ? op_end : op_start;
    while (from < listed.size() && listed[from] == ' ') ++from;
    *entry = listed.substr(from);
  }
  *field_out = field;
  return lexer_free(&lexer, e);
}

// An item's symbol slot, emptied, or made when it has none.
Err emptied(SymbolList** slot) {
  if (*slot) return symlist_free(*slot, Err());
  *slot = new (std::nothrow) SymbolList;
  return *slot ? Err() : err_make(0, "flex2");
}

}  // namespace

Err query_conditions_to_form(CatalogueItem* item, QueryPart* root) {
  QB_TRY(cat_stream_drop_text(item, 0));
  QB_TRY(cat_stream_drop_text(item, 1));
  const TableDesc* view = root->fields;
  if (root->condition) {
    // Bit 1 set and bit 0 clear make the entries hold together un-negated, as the chain's blocks
    // do; bit 3 lets operators inside text entries be read instead of quoted.
    item->options = (item->options & ~kFormOptionsClear) | kFormOptionsSet;
    std::string free_text;
    for (CodeBlock* block = root->condition; block; block = block->next) {
      std::string listed;
      QB_TRY(list_block(block, view, &listed));
      FieldDesc* field = nullptr;
      std::string entry;
      QB_TRY(form_entry(item, block, view, listed, &field, &entry));
      if (!entry.empty()) {
        QB_TRY(cat_stream_add_text(item, 0, field->id, label_of(field).c_str(), kTextType, entry.data(),
                                   static_cast<long>(entry.size())));
        continue;
      }
      if (!free_text.empty()) free_text += " And ";
      free_text += listed;
    }
    // Without a label, each_form_line passes no field, so this text compiles as a condition by
    // itself.
    if (!free_text.empty())
      QB_TRY(cat_stream_add_text(item, 0, 0, nullptr, kTextType, free_text.data(), static_cast<long>(free_text.size())));
  }
  if (item->kind == kItemKindUpdate) {
    for (const FieldDesc* f = view ? view->fields : nullptr; f; f = f->next) {
      // The label names the field to be changed and the text its calculation, so a field lacking
      // either has nothing to store.
      if (!f->code || !f->source) continue;
      std::string listed;
      QB_TRY(sql_text_condition(f->code, view, kModeStored, &listed));
      QB_TRY(cat_stream_add_text(item, 1, f->source->id, label_of(f->source).c_str(), kTextType, listed.data(),
                                 static_cast<long>(listed.size())));
    }
  }
  if (item->kind < kItemKindUpdate) {
    cat_item_touch(item);  // its symbol lists are made again in place
    SymbolList** ordering = cat_item_select_list(item);
    QB_TRY(emptied(ordering));
    // Without an ordering the list stays empty, so earlier sort keys do not survive.
    if (root->ordering) QB_TRY(symlist_from_ordering(*ordering, root->ordering));
    SymbolList** fields = cat_item_symlist(item);
    QB_TRY(emptied(fields));
    QB_TRY(symlist_from_select_list(*fields, view));
  }
  return Err();
}
