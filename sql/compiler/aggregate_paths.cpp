/*
 * Re-reads the expression of each aggregate column in an item's symbol list and replaces the
 * column's stored table numbers when they differ from what the expression now names. The refresh
 * filters the nodes, has path_of tokenize each expression against the view, and compares the
 * result with the node's words. Catalogue work comes after the loop, so several changed columns
 * cost at most one write.
 */
#include "sql/compiler/aggregate_paths.h"

#include <cstring>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/items/item_flags.h"
#include "fields/field_desc.h"
#include "language/compiler/compile_context.h"
#include "language/keywords/keywords.h"
#include "language/compiler/lexer.h"
#include "sql/lookup/field_lookup.h"
#include "sql/symbols/symbol_list.h"

namespace {

// A single word equal to the reference word is a path holding just the root, so such a node is
// passed over, as is one with source text.
bool is_aggregate_path_column(const SymbolNode* n) {
  if (n->word_count == 0 || !symbol_text(n->extra) || symbol_text(n->source)) return false;
  return !(n->word_count == 1 && n->words.as<uint32_t>()[0] == static_cast<uint32_t>(n->reference_word));
}

// The stored table a field of a view reads, through its sources.
int32_t table_of(const FieldDesc* f) {
  // The step limit ends the walk even if the sources form a cycle; the result is then -1, as for a
  // chain ending outside a stored table.
  for (int steps = 0; f && steps < 256; ++steps, f = f->source)
    if (!f->source && f->owner && cat_is_table_number(f->owner->table_number)) return f->owner->table_number;
  return -1;
}

// The tables the expression names; *read false when it cannot be read.
Err path_of(CatalogueItem* item, TableDesc* view, const char* expression, int32_t root, std::vector<int32_t>* path,
            bool* read) {
  *read = false;
  CompileContext cx;
  cx.database = item->catalogue;
  cx.table = view;
  cx.syntax_mode = kModeStored;
  cx.source = expression;
  LexerState lexer;
  lexer_init(&lexer, &cx);
  size_t position = 0;
  Err e;
  for (int tokens = 0; tokens < 100000; ++tokens) {
    e = lex_next_token(&position, &lexer);
    if (e || lexer.token_class == tok::kEnd) break;
    if (lexer.token_class != tok::kField) continue;
    FieldDesc* field = lexer.field;
    // A token without a resolved field is looked up by name in the view; an ambiguous name counts
    // as no field and adds no table.
    if (!field && view_find_field(view, lex_token_text(&lexer), 0, &field) == kFieldAmbiguous) field = nullptr;
    const int32_t t = field ? table_of(field) : -1;
    if (t < 0 || t == root) continue;
    // With root 3, fields from tables 3, 7, 5 and 7 give the path 7, 5.
    bool listed = false;
    for (int32_t p : *path) listed = listed || p == t;
    if (!listed) path->push_back(t);
  }
  *read = !e;
  // A text that does not read keeps its column as it is: no error.
  return lexer_free(&lexer, Err());
}

}  // namespace

Err cat_aggregate_paths_refresh(CatalogueItem* item, TableDesc* view, bool* changed) {
  *changed = false;
  SymbolList* list = item ? *cat_item_symlist(item) : nullptr;
  if (!list || !view) return Err();
  for (SymbolNode* n = list->head; n; n = n->next) {
    if (!is_aggregate_path_column(n)) continue;
    std::vector<int32_t> path;
    bool read = false;
    QB_TRY(path_of(item, view, symbol_text(n->extra), n->reference_word, &path, &read));
    if (!read || path.empty()) continue;
    // Order counts: 7, 5 differs from 5, 7. Comparing the sizes first keeps memcmp within the
    // stored words.
    const bool same = path.size() == n->word_count &&
                      std::memcmp(path.data(), n->words.bytes(), path.size() * sizeof(int32_t)) == 0;
    if (same) continue;
    std::vector<uint32_t> words(path.begin(), path.end());
    uint32_t reference[4];
    // The update gets a local copy, so this argument does not point into the node being rewritten.
    std::memcpy(reference, n->reference, sizeof reference);
    QB_TRY(symlist_update(n, symbol_text(n->alias), symbol_text(n->source), symbol_text(n->extra), n->id, n->flags,
                          n->has_reference ? reference : nullptr, words.data(), n->reference_word,
                          static_cast<uint32_t>(words.size())));
    *changed = true;
  }
  if (!*changed) return Err();
  cat_item_touch(item);  // its column list changed in place
  item->flags |= kItemChanged;
  DatabaseCatalogue* cat = item->catalogue;
  const bool stored = item->live && !cat_is_temporary_number(item->number) && item->number >= 0;
  if (stored && cat && cat->handle && cat->handle->has_file()) return cat->handle->write_catalogue_rows(cat);
  return Err();
}
