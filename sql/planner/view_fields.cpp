// The field lists of a built view: what each part's result is (read-only,
// grouped), which tables can be updated through it, the orders the
// grouped and DISTINCT parts need.
//
// Whether a part's ordering list still needs a sort step was decided by
// planning (flag bit 5); the list itself is kept, since it is the query's
// ORDER BY as written and what its stored form is rebuilt from.
#include "catalogue/items/catalogue_item.h"
#include "sql/lookup/field_lookup.h"
#include "sql/planner/query_plan.h"

namespace plan {

namespace {

constexpr uint32_t kCarried = kPartReadOnly | kPartNoLinks | (0xFu << kPartRelationShift);

// Marks (bit 17) every part of the subtree that reads a table.
void mark_tables(QueryPart* p, bool on, int depth) {
  if (!p || depth > 10000) return;
  if (part_reads_item(p)) {
    p->flags = on ? (p->flags | kPartMarked) : (p->flags & ~kPartMarked);
    return;
  }
  mark_tables(p->left, on, depth + 1);
  mark_tables(p->right, on, depth + 1);
}

bool any_marked(const QueryPart* p, int depth) {
  if (!p || depth > 10000) return false;
  if (part_reads_item(p)) return (p->flags & kPartMarked) != 0;
  return any_marked(p->left, depth + 1) || any_marked(p->right, depth + 1);
}

// The part of the subtree that reads the table a field comes from.
QueryPart* reader_of(QueryPart* p, const FieldDesc* f, int depth) {
  if (!p || depth > 10000) return nullptr;
  if (part_reads_item(p)) {
    for (const TableDesc* t = p->fields; t; t = t->next)
      for (const FieldDesc* g = t->fields; g; g = g->next)
        if (same_field(g, f)) return p;
    return nullptr;
  }
  if (QueryPart* q = reader_of(p->left, f, depth + 1)) return q;
  return reader_of(p->right, f, depth + 1);
}

// Joins say which operand holds marked tables.
void mark_operands(QueryPart* p, int depth) {
  if (!p || depth > 10000 || part_reads_item(p)) return;
  if (p->right) {
    p->flags &= ~(kPartLeftMarked | kPartRightMarked);
    if (any_marked(p->left, 0)) p->flags |= kPartLeftMarked;
    if (any_marked(p->right, 0)) p->flags |= kPartRightMarked;
  }
  mark_operands(p->left, depth + 1);
  mark_operands(p->right, depth + 1);
}

Err prepare(PlanContext& x, QueryPart* p, int depth) {
  if (!p || depth > 10000 || part_reads_item(p) || (p->flags & kPartFieldsPrepared)) return Err();
  QB_TRY(prepare(x, p->left, depth + 1));
  QB_TRY(prepare(x, p->right, depth + 1));
  p->flags |= kPartFieldsPrepared;
  // What the part's result is, carried up from its operands.
  const bool distinct = p->flags & kPartDistinct;
  const bool grouped = p->flags & (kPartGrouping | kPartAggregateList);
  if (distinct || (x.update && p == x.root)) p->flags |= kPartNoLinks;
  if (distinct || grouped) {
    p->flags |= kPartReadOnly;
    if (x.item) x.item->flags |= kItemNotUpdatable;
  }
  if (distinct || (p->flags & kPartAggregateList)) p->flags |= kPartGroupedResult;
  for (const QueryPart* q : {p->left, p->right})
    if (q && !part_reads_item(q)) p->flags |= q->flags & kCarried;
  // A stored sort is the item's own: its fields are not taken from a sort.
  if (x.item && cat_item_has_sort(x.item))
    for (FieldDesc* f = p->ordering ? p->ordering->fields : nullptr; f; f = f->next) f->flags |= kFieldRequired;
  if (distinct) {
    // Sorting a DISTINCT result is sorting its select list.
    const QueryPart* inner = p->left;
    const TableDesc* select = inner && inner->fields ? inner->fields : p->fields;
    QB_TRY(view_check_distinct_ordering(p->ordering, select));
    if (p->ordering)
      for (FieldDesc* f = p->fields ? p->fields->fields : nullptr; f; f = f->next) {
        if (list_field_for(p->ordering, f->source ? f->source : f)) continue;
        FieldDesc* added = nullptr;
        QB_TRY(query_list_add_reference(p->ordering, f->source ? f->source : f, nullptr, &added));
        added->flags |= kFieldKey;
      }
    mark_tables(p, true, 0);
  } else if (p->flags & kPartDistinctRow) {
    // Only the tables the order comes from are updatable.
    p->flags |= kPartSorted;
    mark_tables(p, false, 0);
    for (FieldDesc* f = p->ordering ? p->ordering->fields : nullptr; f; f = f->next)
      if (QueryPart* r = reader_of(p->left, f, 0)) r->flags |= kPartMarked;
  } else if (x.subview && p == x.root) {
    mark_tables(p, false, 0);
    for (QueryPart* q = p->left; q;) {
      if (part_reads_item(q)) {
        q->flags |= kPartMarked;
        break;
      }
      q = q->right && !(q->join_type == kJoinLeftDrives || q->join_type == kJoinLeft) ? q->right : q->left;
    }
  } else {
    mark_tables(p, true, 0);
  }
  mark_operands(p, 0);
  // The groups come out in order: a part over a grouping part is ordered
  // by its grouping fields after its own ordering.
  QueryPart* first = p->left;
  while (first && !part_reads_item(first) && !(first->flags & kPartGrouping) && !first->right && !first->ordering)
    first = first->left;
  if (first && (first->flags & kPartGrouping) && first != p && p->ordering) {
    for (FieldDesc* f = first->fields ? first->fields->fields : nullptr; f; f = f->next) {
      if (field_kind(f) != kKindGroup || list_field_for(p->ordering, f)) continue;
      FieldDesc* added = nullptr;
      QB_TRY(query_list_add_reference(p->ordering, f, nullptr, &added));
      added->flags |= kFieldKey;
    }
  }
  return Err();
}

}  // namespace

Err prepare_view_fields(PlanContext& x) { return prepare(x, x.root, 0); }

}  // namespace plan
