// Placing conditions: each condition block of a query goes as low in the
// tree as it may.
//
// A block goes down a join to the operand whose fields it reads; one that
// reads both stays at the join.  It never goes below an outer join from
// above (it would drop the rows the join keeps without a partner), nor
// into a DISTINCT, DISTINCTROW or grouping part (it would change what they
// combine): there it stays in a filter part pushed above.  An outer join's
// own condition keeps the blocks about the side it preserves.  Above a
// table, or a stored query that is read in its own order, the blocks that
// arrive form a filter part; a stored query read without order is expanded
// into the tree (with conditions or without), so that the blocks can reach
// its tables and its rows are found from them as any query's are.
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/queries/query_items.h"
#include "language/compiler/code_block.h"
#include "sql/compiler/query_compile.h"
#include "sql/planner/query_plan.h"

namespace plan {

namespace {

constexpr uint32_t kWrapperFlags = kPartDistinct | kPartDistinctRow | kPartGrouping | kPartAggregateList;

bool is_outer(int32_t type) { return type == kJoinLeft || type == kJoinRight || type == kJoinOuter; }

// A filter part above the part in *slot, holding the chain.
Err push_filter(QueryPart** slot, CodeBlock* chain) {
  QueryPart* filter = nullptr;
  if (Err e = query_part_new(&filter)) return code_list_free(&chain, e);
  filter->left = *slot;
  filter->condition = chain;
  filter->flags |= kPartConditionsPlaced;
  *slot = filter;
  return Err();
}

// Splits a chain into the blocks `keep` says yes to and the others.
template <class Keep>
void split_chain(CodeBlock* chain, CodeBlock** yes, CodeBlock** no, Keep keep) {
  while (chain) {
    CodeBlock* b = chain;
    chain = b->next;
    b->next = nullptr;
    chain_append(keep(b) ? yes : no, b);
  }
}

bool is_alias_number(int32_t n) { return n >= 0x10000000 && n <= 0x1000FFFF; }

// Replaces the leaf that reads a stored query by a fresh compile of that
// query, and moves every reference to the leaf's fields onto it.
Err expand_leaf(PlanContext& x, QueryPart** slot, CodeBlock** incoming) {
  QueryPart* leaf = *slot;
  CatalogueItem* item = leaf->item;
  QueryPart* fresh = nullptr;
  Err e = query_compile_source(&fresh, item);
  if (!e && (!fresh || !fresh->fields)) e = err_make(0, "ErSQL6", cat_item_name(item) ? cat_item_name(item) : "");
  if (e) return query_part_free(&fresh, e);
  fresh->fields->item = fresh;
  if (!cat_is_table_number(item->number)) {
    fresh->expanded_from = item->number;
    fresh->expanded_print = query_item_fingerprint(item);
  }
  if (!x.subview) fresh->flags &= ~kPartSubview;
  const char* name = cat_item_name(item);
  if (name) QB_TRY(flex_set_string(&fresh->name, name));
  // The query's parameters take the values the outer query supplies.
  if (fresh->parameters && !fresh->extra_fields) {
    fresh->extra_fields = fresh->parameters;
    fresh->parameters = nullptr;
  }
  // The leaf's view and the fresh result list hold the same fields in the
  // same order.
  std::vector<std::pair<FieldDesc*, FieldDesc*>> pairs;
  FieldDesc* to = fresh->fields->fields;
  for (const TableDesc* t = leaf->fields; t; t = t->next)
    for (FieldDesc* from = t->fields; from && to; from = from->next, to = to->next) pairs.emplace_back(from, to);
  const auto map = [&](FieldDesc* f) -> FieldDesc* {
    for (const auto& [a, b] : pairs)
      if (a == f) return b;
    return nullptr;
  };
  *slot = fresh;
  tree_map_fields(x.root, fresh, map);
  for (CodeBlock* b = *incoming; b; b = b->next) code_map_fields(b, map);
  leaf->left = nullptr;
  return query_part_free(&leaf, Err());
}

Err place_leaf(PlanContext& x, QueryPart** slot, CodeBlock* incoming) {
  QueryPart* leaf = *slot;
  CatalogueItem* item = leaf->item;
  const QueryPart* own = item && item->compiled ? item->compiled->root : nullptr;
  // A grouped or DISTINCT query has no rows in a table's order to read: it
  // is always expanded, whatever its ordering (an ordering means nothing
  // to the query that reads it).
  const bool derived = own && (own->flags & (kPartDistinct | kPartDistinctRow | kPartAggregateList));
  // A query is read in its own order only when that order is all it adds
  // to one table (a stored ordering): one with conditions or joins of its
  // own is expanded, or its rows would be read from the table below it
  // unfiltered.
  const bool own_rows = own && !cat_is_table_number(leaf->number) && (own->condition || own->right ||
                                !(own->left && part_reads_item(own->left) && cat_is_table_number(own->left->number)));
  const bool expand = (own && (own->flags & kPartSubview)) || is_alias_number(leaf->number) || derived || own_rows;
  const bool table = cat_is_table_number(leaf->number);
  if (!expand && (table || (own && own->ordering))) return incoming ? push_filter(slot, incoming) : Err();
  if (Err e = expand_leaf(x, slot, &incoming)) return code_list_free(&incoming, e);
  return place_conditions(x, slot, incoming);
}

// The parts of an operand whose first table's item is a generated
// aggregate query: conditions about their subtree are copied into it.
QueryPart* aggregate_source(QueryPart* p) {
  for (int steps = 0; p && steps < 10000; ++steps) {
    if (part_reads_item(p) || part_name(p)) return nullptr;
    QueryPart* first = view_leftmost_table(p);
    if (first && first->item && (first->item->flags & kItemGeneratedAggregate) && first != p) return p;
    if (p->right)
      if (QueryPart* q = aggregate_source(p->right)) return q;
    p = p->left;
  }
  return nullptr;
}

Err copy_into_aggregate(PlanContext& x, QueryPart* side, const CodeBlock* chain) {
  QueryPart* target = aggregate_source(side);
  if (!target) return Err();
  std::vector<const TableDesc*> lists;
  subtree_lists(target, &lists);
  CodeBlock* copies = nullptr;
  for (const CodeBlock* b = chain; b; b = b->next) {
    if (condition_side(x, b, lists) != 1) continue;
    CodeBlock* copy = nullptr;
    if (Err e = code_copy_block(b, &copy)) return code_list_free(&copies, e);
    chain_append(&copies, copy);
  }
  if (!copies) return Err();
  chain_append(&target->condition, copies);
  return Err();
}

Err place_join(PlanContext& x, QueryPart* join, CodeBlock* incoming) {
  std::vector<const TableDesc*> left;
  subtree_lists(join->left, &left);
  CodeBlock* own = join->condition;
  join->condition = nullptr;
  CodeBlock *to_left = nullptr, *to_right = nullptr, *stays = nullptr;
  const int32_t type = join->join_type;
  // The join's own blocks about the side an outer join preserves stay with
  // it: below it they would drop that side's rows instead of their partners.
  while (own) {
    CodeBlock* b = own;
    own = b->next;
    b->next = nullptr;
    const int side = condition_side(x, b, left);
    const bool preserved = (side == 1 && (type == kJoinLeft || type == kJoinOuter)) ||
                           (side == 2 && (type == kJoinRight || type == kJoinOuter));
    if (side == 3 || preserved) chain_append(&stays, b);
    else chain_append(side == 1 ? &to_left : &to_right, b);
  }
  while (incoming) {
    CodeBlock* b = incoming;
    incoming = b->next;
    b->next = nullptr;
    const int side = condition_side(x, b, left);
    chain_append(side == 3 ? &stays : side == 1 ? &to_left : &to_right, b);
  }
  join->condition = stays;
  Err e = copy_into_aggregate(x, join->left, to_left);
  if (!e) e = copy_into_aggregate(x, join->right, to_right);
  if (e) {
    code_list_free(&to_left, Err()).ignore();
    return code_list_free(&to_right, e);
  }
  if (Err e2 = place_conditions(x, &join->left, to_left)) return code_list_free(&to_right, e2);
  return place_conditions(x, &join->right, to_right);
}

}  // namespace

Err place_conditions(PlanContext& x, QueryPart** slot, CodeBlock* incoming) {
  QueryPart* p = *slot;
  if (!p) return code_list_free(&incoming, Err());
  const bool outer = p->right && is_outer(p->join_type);
  if (incoming && (outer || (p->flags & kWrapperFlags))) {
    if (outer && x.subview) {
      // A subview keeps the rows of its master: blocks that read both
      // operands filter above; the others go down as at an inner join, and
      // one about the right operand makes the right drive.
      std::vector<const TableDesc*> left;
      subtree_lists(p->left, &left);
      CodeBlock *both = nullptr, *rest = nullptr;
      bool right_only = false;
      split_chain(incoming, &both, &rest, [&](CodeBlock* b) {
        const int side = condition_side(x, b, left);
        if (side == 2) right_only = true;
        return side == 3;
      });
      incoming = rest;
      if (right_only) {
        p->join_type = p->join_type == kJoinLeft ? kJoinLeftDrives : kJoinRightDrives;
        p->flags2 = (p->flags2 & ~1u) | ((p->flags2 >> 1) & 1u);
      }
      if (both) {
        if (Err e = push_filter(slot, both)) return code_list_free(&incoming, e);
        slot = &(*slot)->left;
      }
    } else {
      QB_TRY(push_filter(slot, incoming));
      slot = &(*slot)->left;
      incoming = nullptr;
    }
  }
  if (part_reads_item(p)) return place_leaf(x, slot, incoming);
  if (p->right && p->join_type != kJoinNone) return place_join(x, p, incoming);
  if (p->right) {
    // A product of tables (a FROM list): read in an order its conditions
    // link, then blocks go down like at an inner join.
    order_product(x, slot, incoming);
    return place_join(x, *slot, incoming);
  }
  // Any other part: its own blocks and those that arrive go on down, each
  // rewritten to read below the part; one that cannot be stays here.
  CodeBlock* chain = p->condition;
  p->condition = nullptr;
  chain_append(&chain, incoming);
  if (!p->left) {
    p->condition = chain;
    return Err();
  }
  CodeBlock *down = nullptr, *kept = nullptr;
  while (chain) {
    CodeBlock* b = chain;
    chain = b->next;
    b->next = nullptr;
    bool done = false;
    if (Err e = substitute_through(b, p, &done)) {
      code_list_free(&b, Err()).ignore();
      code_list_free(&chain, Err()).ignore();
      code_list_free(&kept, Err()).ignore();
      return code_list_free(&down, e);
    }
    chain_append(done ? &down : &kept, b);
  }
  p->condition = kept;
  return place_conditions(x, &p->left, down);
}

}  // namespace plan
