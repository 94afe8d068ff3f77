// Fields as the planner sees them: which side of a join a field comes
// from, the same column in another list, references moved between parts.
#include <algorithm>

#include "language/compiler/code_block.h"
#include "language/compiler/code_query.h"
#include "sql/planner/query_plan.h"

namespace plan {

namespace {

constexpr int kMaxDepth = 10000;

void add_list(const TableDesc* list, std::vector<const TableDesc*>* out) {
  for (const TableDesc* t = list; t; t = t->next) out->push_back(t);
}

bool contains(const std::vector<const TableDesc*>& set, const TableDesc* t) {
  return std::find(set.begin(), set.end(), t) != set.end();
}

// The parts below that read an item (not looking inside them).
int reads_below(const QueryPart* p, int depth) {
  if (!p || depth > kMaxDepth) return 0;
  if (part_reads_item(p)) return 1;
  return reads_below(p->left, depth + 1) + reads_below(p->right, depth + 1);
}

// A named part over one read (a table read under an alias, perhaps with
// filters or an ordering between) stands for that read: whatever lies
// outside names the read's fields through the part's own list, while the
// read's list is the table's, shared by every read of the table.  Counting
// it would put a field of another read of the same table (one named
// without an alias) on this side too.
bool stands_for_read(const QueryPart* p) {
  return p->left && !p->right && !p->name.empty() && p->fields && !part_reads_item(p) && reads_below(p->left, 0) == 1;
}

void lists_of(const QueryPart* p, std::vector<const TableDesc*>* out, int depth) {
  if (!p || depth > kMaxDepth) return;
  add_list(p->fields, out);
  add_list(p->linked_fields, out);
  if (part_reads_item(p) || stands_for_read(p)) return;
  lists_of(p->left, out, depth + 1);
  lists_of(p->right, out, depth + 1);
}

}  // namespace

void subtree_lists(const QueryPart* part, std::vector<const TableDesc*>* out) { lists_of(part, out, 0); }

bool part_stands_for_read(const QueryPart* p) { return p && stands_for_read(p); }

int field_side(const PlanContext& x, FieldDesc* field, const std::vector<const TableDesc*>& left,
               const std::vector<const TableDesc*>& right) {
  for (int steps = 0; field && steps < kMaxDepth; ++steps) {
    if (is_parameter(x, field)) return 0;
    if (contains(left, field->owner)) return 1;
    if (contains(right, field->owner)) return 2;
    if (!field->source && field->code) {
      std::vector<const TableDesc*> both;
      TableSet set{left.data(), left.size(), -1};
      const int side = code_side_of(field->code, set, 1, nullptr);
      return side == 0 ? 1 : side;
    }
    field = field->source;
  }
  return 0;
}

int condition_side(const PlanContext& x, const CodeBlock* block, const std::vector<const TableDesc*>& left) {
  TableSet set{left.data(), left.size(), -1};
  // Parameters are values supplied from outside: they belong to no side.
  const FieldMap map = [&](FieldDesc* f) -> FieldDesc* { return is_parameter(x, f) ? nullptr : f; };
  const int side = code_side_of(block, set, 1, &map);
  return side == 0 ? 1 : side;
}

bool same_field(const FieldDesc* a, const FieldDesc* b) {
  return a && b && (a == b || field_base_field(a) == field_base_field(b));
}

FieldDesc* list_field_for(const TableDesc* list, const FieldDesc* field) {
  if (!field) return nullptr;
  for (const TableDesc* t = list; t; t = t->next)
    for (FieldDesc* f = t->fields; f; f = f->next)
      if (f == field || f->source == field) return f;
  const FieldDesc* base = field_base_field(field);
  for (const TableDesc* t = list; t; t = t->next)
    for (FieldDesc* f = t->fields; f; f = f->next)
      if (field_base_field(f) == base && field_kind(f) == kKindPlain) return f;
  return nullptr;
}

namespace {

void map_list(TableDesc* list, const std::function<FieldDesc*(FieldDesc*)>& map) {
  for (TableDesc* t = list; t; t = t->next)
    for (FieldDesc* f = t->fields; f; f = f->next) {
      if (f->source)
        if (FieldDesc* to = map(f->source)) f->source = to;
      for (CodeBlock* b = f->code; b; b = b->next) code_map_fields(b, map);
    }
}

using SkipPart = std::function<bool(const QueryPart*)>;

void map_part(QueryPart* p, const SkipPart& skip, const std::function<FieldDesc*(FieldDesc*)>& map, int depth) {
  if (!p || skip(p) || depth > kMaxDepth) return;
  // The view a leaf reads is its item's; nothing of it is ours to change.
  if (!part_reads_item(p)) {
    map_list(p->fields, map);
    map_list(p->linked_fields, map);
  }
  map_list(p->ordering, map);
  for (CodeBlock* b = p->condition; b; b = b->next) code_map_fields(b, map);
  for (JoinPair* pair = p->join_pairs; pair && pair->comparator != kPairEnd; ++pair)
    if (pair->other)
      if (FieldDesc* to = map(pair->other)) pair->other = to;
  if (part_reads_item(p)) return;
  map_part(p->left, skip, map, depth + 1);
  map_part(p->right, skip, map, depth + 1);
  map_part(p->next_tree, skip, map, depth + 1);
}

}  // namespace

void tree_map_fields(QueryPart* tree, const QueryPart* skip, const std::function<FieldDesc*(FieldDesc*)>& map) {
  map_part(tree, [skip](const QueryPart* p) { return p == skip; }, map, 0);
}

namespace {

// Whether a part of the subtree (below item reads too) reads through the list.
bool reads_list(const QueryPart* p, const QueryPart* skip, const TableDesc* list, int depth) {
  if (!p || p == skip || depth > kMaxDepth) return false;
  if (part_reads_item(p) && p->fields == list) return true;
  return reads_list(p->left, skip, list, depth + 1) || reads_list(p->right, skip, list, depth + 1);
}

bool alias_part(const QueryPart* p, const QueryPart* root) { return p != root && stands_for_read(p); }

// The nearest alias part above `target`, or none.
QueryPart* alias_above(QueryPart* p, const QueryPart* target, QueryPart* root, int depth) {
  if (!p || p == target || depth > kMaxDepth || !jointree_contains(p, target)) return nullptr;
  QueryPart* below = alias_above(jointree_contains(p->left, target) ? p->left : p->right, target, root, depth + 1);
  if (below) return below;
  return alias_part(p, root) ? p : nullptr;
}

}  // namespace

bool field_of_read(const PlanContext& x, FieldDesc* field, QueryPart* read, const QueryPart* at) {
  QueryPart* own_alias = alias_above(x.root, read, x.root, 0);
  // A field named through an alias part is the field of that alias's read.
  int steps = 0;
  for (const FieldDesc* f = field; f && steps < kMaxDepth; f = f->source, ++steps) {
    const QueryPart* owner = f->owner ? part_of_list(f->owner) : nullptr;
    if (owner && alias_part(owner, x.root) && owner != read) return owner == own_alias;
  }
  std::vector<const TableDesc*> mine, none;
  subtree_lists(read, &mine);
  if (field_side(x, field, mine, none) != 1) return false;
  // Above its alias part a read is named through that part only: a field
  // of the table's own list there is another read's.
  return !own_alias || jointree_contains(own_alias, at);
}

void read_map_fields(QueryPart* root, QueryPart* read, const TableDesc* list,
                     const std::function<FieldDesc*(FieldDesc*)>& map) {
  if (!reads_list(root, read, list, 0)) {
    tree_map_fields(root, read, map);
    return;
  }
  if (QueryPart* scope = alias_above(root, read, root, 0)) {
    tree_map_fields(scope, read, map);
    return;
  }
  map_part(root, [&](const QueryPart* p) {
    return p == read || (alias_part(p, root) && reads_list(p, read, list, 0));
  }, map, 0);
}

}  // namespace plan
