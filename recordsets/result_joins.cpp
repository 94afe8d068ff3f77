/*
 * Pairs the rows of a join's two inputs and, for a relation's query, can first check that every
 * related row with its links set has a partner. A row holds a record index per table, or -1 where
 * it fills none, so merging two rows means copying the slots that are set. join reads both inputs,
 * runs check_integrity when it applies, then either narrows the candidates by the equality that
 * equality_key finds or tries every pair, and last applies the conditions from above.
 */
#include "recordsets/result_builder.h"

namespace result_build {

// A relation's query checks its constraint: the root's item is numbered
// as a join constraint.
bool Builder::integrity_mode() const {
  return root->item && root->item->number >= 0x40000 && root->item->number <= 0x4FFFF;
}

// A null in one of the related row's own link fields means it points at nothing and needs no
// partner. Fields of the other side are skipped, as the row holds -1 for their table, and so are
// blocks that do not compare two fields.
bool Builder::links_set(const QueryPart* p, const Row& related) const {
  for (const CodeBlock* b = p->condition; b; b = b->next) {
    plan::SimpleCompare sc;
    if (!plan::read_simple_compare(b, &sc) || !sc.left || !sc.right) continue;
    for (const FieldDesc* f : {sc.left, sc.right}) {
      int32_t t = 0, i = 0;
      if (!locate(f, &t, &i, &related) || related[static_cast<size_t>(t)] < 0) continue;
      const TypedValue* v = value_at(related, t, i);
      if (!v || value_is_null(out->tables[static_cast<size_t>(t)]->types[static_cast<size_t>(i)], *v)) return false;
    }
  }
  return true;
}

Err Builder::integrity_error(const QueryPart* p, bool left_related) const {
  auto name_of = [](const QueryPart* q) {
    // A join: its first input; an alias or a filter: the table below it
    // (a table read twice under an alias is still that table).
    while (q && q->left && !part_reads_item(q)) q = q->left;
    const char* name = q ? query_table_name(q) : nullptr;
    return name ? name : "";
  };
  const char* primary_name = name_of(left_related ? p->right : p->left);
  const char* related_name = name_of(left_related ? p->left : p->right);
  return err_make(0, "ErIntegrity1", primary_name, related_name, related_name, primary_name);
}

Err Builder::check_integrity(const QueryPart* p, const std::vector<Row>& related, const std::vector<Row>& primary,
                             bool left_related) {
  for (const Row& r : related) {
    if (!links_set(p, r)) continue;
    bool partnered = false;
    // One primary row for which the whole condition holds is enough. With no primary rows at all,
    // the first related row that gets here is already an error.
    for (size_t k = 0; k < primary.size() && !partnered; ++k) {
      Row row = r;
      for (size_t i = 0; i < row.size(); ++i)
        if (primary[k][i] >= 0) row[i] = primary[k][i];
      QB_TRY(chain_holds(p->condition, row, &partnered));
    }
    if (!partnered) return integrity_error(p, left_related);
  }
  return Err();
}

// The first block of the join's condition that equates a field of the
// left rows with a field of the right rows of one type.
bool Builder::equality_key(const QueryPart* p, const Row& some_left, const Row& some_right, EqualityKey* key) const {
  for (const CodeBlock* b = p->condition; b; b = b->next) {
    plan::SimpleCompare sc;
    if (!plan::read_simple_compare(b, &sc) || !sc.left || !sc.right || sc.op != kOpEqual) continue;
    int32_t at = 0, af = 0, bt = 0, bf = 0;
    if (!locate(sc.left, &at, &af) || !locate(sc.right, &bt, &bf)) continue;
    const FieldType type = out->tables[static_cast<size_t>(at)]->types[static_cast<size_t>(af)];
    if (out->tables[static_cast<size_t>(bt)]->types[static_cast<size_t>(bf)] != type) continue;
    const auto on = [](const Row& row, int32_t t) { return row[static_cast<size_t>(t)] >= 0; };
    // The equality may be written either way round: for B.id = A.id with A on the left, the sides
    // are swapped so that at and af name the left field.
    if (on(some_left, bt) && on(some_right, at)) {
      std::swap(at, bt);
      std::swap(af, bf);
    }
    // Each field must lie on one side only. The first row of each input serves as the sample; if
    // it leaves the needed table unset, this block is passed over.
    if (!on(some_left, at) || !on(some_right, bt) || on(some_left, bt) || on(some_right, at)) continue;
    *key = {at, af, bt, bf, type, static_cast<int>((sc.left->flags >> 16) & 0xFF), b};
    return true;
  }
  return false;
}

Err Builder::join(const QueryPart* p, const std::vector<CodeBlock*>& pending, std::vector<Row>* rows) {
  const int32_t type = p->join_type;
  if (type != kJoinInner && type != kJoinLeftDrives && type != kJoinRightDrives && type != kJoinLeft &&
      type != kJoinRight && type != kJoinOuter)
    return not_built("A join of this kind in record sets");
  const bool keep_left = type == kJoinLeft || type == kJoinOuter;
  const bool keep_right = type == kJoinRight || type == kJoinOuter;
  std::vector<Row> left, right;
  QB_TRY(rows_of(p->left, {}, &left));
  QB_TRY(rows_of(p->right, {}, &right));
  // This has to look at the inputs before pairing: both of these kinds keep matched pairs only, so
  // a related row without a partner would simply be gone afterwards.
  if (integrity_mode() && (type == kJoinLeftDrives || type == kJoinRightDrives))
    QB_TRY(check_integrity(p, type == kJoinLeftDrives ? left : right, type == kJoinLeftDrives ? right : left,
                           type == kJoinLeftDrives));
  std::vector<char> right_paired(right.size(), 0);
  std::vector<Row> joined;
  // With an equality of a left field and a right field the right rows
  // are sorted by theirs, and each left row meets only its equals.
  EqualityKey key;
  std::vector<size_t> order;
  const bool keyed = !left.empty() && !right.empty() && equality_key(p, left[0], right[0], &key);
  // A condition that is that equality alone holds for every pair the key finds.
  const bool only_equality = keyed && key.block == p->condition && !key.block->next;
  // Right rows with a null key are left out of order, so nothing pairs with them, yet a right or
  // outer join still adds them at the end.
  if (keyed) {
    for (size_t k = 0; k < right.size(); ++k)
      if (const TypedValue* v = value_at(right[k], key.right_table, key.right_field); v && !value_is_null(key.type, *v))
        order.push_back(k);
    // Stable, so right rows with equal keys are met in the order they were read, as they are
    // without a key.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return value_compare(key.type, key.collation, *value_at(right[a], key.right_table, key.right_field),
                           *value_at(right[b], key.right_table, key.right_field)) < 0;
    });
  }
  std::vector<size_t> all(keyed ? 0 : right.size());
  for (size_t k = 0; k < all.size(); ++k) all[k] = k;
  for (const Row& l : left) {
    bool paired = false;
    auto first = all.begin(), last = all.end();
    if (keyed) {
      const TypedValue* v = value_at(l, key.left_table, key.left_field);
      first = last = order.end();
      if (v && !value_is_null(key.type, *v)) {
        auto below = [&](size_t k, const TypedValue* x) {
          return value_compare(key.type, key.collation, *value_at(right[k], key.right_table, key.right_field), *x) < 0;
        };
        auto above = [&](const TypedValue* x, size_t k) {
          return value_compare(key.type, key.collation, *x, *value_at(right[k], key.right_table, key.right_field)) < 0;
        };
        // For right keys 1, 2, 2, 5 and a left key of 2 the range is positions 1 to 3, end
        // excluded, so two rows are tried.
        first = std::lower_bound(order.begin(), order.end(), v, below);
        last = std::upper_bound(first, order.end(), v, above);
      }
    }
    for (auto at = first; at != last; ++at) {
      const size_t k = *at;
      const Row& r = right[k];
      Row row = l;
      for (size_t i = 0; i < row.size(); ++i)
        if (r[i] >= 0) row[i] = r[i];
      bool holds = true;
      if (!only_equality) QB_TRY(chain_holds(p->condition, row, &holds));
      if (!holds) continue;
      paired = true;
      right_paired[k] = 1;
      joined.push_back(std::move(row));
    }
    if (!paired && keep_left) joined.push_back(l);
  }
  if (keep_right)
    for (size_t k = 0; k < right.size(); ++k)
      if (!right_paired[k]) joined.push_back(right[k]);
  // These wait until the unpaired rows are in: dropping input rows earlier could make a row look
  // unpaired that does have a partner.
  for (const CodeBlock* chain : pending) QB_TRY(filter(chain, &joined));
  if (rows->empty()) {
    *rows = std::move(joined);
    return Err();
  }
  for (Row& row : joined) rows->push_back(std::move(row));
  return Err();
}

}  // namespace result_build
