/*
 * Builds fields from a stored query's symbol nodes, resolves nodes to the fields of a tree or
 * view, and describes a compiled select list as nodes again. Building regroups the nodes first,
 * because runs of aggregate nodes are handed to the catalogue together and come back as entries
 * through a callback. The way back first follows each field through generated wrapper parts to the
 * item as it was written. An error returns at once, and what was added to the output list before
 * it is not taken back.
 */
#include "sql/symbols/symbol_fields.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/queries/aggregate_queries.h"
#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_items.h"
#include "sql/lookup/field_lookup.h"
#include "sql/compiler/query_part.h"
#include "sql/statements/sql_text.h"
#include "sql/compiler/tree_lookup.h"

namespace {

bool is_star_text(const char* text) {
  // Takes "*" and "T.*" but not "A*". The test for n == 1 comes first, so that text[n - 2] is not
  // read before the start of the text.
  const size_t n = text ? std::strlen(text) : 0;
  return n > 0 && text[n - 1] == '*' && (n == 1 || text[n - 2] == '.');
}

// An aggregate column: a word array that is not just its own reference word.
bool is_aggregate_column(const SymbolNode* node) {
  if (node->word_count == 0) return false;
  // One word equal to the reference word is an ordinary column: {7} with reference word 7 gives
  // false, {7} with 3 or {7, 9} gives true.
  if (node->word_count == 1 && node->words.as<uint32_t>()[0] == static_cast<uint32_t>(node->reference_word))
    return false;
  return true;
}

Err new_field(TableDesc* list, const SymbolNode* node, FieldDesc** field_out) {
  QB_TRY(fieldlist_append_new(list, field_out));
  FieldDesc* f = *field_out;
  f->flags = symbol_attributes_from_flags(f->flags & ~kFieldStored, node->flags);
  f->id = node->id;
  f->column_flags = is_aggregate_column(node) ? (f->column_flags | kColumnAggregate) : (f->column_flags & ~kColumnAggregate);
  return Err();
}

// Must agree with same_group in symbol_list.cpp: symlist_select_list collects only adjacent nodes
// and relies on regrouping by the same test.
bool same_path(const SymbolNode* a, const SymbolNode* b) {
  return a->word_count == b->word_count && a->reference_word == b->reference_word &&
         (a->word_count == 0 || std::memcmp(a->words.bytes(), b->words.bytes(), a->word_count * 4u) == 0);
}

std::vector<int32_t> node_path(const SymbolNode* n) {
  std::vector<int32_t> path;
  for (uint32_t k = 0; k < n->word_count && !n->words.empty(); ++k)
    path.push_back(static_cast<int32_t>(n->words.as<uint32_t>()[k]));
  return path;
}

// The group's columns, one entry each and in order.
struct AggregateEntries {
  TableDesc* list;
  const std::vector<const SymbolNode*>* nodes;
  // Index of the node whose id and flags the next entry takes.
  size_t next;
  // Shared with symlist_select_list and cat_aggregate_expand, so that one count serves all groups.
  int* count;
};

Err add_aggregate_entry(const char* text, void* context) {
  auto* a = static_cast<AggregateEntries*>(context);
  FieldDesc* f = nullptr;
  // Entries beyond the last node reuse it: two nodes and three entries take nodes 0, 1 and 1.
  // There is at least one node, so size() - 1 does not wrap.
  const size_t at = a->next < a->nodes->size() ? a->next : a->nodes->size() - 1;
  ++a->next;
  QB_TRY(new_field(a->list, (*a->nodes)[at], &f));
  char name[32];
  // The count is only read here, so a name is new only if the count has moved on since the entry
  // before.
  std::snprintf(name, sizeof name, "__AggrTop%d", *a->count + 1);
  QB_TRY(field_set_name(f, name));
  f->flags |= kFieldGeneratedName;
  return flex_set_string(&f->expression, text);
}

bool is_hidden_aggregate(const FieldDesc* f) {
  // Relies on the aggregate kinds being contiguous from kKindSum to kKindMax.
  return f && field_kind(f) >= kKindSum && field_kind(f) <= kKindMax;
}

// The field a plain reference of a wrapper part (DISTINCT, grouping) stands
// for: the select list as it was written.  A hidden aggregate field is not
// written: the item that reads it is.
const FieldDesc* described(const FieldDesc* f) {
  // The step limit ends the walk on a circular chain of sources.
  for (int steps = 0; f->source && !is_hidden_aggregate(f->source) && steps < 1000; ++steps) {
    const QueryPart* owner = part_of_list(f->source->owner);
    // A list of no part, a part with an item and a named part each end the walk: a reference to
    // one of these is the item as written.
    if (!owner || owner->item || part_name(owner)) break;
    f = f->source;
  }
  return f;
}

uint32_t node_flags(const FieldDesc* f) {
  return symbol_flags_from_attributes(f->flags) | ((f->flags & kFieldDescending) ? kSymDescending : 0) |
         ((f->flags & kFieldSurrogate) ? kSymSurrogate : 0);
}

}  // namespace

Err symlist_select_list(SymbolList* symbols, CatalogueItem* item, QueryPart* part, TableDesc* list) {
  // Regrouping may reorder the item's list in place.
  cat_item_touch(item);
  symlist_regroup(symbols);
  QB_TRY(cat_item_prepare_symbols(item));
  int count = 0;
  for (const SymbolNode* n = symbols->head; n; n = n->next) {
    const char* source = symbol_text(n->source);
    const char* extra = symbol_text(n->extra);
    const char* alias = symbol_text(n->alias);
    FieldDesc* f = nullptr;
    if (source) {
      QB_TRY(new_field(list, n, &f));
      QB_TRY(flex_set_string(&f->column, source));
      QB_TRY(field_set_name(f, alias ? alias : source));
      if (extra) QB_TRY(flex_set_string(&f->expression, extra));
    } else if (!extra) {
      // The unnamed field keeps the node's place in the list; an alias on such a node is not used.
      QB_TRY(new_field(list, n, &f));
    } else if (is_aggregate_column(n)) {
      // The group: this column and the aggregate columns after it with the
      // same path and root (regrouping made them adjacent).
      std::vector<const SymbolNode*> nodes{n};
      while (nodes.back()->next && symbol_text(nodes.back()->next->extra) && !symbol_text(nodes.back()->next->source) &&
             is_aggregate_column(nodes.back()->next) && same_path(n, nodes.back()->next))
        nodes.push_back(nodes.back()->next);
      // Owns the words that the group entries point to, so it must live until cat_aggregate_expand
      // returns.
      std::vector<std::vector<int32_t>> paths(nodes.size());
      std::vector<AggregateColumn> group(nodes.size());
      for (size_t k = 0; k < nodes.size(); ++k) {
        paths[k] = node_path(nodes[k]);
        group[k] = {symbol_text(nodes[k]->extra), paths[k].data(), static_cast<int>(paths[k].size()),
                    nodes[k]->reference_word};
      }
      AggregateEntries entries{list, &nodes, 0, &count};
      QB_TRY(cat_aggregate_expand(item, group.data(), static_cast<int>(group.size()), &count, add_aggregate_entry,
                                  &entries));
      // Goes on after the group; otherwise its second node would start a group of its own and be
      // expanded again.
      n = nodes.back();
    } else {
      QB_TRY(new_field(list, n, &f));
      QB_TRY(flex_set_string(&f->expression, extra));
      if (alias) QB_TRY(field_set_name(f, alias));
    }
  }
  (void)part;
  return Err();
}

Err symlist_to_field_list(const SymbolList* symbols, QueryPart* tree, const TableDesc* view, TableDesc* out,
                          bool* all_matched) {
  *all_matched = true;
  for (const SymbolNode* n = symbols->head; n; n = n->next) {
    const char* name = symbol_text(n->alias);
    if (!name) name = symbol_text(n->source);
    FieldDesc* f = nullptr;
    if (!name) {
      const char* extra = symbol_text(n->extra);
      if (!extra) continue;
      QB_TRY(fieldlist_append_new(out, &f));
      f->flags &= ~kFieldStored;
      QB_TRY(flex_set_string(&f->expression, extra));
    } else {
      FieldDesc* found = nullptr;
      // The tree goes first; the view is asked only when the tree finds nothing, and an ambiguous
      // name there counts as unresolved.
      if (tree) QB_TRY(tree_find_field(tree, tree, name, n->id, &found, false, false));
      if (!found && view && view_find_field(view, name, n->id, &found) == kFieldAmbiguous) found = nullptr;
      if (!found) {
        *all_matched = false;
        continue;
      }
      bool listed = false;
      for (FieldDesc* g = out->fields; g && !listed; g = g->next) listed = g->source == found;
      // The first node for a field wins: a later one is skipped together with its descending and
      // selected flags.
      if (listed) continue;
      QB_TRY(query_list_add_reference(out, found, nullptr, &f));
    }
    const uint32_t descending = (n->flags & kSymDescending) ? kFieldDescending : 0u;
    const uint32_t selected = (n->flags & kSymSelected) ? kFieldKey : 0u;
    // Both bits are cleared first, so that the node alone decides them.
    f->flags = (f->flags & ~(kFieldDescending | kFieldKey)) | descending | selected;
  }
  return Err();
}

Err symlist_from_select_list(SymbolList* list, const TableDesc* view) {
  const char* last_star = nullptr;
  for (const TableDesc* t = view; t; t = t->next) {
    for (const FieldDesc* field = t->fields; field; field = field->next) {
      const FieldDesc* f = described(field);
      const char* column = f->column.empty() ? nullptr : f->column.bytes();
      if (column && is_star_text(column)) {
        // The fields of one star share its text: "T.*" standing for three fields gives one node,
        // with the first field's id and flags.
        if (last_star && std::strcmp(last_star, column) == 0) continue;
        last_star = column;
        QB_TRY(symlist_add(list, nullptr, column, nullptr, f->id, node_flags(f), nullptr, nullptr, -1, 0));
        continue;
      }
      // Ends the run of star fields, so that T.*, a, T.* gives two star nodes.
      last_star = nullptr;
      // The name comes from the outer field, since described may have moved on to an inner one.
      const char* alias = (field->column_flags & kColumnNamed) ? field_name(field) : nullptr;
      if (f->source && !is_hidden_aggregate(f->source)) {
        const std::string source = sql_written_name(part_of_list(view), f->source, view);
        QB_TRY(symlist_add(list, alias, source.c_str(), nullptr, f->id, node_flags(f), nullptr, nullptr, -1, 0));
      } else {
        const char* extra = column ? column : (f->expression.empty() ? nullptr : f->expression.bytes());
        QB_TRY(symlist_add(list, alias, nullptr, extra, f->id, node_flags(f), nullptr, nullptr, -1, 0));
      }
    }
  }
  return Err();
}
