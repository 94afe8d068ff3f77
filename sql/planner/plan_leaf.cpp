// Leaf access: how a part that reads one table (or stored query) is read —
// in its own order, through an ordering of the catalogue, or through a
// temporary ordering made for the query — and the key pairs that bound the
// ordering's leading fields.
#include <new>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/queries/query_items.h"
#include "language/compiler/code_block.h"
#include "sql/planner/query_plan.h"

namespace plan {

namespace {

bool is_key_item_number(int32_t n) { return n >= 0x20000 && n <= 0x2FFFF; }

// The comparison in the binders' conditions that bounds the key field,
// equality first: the other operand and the comparator as seen from the key.
struct KeyBound {
  bool found = false;
  FieldDesc* other = nullptr;
  FieldType type = 0;
  const TypedValue* value = nullptr;
  uint32_t op = 0;
};

int32_t normalise(uint32_t op, bool descending) {
  switch (op) {
    case kOpEqual: return kPairEqual;
    case kOpLike: return kPairPrefix;
    case kOpLess:
    case kOpLessEqual: return descending ? kPairAbove : kPairBelow;
    default: return descending ? kPairBelow : kPairAbove;
  }
}

// Builds the pairs of the leaf's ordering on its outermost binder.
Err build_key_pairs(QueryState* st, const FieldDesc* ordering, QueryPart* path_part) {
  if (st->binders.empty() || !ordering) return Err();
  QueryPart* holder = st->binders.front();
  if (holder->right && holder->join_type == kJoinOuter) return Err();
  const PlanContext& x = *st->context;
  std::vector<const TableDesc*> mine, none;
  subtree_lists(path_part, &mine);
  // Every simple comparison of the binders, read once.
  std::vector<std::pair<CodeBlock*, const QueryPart*>> blocks;
  for (QueryPart* b : st->binders)
    for (CodeBlock* c = b->condition; c; c = c->next) blocks.emplace_back(c, b);
  std::vector<SimpleCompare*> compares;
  std::vector<const QueryPart*> at;  // the binder of each comparison
  for (const auto& [c, binder] : blocks) {
    auto* sc = new (std::nothrow) SimpleCompare;
    if (!sc) break;
    if (read_simple_compare(c, sc)) {
      compares.push_back(sc);
      at.push_back(binder);
    } else {
      delete sc;
    }
  }
  // The key's side must be a field of this read (not the same column of
  // another read of the table); the other operand must not be one.
  const auto inside = [&](FieldDesc* f, const QueryPart* where) {
    return f && !is_parameter(x, f) && field_of_read(x, f, path_part, where);
  };
  const auto outside = [&](FieldDesc* f, const QueryPart* where) {
    return !f || is_parameter(x, f) || !inside(f, where);
  };
  std::vector<KeyBound> bounds;
  for (const FieldDesc* k = ordering; k && (k->flags & kFieldKey); k = k->next) {
    KeyBound best;
    for (size_t n = 0; n < compares.size(); ++n) {
      SimpleCompare* sc = compares[n];
      KeyBound b;
      if (sc->left && same_field(sc->left, k) && inside(sc->left, at[n]) && outside(sc->right, at[n])) {
        b = {true, sc->right, sc->value_type, &sc->value, sc->op};
      } else if (sc->right && same_field(sc->right, k) && inside(sc->right, at[n]) && outside(sc->left, at[n]) &&
                 sc->op != kOpLike) {
        b = {true, sc->left, sc->value_type, &sc->value, mirror_op(sc->op)};
      } else {
        continue;
      }
      if (!best.found || (b.op == kOpEqual && best.op != kOpEqual)) best = b;
    }
    if (!best.found) break;
    bounds.push_back(best);
    if (best.op != kOpEqual) break;  // a range ends the bound prefix
  }
  Err e;
  if (!bounds.empty()) {
    join_pairs_free(&holder->join_pairs);
    auto* pairs = new (std::nothrow) JoinPair[bounds.size() + 1];
    if (!pairs) {
      e = err_make(0, "flex2");
    } else {
      const FieldDesc* k = ordering;
      for (size_t i = 0; i < bounds.size(); ++i, k = k->next) {
        const bool down = (k->flags & kFieldDescending) != 0;
        pairs[i].key = const_cast<FieldDesc*>(k);
        pairs[i].other = bounds[i].other;
        pairs[i].comparator = normalise(bounds[i].op, down);
        pairs[i].descending = down ? 127 : 0;
        if (bounds[i].type) {
          if (field_type_is_text_form(bounds[i].type)) {
            value_init_text(&pairs[i].value);
            e = value_copy_text(&pairs[i].value, bounds[i].value);
          } else {
            e = value_copy(bounds[i].type, &pairs[i].value, bounds[i].value);
          }
          if (e) break;
          pairs[i].value_type = bounds[i].type;
        }
      }
      pairs[bounds.size()].comparator = kPairEnd;
      holder->join_pairs = pairs;
    }
  }
  for (SimpleCompare* sc : compares) delete sc;
  return e;
}

// Where a leaf's fields went: f becomes the field of `list` that shows it.
void move_references(PlanContext& x, QueryPart* skip, const TableDesc* from, const TableDesc* list) {
  read_map_fields(x.root, skip, from, [&](FieldDesc* f) -> FieldDesc* {
    for (const TableDesc* t = from; t; t = t->next)
      if (f->owner == t) return list_field_for(list, f);
    return nullptr;
  });
}

// The table leaf: its own order or the best ordering of the catalogue, as
// the order and the bound fields ask.
Err table_leaf(QueryState* st) {
  PlanContext& x = *st->context;
  if (x.item && is_key_item_number(x.item->number)) return Err();
  if ((x.root->flags & kPartDistinct) || !st->has_required()) return Err();
  AccessCandidate c;
  CatalogueItem* path = nullptr;
  QB_TRY(best_path(st, &c, &path));
  const bool binds = c.count >= 1 || (c.flags & kCandidateRange);
  if ((c.flags & kCandidateOrder) && (st->status == 1 || st->status == 2)) {
    st->status = 3;
    if (c.flags & kCandidateReverse) st->flags |= 1;  // read the path backwards
    return use_path(st, path, c, false, binds);
  }
  if (st->status == 2) {
    st->status = 3;
    return use_path(st, nullptr, c, true, false);
  }
  if (!binds) return Err();
  return use_path(st, path, c, false, true);
}

}  // namespace

Err leaf_access(QueryState* st, bool keyed, bool reverse) {
  if (!keyed && !reverse) return table_leaf(st);
  if (!st->has_required()) return Err();
  PathChoice choice;
  QB_TRY(usable_ordering(st, false, &choice));
  if (choice.usable) {
    if (!keyed && (choice.candidate.flags & kCandidateReverse)) st->flags |= 1;
    return use_path(st, choice.item, choice.candidate, false, keyed);
  }
  return use_path(st, nullptr, choice.candidate, true, keyed);
}

Err use_path(QueryState* st, CatalogueItem* path, const AccessCandidate&, bool create, bool keyed) {
  PlanContext& x = *st->context;
  QueryPart* leaf = *st->slot;
  const FieldDesc* ordering = nullptr;
  QueryPart* reader = leaf;
  if (create) {
    bool complete = false;
    QB_TRY(push_temporary_ordering(st, keyed, &complete));
    // An order the temporary ordering cannot hold is still to be made.
    if (!complete && st->status == 3) st->status = 1;
    reader = *st->slot;
    ordering = reader->ordering ? reader->ordering->fields : nullptr;
  } else if (path) {
    CompiledView* view = nullptr;
    QB_TRY(cat_query_open(path, &view));
    QueryPart* part = nullptr;
    if (Err e = query_part_new(&part)) return cat_query_release(path, e);
    part->item = path;
    part->number = path->number;
    part->fields = view->view;
    part->flags |= kPartConditionsPlaced;
    *st->slot = part;
    move_references(x, part, leaf->fields, part->fields);
    leaf->left = nullptr;
    QB_TRY(query_part_free(&leaf, Err()));
    reader = part;
    ordering = view->root && view->root->ordering ? view->root->ordering->fields : nullptr;
  } else {
    ordering = own_ordering(leaf);
  }
  if (st->flags & 1) reader->flags |= kPartReverse;
  st->part = reader;
  if (keyed && st->has_required()) QB_TRY(build_key_pairs(st, ordering, reader));
  return Err();
}

Err push_temporary_ordering(QueryState* st, bool, bool* complete) {
  PlanContext& x = *st->context;
  *complete = true;
  QueryPart* below = *st->slot;
  QueryPart* sorter = nullptr;
  QB_TRY(query_part_new(&sorter));
  sorter->left = below;
  *st->slot = sorter;
  sorter->flags |= kPartSorted | kPartConditionsPlaced;
  sorter->flags2 |= kPart2TemporaryOrdering;
  // Its view shows every field of what it sorts.
  std::vector<const TableDesc*> lists;
  if (part_reads_item(below)) {
    for (const TableDesc* t = below->fields; t; t = t->next) lists.push_back(t);
  } else {
    subtree_lists(below, &lists);
  }
  QB_TRY(query_part_new_list(sorter, &sorter->fields));
  for (const TableDesc* t : lists)
    for (FieldDesc* f = t->fields; f; f = f->next) QB_TRY(query_list_add_reference(sorter->fields, f, nullptr, nullptr));
  QB_TRY(query_part_new_list(sorter, &sorter->ordering));
  const auto add = [&](FieldDesc* wanted, bool descending) -> Err {
    FieldDesc* shown = list_field_for(sorter->fields, wanted);
    if (!shown) {
      *complete = false;
      return Err();
    }
    FieldDesc* key = nullptr;
    QB_TRY(query_list_add_reference(sorter->ordering, shown->source, nullptr, &key));
    key->flags = (key->flags | kFieldKey) & ~kFieldRequired;
    if (descending) key->flags |= kFieldDescending;
    return Err();
  };
  for (int i = 0; i < st->equality_count; ++i) QB_TRY(add(st->fields[i], false));
  bool orders = true;
  if (st->has_range() && (st->status != 2 || st->ordering_count() == 0)) {
    QB_TRY(add(st->range_field(), false));
    // Sorted by the range field, the rows follow no other order, unless that
    // field is the first one of the order.
    orders = st->ordering_count() > 0 && same_field(st->range_field(), st->fields[st->equality_count]);
  }
  if (st->status != 0 && orders) {
    const int from = st->equality_count + (st->has_range() && orders && st->ordering_count() > 0 &&
                                                   same_field(st->range_field(), st->fields[st->equality_count])
                                               ? 1
                                               : 0);
    for (int i = from; i < st->ordering_end; ++i) QB_TRY(add(st->fields[i], (st->descending >> i) & 1u));
  } else if (st->ordering_count() > 0) {
    *complete = false;
  }
  CatalogueItem* item = nullptr;
  QB_TRY(cat_create_temp_item(x.catalogue, sorter, &item));
  sorter->item = item;
  sorter->number = item->number;
  // References above move onto the sorter's fields.
  for (const TableDesc* t : lists) move_references(x, sorter, t, sorter->fields);
  st->part = sorter;
  return Err();
}

}  // namespace plan
