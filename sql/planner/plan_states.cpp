// Planning states, and how well an ordering serves one: the access-path
// candidates the catalogue's search compares.
#include <algorithm>

#include "catalogue/tables/access_path.h"
#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/queries/query_items.h"
#include "language/compiler/code_block.h"
#include "sql/planner/query_plan.h"

namespace plan {

namespace {

// Looks only at the first group, the entries below equality_count, and compares columns, so one
// column reached through two field descriptions counts as bound.
bool equality_bound(const QueryState* st, const FieldDesc* f) {
  for (int i = 0; i < st->equality_count; ++i)
    if (same_field(st->fields[i], f)) return true;
  return false;
}

int find_in(const QueryState* st, int from, int to, const FieldDesc* f) {
  for (int i = from; i < to; ++i)
    if (same_field(st->fields[i], f)) return i;
  return -1;
}

// A surrogate field identifies a record, not a value worth an ordering.
bool record_key_field(const FieldDesc* f) {
  const FieldDesc* base = field_base_field(f);
  return base && !base->source && (base->flags & kFieldSurrogate);
}

// Indexes run from 0 to 31, as kMaxRequired is 32, so one unsigned word has a bit for each entry.
uint32_t bit(int i) { return 1u << i; }

// Shifts entries [at, range_end) up by one, with their descending bits.
void open_slot(QueryState* st, int at) {
  // Runs from the end down so that no entry is overwritten before it is copied. The caller must
  // have checked that range_end is below kMaxRequired, and must then fill the slot and count it in
  // its group. With ends 2 and 3 and a slot opened at 1, entries 1 and 2 move to 2 and 3, and the
  // ends become 3 and 4.
  for (int i = st->range_end; i > at; --i) {
    st->fields[i] = st->fields[i - 1];
    if (st->descending & bit(i - 1)) st->descending |= bit(i);
    else st->descending &= ~bit(i);
  }
  st->descending &= ~bit(at);
  ++st->ordering_end;
  ++st->range_end;
}

}  // namespace

// True also covers the cases with nothing to add: no field, a surrogate, or a column already bound
// by equality. False means that the state is full or that another field already holds the range.
bool state_bind(QueryState* st, FieldDesc* field, uint32_t op, bool swap) {
  if (!field || record_key_field(field) || equality_bound(st, field)) return true;
  // Two bounds on one column, such as A > 1 and A < 5, share the single range entry; the operator
  // itself is not kept.
  if (op != kOpEqual && st->has_range() && same_field(st->range_field(), field)) return true;
  if (op == kOpEqual) {
    const int ordering = find_in(st, st->equality_count, st->ordering_end, field);
    // An equality is tighter than a range on the same column, so the range entry is dropped. This
    // comes before the check for room, which can then use the freed place.
    if (st->has_range() && same_field(st->range_field(), field)) st->range_end = st->ordering_end;
    if (swap && ordering >= 0) {
      // It moves into the equality block, changing places with the first
      // entry after it.
      const int first = st->equality_count;
      std::swap(st->fields[first], st->fields[ordering]);
      const bool a = st->descending & bit(first), b = st->descending & bit(ordering);
      // The direction bits change places with the fields. With A bound and an ordering of B, C
      // descending, binding C swaps entries 1 and 2: C becomes the second equality with its bit
      // set, and B is left as the only ordering field. ordering_end stays, so the ordering group
      // shrinks by one.
      st->descending = (st->descending & ~(bit(first) | bit(ordering))) | (a ? bit(ordering) : 0) | (b ? bit(first) : 0);
      ++st->equality_count;
      return true;
    }
    if (st->range_end >= kMaxRequired) return false;
    open_slot(st, st->equality_count);
    st->fields[st->equality_count++] = field;
    return true;
  }
  if (st->has_range()) return false;
  if (st->range_end >= kMaxRequired) return false;
  st->fields[st->ordering_end] = field;
  st->range_end = st->ordering_end + 1;
  return true;
}

// Fields are appended, so calls must run from the leading ordering field to the last. Both ends
// move together, which keeps a range field, shifted up by one, just behind the group. A full state
// is left as it is.
void state_add_ordering(QueryState* st, FieldDesc* field, bool descending) {
  if (st->range_end >= kMaxRequired) return;
  // The ordering group ends before the range field.
  if (st->has_range()) st->fields[st->ordering_end + 1] = st->fields[st->ordering_end];
  st->fields[st->ordering_end] = field;
  if (descending) st->descending |= bit(st->ordering_end);
  else st->descending &= ~bit(st->ordering_end);
  ++st->ordering_end;
  ++st->range_end;
}

// Binds only a column compared with a literal or parameter; two columns compared with each other
// are passed over. The answer of state_bind is not used, and the condition stays in the part
// whether or not it was bound.
void state_bind_values(QueryState* st, QueryPart* part) {
  const PlanContext& x = *st->context;
  for (CodeBlock* b = part->condition; b; b = b->next) {
    SimpleCompare sc;
    if (!read_simple_compare(b, &sc)) continue;
    FieldDesc* field = nullptr;
    uint32_t op = sc.op;
    if (sc.left && (!sc.right || is_parameter(x, sc.right))) {
      field = sc.left;
    } else if (sc.right && (!sc.left || is_parameter(x, sc.left))) {
      field = sc.right;
      // The field stood on the right, so the operator is turned round: 5 < A is bound as A > 5.
      op = mirror_op(op);
    }
    // With parameters on both sides the chosen field is itself a parameter, and there is no column
    // to bind.
    if (field && !is_parameter(x, field)) state_bind(st, field, op, true);
  }
}

CatalogueItem* state_item(const QueryState* st) {
  return st->part && part_reads_item(st->part) ? st->part->item : nullptr;
}

void evaluate_ordering(const FieldDesc* first, const QueryState* st, AccessCandidate* c) {
  c->flags |= kCandidateValid;
  // Only these three flags are reset, so what the caller set before, such as kCandidateOwn,
  // survives.
  c->flags &= ~(kCandidateRange | kCandidateOrder | kCandidateReverse);
  const FieldDesc* f = first;
  int count = 0;
  // Counts the leading key fields bound by equality, in whatever order the state holds them. For
  // an ordering on A, B, C and a state binding A and C, the count is 1, because B breaks the run.
  while (f && count < st->equality_count && (f->flags & kFieldKey) && equality_bound(st, f)) {
    ++count;
    f = f->next;
  }
  c->count = count;
  const FieldDesc* used_end = f;
  // A range serves only on the field right after the counted ones, since rows within it are
  // contiguous only there.
  if (f && st->has_range() && same_field(f, st->range_field())) {
    c->flags |= kCandidateRange;
    used_end = f->next;
  }
  if (st->status != 0 && st->ordering_count() > 0) {
    const FieldDesc* p = f;
    int agree = -1;
    bool all = true;
    for (int i = st->equality_count; i < st->ordering_end && all; ++i) {
      if (!p || !(p->flags & kFieldKey) || !same_field(p, st->fields[i])) {
        all = false;
        break;
      }
      const bool path_down = (p->flags & kFieldDescending) != 0;
      const bool wanted_down = (st->descending & bit(i)) != 0;
      // Directions must all agree or all differ. A path of A up, B down serves a wanted A down, B
      // up when read backwards; a wanted A up, B up fits neither way. The first field sets agree,
      // and the later ones must match it.
      const int same = path_down == wanted_down ? 1 : 0;
      if (agree == -1) agree = same;
      else if (agree != same) all = false;
      p = p->next;
    }
    if (all) {
      c->flags |= kCandidateOrder;
      if (agree == 0) c->flags |= kCandidateReverse;
      used_end = p;
    }
  }
  // Exact means that no key field of the ordering is left over behind those used.
  if (!used_end || !(used_end->flags & kFieldKey)) c->flags |= kCandidateExact;
}

// The key fields may stand anywhere among the leading key-flagged fields of the ordering. For a
// table keyed on A, B, an ordering on B, C, A is unique and one on B, C is not. A table without
// key fields gives false, as nothing then tells its records apart.
bool ordering_unique(const FieldDesc* first, const QueryPart*) {
  if (!first) return false;
  const FieldDesc* base = field_base_field(first);
  const TableDesc* table = base ? base->owner : nullptr;
  if (!table) return false;
  bool any = false;
  for (const FieldDesc* k = table->fields; k; k = k->next) {
    if (!(k->flags & kFieldKey)) continue;
    any = true;
    bool found = false;
    for (const FieldDesc* f = first; f && (f->flags & kFieldKey) && !found; f = f->next) found = same_field(f, k);
    if (!found) return false;
  }
  return any;
}

FieldDesc* own_ordering(const QueryPart* leaf) {
  if (!leaf || !leaf->item) return nullptr;
  // For a table this is its whole field list, not just the key; the functions that walk it stop at
  // the first field without kFieldKey.
  if (cat_is_table_number(leaf->number)) return leaf->fields ? leaf->fields->fields : nullptr;
  const QueryPart* root = leaf->item->compiled ? leaf->item->compiled->root : nullptr;
  return root && root->ordering ? root->ordering->fields : nullptr;
}

Err best_path(QueryState* st, AccessCandidate* candidate, CatalogueItem** item) {
  QueryState::Searched& s = st->searched;
  // The ends are compared before the fields, so std::equal runs over equal lengths. Status counts
  // only as zero or not, which is all evaluate_ordering reads of it, so going from 1 to 2 does not
  // cause a new search.
  const bool same = s.part == st->part && s.equality_count == st->equality_count &&
                    s.ordering_end == st->ordering_end && s.range_end == st->range_end &&
                    s.descending == st->descending && s.ordered == (st->status != 0) &&
                    std::equal(st->fields, st->fields + st->range_end, s.fields);
  if (!same) {
    // No real count is -1, so after a failed search the next call cannot match and searches again.
    s.equality_count = -1;  // forgotten until the search below succeeds
    QueryPart* own = nullptr;
    QB_TRY(cat_best_access_path(st->context->catalogue, st, &s.best, &s.item, &own));
    s.part = st->part;
    std::copy(st->fields, st->fields + st->range_end, s.fields);
    s.equality_count = st->equality_count;
    s.ordering_end = st->ordering_end;
    s.range_end = st->range_end;
    s.descending = st->descending;
    s.ordered = st->status != 0;
  }
  *candidate = s.best;
  *item = s.item;
  return Err();
}

Err usable_ordering(QueryState* st, bool strict, PathChoice* out) {
  *out = PathChoice();
  if (!st->part || !part_reads_item(st->part)) return Err();
  // With nothing required there is nothing to search for; the choice stays unusable, without an
  // error.
  if (st->equality_count == 0 && st->ordering_count() == 0 && !st->has_range()) return Err();
  QB_TRY(best_path(st, &out->candidate, &out->item));
  const AccessCandidate& c = out->candidate;
  // Each equality field must lie in the leading run of the path: a count of 2 for 3 bound fields
  // is refused.
  bool ok = (c.flags & kCandidateValid) && access_candidate_weight(c) > 0 && c.count == st->equality_count;
  if (st->has_range() && !(c.flags & kCandidateRange)) ok = false;
  // Status 2 takes only a path that gives the order when read forwards. Under the other statuses a
  // missing order does not rule the path out.
  if (st->status == 2 && (!(c.flags & kCandidateOrder) || (c.flags & kCandidateReverse))) ok = false;
  if (strict && !(c.flags & (kCandidateUnique | kCandidateUniqueItem))) ok = false;
  out->usable = ok;
  return Err();
}

int32_t path_measure(const PathChoice& choice) {
  if (!choice.usable) return 0x7FFFFFFF;
  // A stored ordering whose rows are worked out already; the own order
  // of a table has no access of its own.
  const CompiledView* view = choice.item ? choice.item->compiled : nullptr;
  const TableAccess* access = view ? query_part_complete_access(view->root) : nullptr;
  return access && (access->flags & kAccessComplete) ? 1 : -1;
}

namespace {

// The state's own table, or stored query, in its own order.
Err candidate_own(QueryState* st, AccessCandidate* c, QueryPart** path_out) {
  QueryPart* base = part_alias_base(st->part);
  *path_out = base;
  *c = AccessCandidate();
  // Set before the ordering is looked up, so a part without one returns a candidate marked as own
  // but not valid.
  c->flags |= kCandidateOwn;
  const FieldDesc* ordering = own_ordering(base);
  if (!ordering) return Err();
  evaluate_ordering(ordering, st, c);
  if (ordering_unique(ordering, base)) c->flags |= kCandidateUnique;
  return Err();
}

// Another query as an ordering: only a plain query of all the fields of
// the same table, sorted, without condition or parameters.
Err candidate_other(CatalogueItem* other, QueryState* st, AccessCandidate* c) {
  *c = AccessCandidate();
  CompiledView* view = other->compiled;
  const QueryPart* root = view ? view->root : nullptr;
  // Each refusal below returns an empty candidate and no error. The query being planned is refused
  // as a path for itself.
  if (!root || root == st->context->root) return Err();
  const uint32_t refused = kPartInsertRoot | kPartDistinct | kPartDistinctRow | kPartViewBuilding;
  if ((root->flags & refused) || !(root->flags & kPartAllFields)) return Err();
  const QueryPart* left = root->left;
  // The view must read the very item of the state directly below its root, with no join or other
  // part between.
  if (!left || !part_reads_item(left) || left->item != state_item(st)) return Err();
  if (!root->ordering || !root->ordering->fields || root->condition || root->parameters) return Err();
  evaluate_ordering(root->ordering->fields, st, c);
  if (ordering_unique(root->ordering->fields, left)) c->flags |= kCandidateUnique;
  return Err();
}

CatalogueItem* planned_item(const QueryState* st) { return state_item(st); }

}  // namespace

void install_access_paths() {
  AccessPathServices& s = access_path_services();
  s.own = candidate_own;
  s.other = candidate_other;
  s.state_item = planned_item;
}

}  // namespace plan
