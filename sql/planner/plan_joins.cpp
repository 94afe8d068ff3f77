// Join planning: which operand of each join is read first (drives) and
// which is reached from it (probed), by the orderings each could use.
#include "catalogue/items/catalogue_item.h"
#include "language/compiler/code_block.h"
#include "sql/planner/query_plan.h"

namespace plan {

namespace {

bool in_constraint(const PlanContext& x) { return x.item && x.item->number >= 0x40000 && x.item->number <= 0x4FFFF; }

QueryState operand_state(QueryState* parent, QueryPart** slot) {
  QueryState s;
  s.part = *slot;
  s.slot = slot;
  s.parent = parent;
  s.context = parent->context;
  return s;
}

// The parent's ordering fields go to the operand they come from; a change
// of side back to a side already left ends the walk, and a field that
// belongs to neither (or to both) drops the order.
void distribute(QueryState* parent, QueryState* ls, QueryState* rs, const std::vector<const TableDesc*>& left,
                const std::vector<const TableDesc*>& right) {
  const PlanContext& x = *parent->context;
  int last = 0;
  bool seen[3] = {};
  bool dropped = false;
  for (int i = parent->equality_count; i < parent->ordering_end; ++i) {
    FieldDesc* f = parent->fields[i];
    const int side = field_side(x, f, left, right);
    if (side != 1 && side != 2) {
      dropped = true;
      break;
    }
    if (last != 0 && side != last && seen[side]) break;
    state_add_ordering(side == 1 ? ls : rs, f, (parent->descending >> i) & 1u);
    seen[side] = true;
    last = side;
  }
  const bool to_left = ls->ordering_count() > 0, to_right = rs->ordering_count() > 0;
  if (dropped || (to_left && to_right)) {
    ls->ordering_end = ls->range_end = ls->equality_count;
    rs->ordering_end = rs->range_end = rs->equality_count;
    ls->descending = rs->descending = 0;
  }
  if (x.subview) {
    ls->status = to_left && !dropped ? 2 : 3;
    rs->status = to_right && !dropped ? 2 : 3;
    return;
  }
  if (dropped || (to_left && to_right)) {
    ls->status = rs->status = 0;
  } else if (!to_left && !to_right) {
    ls->status = rs->status = 3;
  } else {
    ls->status = to_left ? 1 : 0;
    rs->status = to_right ? 1 : 0;
  }
}

// The join's simple comparisons bind their fields in the operands' states:
// a field compared with a value by its own side (which may swap it with an
// ordering field); each of two compared fields by its side, as it stands.
void bind_join(QueryPart* join, QueryState* ls, QueryState* rs, const std::vector<const TableDesc*>& left,
               const std::vector<const TableDesc*>& right, bool* failed, int* pairs, int* blocks) {
  const PlanContext& x = *ls->context;
  for (CodeBlock* b = join->condition; b; b = b->next) {
    ++*blocks;
    SimpleCompare sc;
    if (!read_simple_compare(b, &sc)) continue;
    const int sa = sc.left ? field_side(x, sc.left, left, right) : 0;
    const int sb = sc.right ? field_side(x, sc.right, left, right) : 0;
    if (sa != 0 && sb != 0 && sa != sb) {
      QueryState* first = sa == 1 ? ls : rs;
      QueryState* second = sb == 1 ? ls : rs;
      if (!state_bind(first, sc.left, sc.op, false)) *failed = true;
      if (!state_bind(second, sc.right, mirror_op(sc.op), false)) *failed = true;
      if (sc.op == kOpEqual) ++*pairs;
      continue;
    }
    FieldDesc* field = sa ? sc.left : sc.right;
    const uint32_t op = sa ? sc.op : mirror_op(sc.op);
    const int side = sa ? sa : sb;
    if (!field || side == 0) continue;
    if (!state_bind(side == 1 ? ls : rs, field, op, true)) *failed = true;
  }
}

// The driving operand is read first: it has no values from the join to be
// keyed on, and an outer join's condition does not filter it.  Only the
// order it was given stays.
void keep_ordering_only(QueryState* st) {
  const int n = st->ordering_count();
  for (int i = 0; i < n; ++i) st->fields[i] = st->fields[st->equality_count + i];
  st->descending >>= st->equality_count;
  st->descending &= n >= 32 ? ~0u : ((1u << n) - 1);
  st->equality_count = 0;
  st->ordering_end = st->range_end = n;
  st->binders.clear();
}

// The side's state as the read an alias stands for: a field named through
// the alias is that read's column, so the read's orderings serve it as
// they would serve the table named without an alias.
QueryState through_alias(const QueryState* st) {
  QueryState probe = *st;
  QueryPart* p = st->part;
  for (int steps = 0; p && steps < 10000 && part_stands_for_read(p); ++steps) p = p->left;
  probe.part = p;
  return probe;
}

// The side's join fields form a unique ordering: a path binds exactly them
// and identifies a record.  A filter above the side's table does not change
// that, nor does an alias over it, so the test looks through both.  An
// ordering the catalogue only keeps as an index (item flag 1) is no promise
// of unique values.
Err unique_on(QueryState* st, bool* found, bool* unique) {
  QueryState probe = *st;
  QueryPart* p = st->part;
  for (int steps = 0; p && steps < 10000 && !part_reads_item(p); ++steps) {
    if (p->right || ((part_name(p) || p->fields) && !part_stands_for_read(p))) break;
    p = p->left;
  }
  probe.part = p;
  PathChoice c;
  QB_TRY(usable_ordering(&probe, false, &c));
  *found = c.usable;
  const bool unique_path = (c.candidate.flags & kCandidateUnique) || (c.item && (c.item->flags & kItemUnique));
  *unique = c.usable && unique_path && (c.candidate.flags & kCandidateExact);
  return Err();
}

Err plan_operand(QueryState* st, bool keyed, bool reverse) {
  st->keyed = keyed;
  st->reverse = reverse;
  return plan_part(st);
}

// Whether the driving side reads its path backwards.
bool driving_reversed(const QueryState* st) {
  const QueryPart* p = st->slot ? *st->slot : nullptr;
  for (int steps = 0; p && steps < 10000; ++steps, p = p->left)
    if (p->flags & kPartReverse) return true;
  return false;
}

Err plan_join(QueryState* st) {
  QueryPart* join = st->part;
  PlanContext& x = *st->context;
  QueryState ls = operand_state(st, &join->left);
  QueryState rs = operand_state(st, &join->right);
  ls.binders.push_back(join);
  rs.binders.push_back(join);
  std::vector<const TableDesc*> left, right;
  subtree_lists(join->left, &left);
  subtree_lists(join->right, &right);
  const bool full = join->join_type == kJoinOuter;
  if (!full) distribute(st, &ls, &rs, left, right);
  bool failed = false;
  int pairs = 0, blocks = 0;
  bind_join(join, &ls, &rs, left, right, &failed, &pairs, &blocks);

  if (full) {
    if (failed) return err_make(0, "ErOuterJoin2");
    if (ls.range_end != rs.range_end) return err_make(0, "ErOut");
    if (pairs == 0 || pairs != blocks) return err_make(0, "ErOuterJoin");
    // Both operands are read on their own; the join pairs its equal fields.
    QueryState a = operand_state(st, &join->left), b = operand_state(st, &join->right);
    a.status = b.status = 3;
    QB_TRY(plan_operand(&a, false, false));
    QB_TRY(plan_operand(&b, false, false));
    // The rows come in no order: one that was asked for is still to be made.
    if (st->status == 1 || st->status == 2) st->status = 0;
    join_pairs_free(&join->join_pairs);
    join->join_pairs = new (std::nothrow) JoinPair[static_cast<size_t>(pairs) + 1];
    if (!join->join_pairs) return err_make(0, "flex2");
    int n = 0;
    for (CodeBlock* c = join->condition; c && n < pairs; c = c->next) {
      SimpleCompare sc;
      if (!read_simple_compare(c, &sc) || !sc.left || !sc.right || sc.op != kOpEqual) continue;
      const bool left_first = field_side(x, sc.left, left, right) == 1;
      join->join_pairs[n].key = left_first ? sc.right : sc.left;
      join->join_pairs[n].other = left_first ? sc.left : sc.right;
      join->join_pairs[n].comparator = kPairEqual;
      ++n;
    }
    join->join_pairs[n].comparator = kPairEnd;
    return Err();
  }

  // The sides whose join fields are a unique key.
  if (blocks > 0 && pairs == blocks) {
    bool any_found = false, any_unique = false;
    for (QueryState* side : {&ls, &rs}) {
      bool found = false, unique = false;
      QB_TRY(unique_on(side, &found, &unique));
      if (unique) join->flags |= side == &ls ? kPartLeftUnique : kPartRightUnique;
      any_found = any_found || found;
      any_unique = any_unique || unique;
    }
    // The primary side of a constraint is the one with unique values: the
    // related side's own ordering (a cascade's, say) may well repeat them.
    if (any_found && !any_unique && in_constraint(x)) return err_make(0, "ErQ7");
  }

  bool left_drives = true;
  if (in_constraint(x)) {
    const bool left_unique = join->flags & kPartLeftUnique, right_unique = join->flags & kPartRightUnique;
    const bool r20 = join->flags & (1u << kPartRelationShift), r21 = join->flags & (2u << kPartRelationShift);
    if (left_unique && right_unique && r20 == r21) return err_make(0, "ErRelTp");
    left_drives = !(left_unique && r20);
    join->join_type = left_drives ? kJoinLeftDrives : kJoinRightDrives;
  } else if (join->join_type == kJoinRight || join->join_type == kJoinRightDrives) {
    left_drives = false;
  } else if (join->join_type == kJoinLeft || join->join_type == kJoinLeftDrives) {
    left_drives = true;
  } else {
    // An inner join: the operand with a unique ordering for its join fields
    // is the one to probe.
    PathChoice lc, rc;
    QueryState la = through_alias(&ls), ra = through_alias(&rs);
    QB_TRY(usable_ordering(&la, true, &lc));
    QB_TRY(usable_ordering(&ra, true, &rc));
    int score = (lc.usable ? 1 : 0) + (rc.usable ? 2 : 0);
    if (score == 0 || score == 3) {
      if (ls.status == 1) score = 2;
      else if (rs.status == 1) score = 1;
    }
    if (score == 0) {
      QB_TRY(usable_ordering(&la, false, &lc));
      QB_TRY(usable_ordering(&ra, false, &rc));
      score = (lc.usable ? 1 : 0) + (rc.usable ? 2 : 0);
    }
    if (score == 1) left_drives = false;
    else if (score == 3) left_drives = path_measure(rc) >= path_measure(lc);
    else left_drives = true;
    join->join_type = left_drives ? kJoinLeftDrives : kJoinRightDrives;
  }

  QueryState* driving = left_drives ? &ls : &rs;
  QueryState* probed = left_drives ? &rs : &ls;
  keep_ordering_only(driving);
  if (x.subview) {
    driving->equality_count = driving->ordering_end = driving->range_end = 0;
    driving->status = 3;
  }
  QB_TRY(plan_operand(driving, false, false));
  if (driving->status == 3 && (st->status == 1 || st->status == 2) && driving->ordering_count() > 0)
    st->status = 3;
  return plan_operand(probed, true, driving_reversed(driving));
}

// A grouping part reads its input in the order of its grouping fields.
Err plan_grouping(QueryState* st) {
  QueryPart* group = st->part;
  QueryState input = operand_state(st, &group->left);
  int count = 0;
  for (FieldDesc* f = group->fields ? group->fields->fields : nullptr; f; f = f->next) {
    if (field_kind(f) != kKindGroup) continue;
    if (++count > kMaxRequired) return err_make(0, "ErQ6");
    state_add_ordering(&input, f->source ? f->source : f, (f->flags & kFieldDescending) != 0);
  }
  input.status = count > 0 ? 2 : 3;
  QB_TRY(plan_part(&input));
  if (input.status != 3 && input.ordering_count() > 0) {
    bool complete = false;
    QB_TRY(push_temporary_ordering(&input, false, &complete));
  }
  // The groups come out in the order of their fields: an order asked of the
  // grouping result on its leading grouping fields is met.
  if (st->ordering_count() > 0 && st->ordering_count() <= count) {
    int i = st->equality_count;
    bool met = true;
    for (FieldDesc* f = group->fields->fields; f && i < st->ordering_end; f = f->next) {
      if (field_kind(f) != kKindGroup) continue;
      if (!same_field(f, st->fields[i]) && !same_field(f->source, st->fields[i])) met = false;
      ++i;
    }
    if (met) st->status = 3;
  }
  return Err();
}

}  // namespace

Err plan_part(QueryState* st) {
  for (int steps = 0; st->part && steps < 10000; ++steps) {
    QueryPart* p = st->part;
    if (part_reads_item(p)) return leaf_access(st, st->keyed, st->reverse);
    if (p->right) return plan_join(st);
    if (p->flags & kPartGrouping) return plan_grouping(st);
    // Any other part: its comparisons bind, and planning goes on below it.
    if (p->condition) {
      state_bind_values(st, p);
      st->binders.push_back(p);
    }
    st->slot = &p->left;
    st->part = p->left;
  }
  return Err();
}

}  // namespace plan
