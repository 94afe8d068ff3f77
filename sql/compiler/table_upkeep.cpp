/*
 * Edits compiled query trees in place when a table's field is added, renamed or deleted. The
 * catalogue functions run one tree function over each compiled item, and that function reaches the
 * tree through two walkers: `each_list` for the field lists that parts own, and `each_part` for
 * the parts themselves. Additions and renames end in `refresh_list`, which takes types and
 * generated names again from the fields shown. Fields and tables are matched by address along the
 * `source` chain, so the changed field must be a live object during the call.
 */
#include "sql/compiler/table_upkeep.h"

#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "language/compiler/code_block.h"
#include "language/compiler/code_query.h"
#include "sql/lookup/field_lookup.h"
#include "sql/compiler/query_part.h"
#include "sql/statements/sql_internal.h"
#include "sql/symbols/symbol_list.h"

namespace {


// Calls visit(part, list) for every list a part of the tree owns (not the
// views of the items its leaves read).
template <class Visit>
Err each_list(QueryPart* p, Visit visit, int depth = 0) {
  // Going past the depth limit ends the walk quietly, without an error. The `next_tree` chain
  // counts towards the depth too, not just nesting.
  if (!p || depth > kPartTreeMaxDepth) return Err();
  if (!part_reads_item(p))
    for (TableDesc* list : {p->fields, p->linked_fields, p->ordering})
      if (list) QB_TRY(visit(p, list));
  // The walk ends at a part that reads an item: neither its operands nor its `next_tree` are
  // followed.
  if (part_reads_item(p)) return Err();
  QB_TRY(each_list(p->left, visit, depth + 1));
  QB_TRY(each_list(p->right, visit, depth + 1));
  return each_list(p->next_tree, visit, depth + 1);
}

template <class Visit>
void each_part(QueryPart* p, Visit visit, int depth = 0) {
  // Same order as `each_list`, but parts that read an item are visited as well, and the visitor
  // has no way to stop the walk.
  if (!p || depth > kPartTreeMaxDepth) return;
  visit(p);
  if (part_reads_item(p)) return;
  each_part(p->left, visit, depth + 1);
  each_part(p->right, visit, depth + 1);
  each_part(p->next_tree, visit, depth + 1);
}

bool reads_table(QueryPart* root, const TableDesc* table) {
  bool found = false;
  each_part(root, [&](QueryPart* p) {
    if (part_reads_item(p))
      for (const TableDesc* t = p->fields; t; t = t->next) found = found || t == table;
  });
  return found;
}

// A field shows itself, so callers that mean only the fields built on it must exclude it. The step
// limit also ends a chain that loops.
bool shows(const FieldDesc* f, const FieldDesc* field) {
  for (int steps = 0; f && steps < kPartTreeMaxDepth; ++steps, f = f->source)
    if (f == field) return true;
  return false;
}

// Value types follow the fields shown; generated names are made again.
Err refresh_list(TableDesc* list) {
  // Plain references take the type of their source; a field of an aggregate kind keeps its own,
  // since a Count of a text is still a number.
  for (FieldDesc* f = list->fields; f; f = f->next)
    if (f->source && field_kind(f) == kKindPlain) {
      f->type = f->source->type;
      f->result_type = f->source->result_type;
    }
  for (FieldDesc* f = list->fields; f; f = f->next) {
    if (!(f->flags & kFieldGeneratedName) || (f->column_flags & kColumnNamed)) continue;
    if (f->source) {
      char name[kNameBufferSize];
      const char* own = field_name(f->source);
      FieldDesc* found = nullptr;
      QB_TRY(field_set_name(f, own ? own : ""));
      // The short name stays only if looking it up gives back this very field. When two tables in
      // the list both show an Id, the lookup is ambiguous and the display name is used instead.
      if (!own || view_find_field(list, own, 0, &found) != 0 || found != f) {
        field_display_name(f->source, list, name, sizeof name);
        QB_TRY(field_set_name(f, name));
      }
      // Keeps the name marked as generated, so that the next change makes it again.
      f->flags |= kFieldGeneratedName;
    }
  }
  return Err();
}

bool names_field(const char* text, const char* table, const char* name) {
  if (!text || !name) return false;
  if (field_names_equal_nocase(text, name)) return true;
  if (!table) return false;
  // With table Orders and name Total, both Total and Orders.Total match, in any letter case.
  const std::string qualified = std::string(table) + "." + name;
  return field_names_equal_nocase(text, qualified);
}

}  // namespace

Err query_tree_field_added(QueryPart* root, TableDesc* table, FieldDesc* field) {
  // The new field must already have its name, because unbound items are matched against it.
  if (!root || !reads_table(root, table)) return Err();
  const char* table_name = tabledesc_table_name(table);
  return each_list(root, [&](QueryPart*, TableDesc* list) -> Err {
    for (FieldDesc* f = list->fields; f; f = f->next) {
      const char* column = f->column.empty() ? nullptr : f->column.bytes();
      // Only an item with neither a source nor code is still unbound; one that already refers to a
      // field is not redirected.
      if (!f->source && !f->code && names_field(column, table_name, field_name(field))) {
        field_make_reference(f, field);
        continue;
      }
      // The fields a star stands for end with the table's last field: the
      // new one follows them.
      const bool star = column && (std::string(column) == "*" ||
                                   (table_name && names_field(column, nullptr, (std::string(table_name) + ".*").c_str())));
      if (!star || !f->source || field_base_field(f)->owner != table) continue;
      FieldDesc* last = f;
      // Finds the end of the run that this star produced for this table. With * over A(x, y) and
      // B(z), a new A.w starts from x, stops at y because z belongs to B, and the list becomes x,
      // y, w, z.
      while (last->next && !last->next->column.empty() && std::string(last->next->column.bytes()) == column &&
             last->next->source && field_base_field(last->next)->owner == table)
        last = last->next;
      bool present = false;
      for (FieldDesc* g = list->fields; g && !present; g = g->next) present = g->source == field;
      // Leaving the loop here, as after an insertion, keeps a list from getting the new field
      // twice when it has several star items.
      if (present) break;
      FieldDesc* added = nullptr;
      QB_TRY(fielditem_new(list, &added, nullptr));
      added->flags &= ~kFieldStored;
      added->flags |= kFieldGeneratedName;
      field_make_reference(added, field);
      // The new item carries the star's text like its neighbours, so a later addition sees it as
      // part of the same run.
      QB_TRY(flex_set_string(&added->column, column));
      added->next = last->next;
      last->next = added;
      break;
    }
    return refresh_list(list);
  });
}

Err query_tree_field_renamed(QueryPart* root, FieldDesc* field, const char* old_name) {
  if (!root) return Err();
  // The field must carry its new name before the call, since names are copied from the source;
  // `old_name` serves only to recognise fields still called by it.
  return each_list(root, [&](QueryPart*, TableDesc* list) -> Err {
    bool any = false;
    for (FieldDesc* f = list->fields; f; f = f->next) {
      if (f->column_flags & kColumnNamed) continue;
      const bool derived = f != field && shows(f, field);
      const bool old = old_name && field_name(f) && field_names_equal_nocase(field_name(f), old_name);
      // A field that shows the renamed one is always marked for a new name. One that merely shares
      // the old name is marked only if its name was generated.
      if ((derived || old) && (f->flags & kFieldGeneratedName || derived)) {
        f->flags |= kFieldGeneratedName;
        any = true;
      }
    }
    return any ? refresh_list(list) : Err();
  });
}

Err query_tree_field_deleted(QueryPart* root, FieldDesc* field) {
  if (!root) return Err();
  std::vector<uint32_t> ids;
  // Fields that show the deleted one go, outer lists first would leave
  // dangling sources: every list is cleaned of them, whatever its depth.
  QB_TRY(each_list(root, [&](QueryPart*, TableDesc* list) -> Err {
    for (FieldDesc** link = &list->fields; *link;) {
      FieldDesc* f = *link;
      // The deleted field itself is spared: taking it out of its table is left to the caller.
      if (f != field && shows(f, field)) {
        // Ids are noted before the field is freed, as the symbol lists further down are matched by
        // id. Zero means no id and would match unrelated symbols.
        if (f->id) ids.push_back(f->id);
        *link = f->next;
        f->next = nullptr;
        fielditem_free(f);
        continue;
      }
      link = &f->next;
    }
    return Err();
  }));
  // Conditions and calculations that read it go with it.
  const auto reads = [&](const CodeBlock* b) {
    bool found = false;
    code_for_each_field(b, [&](FieldDesc* f) {
      // The callback returns false at the first hit; a further call would overwrite `found`.
      found = shows(f, field);
      return !found;
    });
    return found;
  };
  // `each_part` returns nothing, so an error from freeing code is carried out of the walk in this
  // variable.
  Err e;
  each_part(root, [&](QueryPart* p) {
    for (CodeBlock** link = &p->condition; *link;) {
      CodeBlock* b = *link;
      if (!reads(b)) {
        link = &b->next;
        continue;
      }
      *link = b->next;
      b->next = nullptr;
      code_block_delete(b);
    }
    bool pairs = false;
    // The array ends at the entry marked `kPairEnd`. One pair that reads the field is enough to
    // drop the whole array, whereas links are removed one by one.
    for (const JoinPair* q = p->join_pairs; q && q->comparator != kPairEnd && !pairs; ++q)
      pairs = shows(q->key, field) || shows(q->other, field);
    if (pairs) join_pairs_free(&p->join_pairs);
    for (JoinLink** link = &p->links; *link;) {
      JoinLink* l = *link;
      if (shows(l->first, field) || shows(l->second, field)) {
        *link = l->next;
        delete l;
      } else {
        link = &l->next;
      }
    }
    if (part_reads_item(p)) return;
    for (TableDesc* list : {p->fields, p->linked_fields, p->ordering})
      for (TableDesc* t = list; t; t = t->next)
        for (FieldDesc* f = t->fields; f; f = f->next)
          if (f->code && reads(f->code)) e = code_list_free(&f->code, e);
  });
  // The query's symbols that name them by id go too.
  CatalogueItem* item = root->item;
  if (item && field->id) ids.push_back(field->id);
  for (SymbolList* list : {item ? item->names.list : nullptr, item ? item->select_list.list : nullptr}) {
    for (SymbolNode* n = list ? list->head : nullptr; n;) {
      // The successor is read first because the node may be removed below.
      SymbolNode* next = n->next;
      for (uint32_t id : ids)
        if (n->id == id) {
          symlist_remove(list, n);
          cat_item_touch(item);  // its written symbols changed
          break;
        }
      n = next;
    }
  }
  return e;
}

namespace {

template <class Apply>
Err each_compiled(DatabaseCatalogue* catalogue, Apply apply) {
  // Removed items are kept in step too. The first error ends the walk, leaving the items after it
  // as they were.
  for (CatalogueItem* head : {catalogue->items, catalogue->removed})
    for (CatalogueItem* i = head; i; i = i->next)
      if (i->compiled && i->compiled->root) QB_TRY(apply(i->compiled->root));
  return Err();
}

}  // namespace

Err cat_queries_field_added(DatabaseCatalogue* catalogue, TableDesc* table, FieldDesc* field) {
  return each_compiled(catalogue, [&](QueryPart* root) { return query_tree_field_added(root, table, field); });
}

Err cat_queries_field_renamed(DatabaseCatalogue* catalogue, FieldDesc* field, const char* old_name) {
  return each_compiled(catalogue, [&](QueryPart* root) { return query_tree_field_renamed(root, field, old_name); });
}

// Call this before the field is freed: its address and its id are both used to find what refers to
// it.
Err cat_queries_drop_refs(DatabaseCatalogue* catalogue, FieldDesc* field) {
  return each_compiled(catalogue, [&](QueryPart* root) { return query_tree_field_deleted(root, field); });
}
