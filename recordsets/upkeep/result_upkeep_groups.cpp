// Grouped upkeep of stored results: the input rows a written record gave
// (it alone, or with its related records over inner joins) leave their
// groups, and the rows it gives now join theirs, the groups' summaries
// updated in place.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "fields/value_compare.h"
#include "recordsets/upkeep/result_upkeep_shape.h"
#include "storage/cursors/record_cursor.h"

namespace result_upkeep {
namespace {

using Row = std::vector<int32_t>;

bool same_value(FieldType type, int collation, const TypedValue& a, const TypedValue& b) {
  const bool an = value_is_null(type, a), bn = value_is_null(type, b);
  if (an || bn) return an == bn;
  return value_compare(type, collation, a, b) == 0;
}

// A Minimum or Maximum of a group whose extreme left it: right again only
// when a value at least as extreme comes in by the end of the write.
struct LostExtreme {
  int32_t group = 0;
  size_t summary = 0;
};

class GroupRows {
 public:
  GroupRows(const Shape& shape, ResultRows* rows, std::vector<int32_t>* hidden)
      : shape_(shape), rows_(rows), groups_(*rows->tables[shape.groups]), hidden_(*hidden) {}

  const TypedValue* value(const Row& r, size_t leaf, size_t field) const {
    return leaf_value(shape_, *rows_, r, leaf, field);
  }
  FieldType leaf_type(size_t leaf, size_t field) const {
    return rows_->tables[shape_.leaves[leaf].table]->types[field];
  }

  // Whether an input row belongs to no group (every key null).
  bool in_no_group(const Row& r) const {
    if (shape_.keys.empty()) return false;
    for (const GroupKey& k : shape_.keys) {
      const TypedValue* v = value(r, k.leaf, k.source);
      if (v && !value_is_null(leaf_type(k.leaf, k.source), *v)) return false;
    }
    return true;
  }

  // Whether group g holds the input row's key values.
  bool holds_keys(int32_t g, const Row& r) const {
    const TypedValue* group = groups_.records[static_cast<size_t>(g)].get();
    for (const GroupKey& k : shape_.keys)
      if (!same_value(groups_.types[k.field], field_territory(groups_.fields[k.field]), group[k.field],
                      *value(r, k.leaf, k.source)))
        return false;
    return true;
  }

  // The group record of the input row's key values (its row shown, or a
  // group the conditions over the groups leave out), or -1.
  int32_t find(const Row& r) const {
    for (const auto& row : rows_->rows) {
      const int32_t g = row[shape_.groups];
      if (g >= 0 && holds_keys(g, r)) return g;
    }
    for (const int32_t g : hidden_)
      if (holds_keys(g, r)) return g;
    return -1;
  }

  // Group g shows its row when the conditions over the groups hold, and
  // is kept out of sight otherwise.
  Err show_or_hide(int32_t g) {
    bool holds = true;
    QB_TRY(group_filter_holds(shape_, rows_, g, &holds));
    forget_hidden(g);
    if (holds) return place_row(g);
    drop_row(g);
    hidden_.push_back(g);
    return Err();
  }
  void forget_hidden(int32_t g) { hidden_.erase(std::remove(hidden_.begin(), hidden_.end(), g), hidden_.end()); }

  // Every group worked out anew from the input rows as the tables are
  // now, each shown or kept out of sight, with its number of input rows
  // (*counts, by group record).  False in *ok when a summary cannot be
  // worked out so.
  Err rebuild(std::vector<int64_t>* counts, bool* ok) {
    std::vector<size_t> marks;
    for (const Leaf& leaf : shape_.leaves) marks.push_back(rows_->tables[leaf.table]->records.size());
    std::vector<Row> all;
    Err e = every_source_row(shape_, rows_, &all);
    rows_->rows.clear();
    hidden_.clear();
    std::vector<int32_t> made;
    std::vector<LostExtreme> lost;
    // The group made for each key values met, by an input row that has them.
    const auto keys_before = [&](size_t a, size_t b) {
      for (const GroupKey& k : shape_.keys) {
        result_build::SortKey key;
        key.type = groups_.types[k.field];
        key.collation = field_territory(groups_.fields[k.field]);
        if (const int c = result_build::order_compare(key, value(all[a], k.leaf, k.source),
                                                      value(all[b], k.leaf, k.source)))
          return c < 0;
      }
      return false;
    };
    std::map<size_t, int32_t, decltype(keys_before)> by_keys(keys_before);
    for (size_t r = 0; !e && *ok && r < all.size(); ++r) {
      if (in_no_group(all[r])) continue;
      int32_t g = -1;
      if (const auto found = by_keys.find(r); found != by_keys.end()) g = found->second;
      if (g < 0) {
        if ((e = make(all[r], &g))) break;
        made.push_back(g);
        by_keys.emplace(r, g);
        counts->resize(groups_.records.size(), 0);
      }
      ++(*counts)[static_cast<size_t>(g)];
      e = fold(g, all[r], 1, &lost, ok);
    }
    for (size_t k = 0; !e && *ok && k < made.size(); ++k) e = show_or_hide(made[k]);
    for (size_t k = 0; k < shape_.leaves.size(); ++k) forget_records(rows_->tables[shape_.leaves[k].table].get(), marks[k]);
    return e;
  }

  bool same_group(const Row& a, const Row& b) const {
    for (const GroupKey& k : shape_.keys)
      if (!same_value(leaf_type(k.leaf, k.source), field_territory(groups_.fields[k.field]), *value(a, k.leaf, k.source),
                      *value(b, k.leaf, k.source)))
        return false;
    return true;
  }

  // A new group of the input row's key values, its summaries empty.
  Err make(const Row& r, int32_t* g) {
    auto values = std::make_unique<TypedValue[]>(groups_.types.size());
    for (size_t i = 0; i < groups_.types.size(); ++i) value_init_text(&values[i]);
    Err e;
    for (const GroupKey& k : shape_.keys)
      if (!e) e = value_copy(groups_.types[k.field], &values[k.field], value(r, k.leaf, k.source));
    for (const Summary& s : shape_.sums) {
      if (s.kind == kKindSum || s.kind == kKindCount)
        value_set_zero(s.type, &values[s.field]);
      else
        value_set_null(s.type, &values[s.field]);
    }
    if (e) {
      for (size_t i = 0; i < groups_.types.size(); ++i) value_release(groups_.types[i], &values[i], Err()).ignore();
      return e;
    }
    groups_.records.push_back(std::move(values));
    *g = static_cast<int32_t>(groups_.records.size() - 1);
    return Err();
  }

  // Adds `by` (1 or -1) rows' worth of `value` to a Count or a Sum; false
  // past its range.
  static bool add_number(const Summary& s, TypedValue* sum, const TypedValue* value, int by) {
    if (s.type == kTypeInteger) {
      const int64_t whole = static_cast<int64_t>(sum->word) +
                            (s.kind == kKindCount ? by : static_cast<int64_t>(by) * value->word);
      if (whole >= kIntDeleted || whole < -static_cast<int64_t>(kIntDeleted)) return false;
      sum->word = static_cast<int32_t>(whole);
      return true;
    }
    sum->real += s.kind == kKindCount ? by : by * value->real;
    return std::isfinite(sum->real) && sum->real != real_null();
  }

  // Whether `a` is at least as extreme as `b` for a Minimum or Maximum.
  bool as_extreme(const Summary& s, const TypedValue& a, const TypedValue& b) const {
    const int c = value_compare(s.type, field_territory(groups_.fields[s.field]), a, b);
    return s.kind == kKindMin ? c <= 0 : c >= 0;
  }

  // The input row joins group g (`by` 1) or leaves it (-1).  False in *ok
  // when a sum goes past its range; a Minimum or Maximum whose extreme
  // leaves is noted in *lost.
  Err fold(int32_t g, const Row& r, int by, std::vector<LostExtreme>* lost, bool* ok) {
    TypedValue* group = groups_.records[static_cast<size_t>(g)].get();
    for (size_t n = 0; n < shape_.sums.size(); ++n) {
      const Summary& s = shape_.sums[n];
      TypedValue* sum = &group[s.field];
      if (s.source < 0) {
        if (!add_number(s, sum, nullptr, by)) *ok = false;
        continue;
      }
      const TypedValue* v = value(r, s.leaf, static_cast<size_t>(s.source));
      if (!v || value_is_null(leaf_type(s.leaf, static_cast<size_t>(s.source)), *v)) continue;
      if (s.kind == kKindCount || s.kind == kKindSum) {
        if (!add_number(s, sum, v, by)) *ok = false;
        continue;
      }
      const auto here = [&](const LostExtreme& l) { return l.group == g && l.summary == n; };
      if (by < 0) {
        if (same_value(s.type, field_territory(groups_.fields[s.field]), *sum, *v) &&
            std::find_if(lost->begin(), lost->end(), here) == lost->end())
          lost->push_back({g, n});
        continue;
      }
      if (!value_is_null(s.type, *sum) && !as_extreme(s, *v, *sum)) continue;
      // At least as extreme as any the group held: the summary is exact.
      lost->erase(std::remove_if(lost->begin(), lost->end(), here), lost->end());
      if (value_is_null(s.type, *sum) || !as_extreme(s, *sum, *v)) {
        value_release(s.type, sum, Err()).ignore();
        value_init_text(sum);
        QB_TRY(value_copy(s.type, sum, v));
      }
    }
    return Err();
  }

  // The group's row goes (the group is empty).
  void drop_row(int32_t g) {
    auto& all = rows_->rows;
    for (size_t r = 0; r < all.size(); ++r)
      if (all[r][shape_.groups] == g) {
        all.erase(all.begin() + static_cast<long>(r));
        return;
      }
  }

  // The group's row goes where its values now place it.
  Err place_row(int32_t g) {
    drop_row(g);
    Row row(rows_->tables.size(), -1);
    row[shape_.groups] = g;
    QB_TRY(compute_row(shape_, rows_, &row));
    insert_row(shape_, rows_, std::move(row));
    return Err();
  }

  // Counts each group's input rows as the tables are after the write, then
  // takes the write back out of the counts.  False in *ok when an input
  // row belongs to a group the rows do not hold (other than a group the
  // write's new rows make).
  Err count(const std::vector<Row>& old_rows, const std::vector<Row>& new_rows, std::vector<int64_t>* counts,
            bool* ok) {
    counts->assign(groups_.records.size(), 0);
    std::vector<size_t> marks;
    for (const Leaf& leaf : shape_.leaves) marks.push_back(rows_->tables[leaf.table]->records.size());
    std::vector<Row> all;
    Err e = every_source_row(shape_, rows_, &all);
    size_t unmatched = 0;
    for (size_t r = 0; !e && *ok && r < all.size(); ++r) {
      if (in_no_group(all[r])) continue;
      const int32_t g = find(all[r]);
      if (g >= 0) {
        ++(*counts)[static_cast<size_t>(g)];
        continue;
      }
      // A group the write makes.
      bool made = false;
      for (const Row& n : new_rows) made = made || same_group(all[r], n);
      if (made) ++unmatched;
      else *ok = false;
    }
    for (size_t k = 0; k < shape_.leaves.size(); ++k) forget_records(rows_->tables[shape_.leaves[k].table].get(), marks[k]);
    QB_TRY(e);
    if (!*ok) return Err();
    size_t made = 0;
    for (const Row& n : new_rows) {
      const int32_t g = find(n);
      if (g >= 0) --(*counts)[static_cast<size_t>(g)];
      else ++made;
    }
    if (made != unmatched) *ok = false;
    for (const Row& o : old_rows) {
      const int32_t g = find(o);
      if (g >= 0) ++(*counts)[static_cast<size_t>(g)];
      else *ok = false;
    }
    return Err();
  }

 private:
  const Shape& shape_;
  ResultRows* rows_;
  ReadTable& groups_;
  std::vector<int32_t>& hidden_;
};

}  // namespace

Err follow_grouped(const Shape& shape, ResultRows* rows, RunState* state, const Change& change, bool* kept) {
  *kept = false;
  GroupRows groups(shape, rows, &state->hidden);
  // The input records are read for the length of the write: no row keeps them.
  std::vector<size_t> marks;
  for (const Leaf& l : shape.leaves) marks.push_back(rows->tables[l.table]->records.size());
  const auto forget = [&] {
    for (size_t k = 0; k < shape.leaves.size(); ++k) forget_records(rows->tables[shape.leaves[k].table].get(), marks[k]);
  };
  const auto in_groups = [&](std::vector<Row>* reached) {
    reached->erase(std::remove_if(reached->begin(), reached->end(), [&](const Row& r) { return groups.in_no_group(r); }),
                   reached->end());
  };
  // The rows the old record gave, when it passed; the rows the new one gives.
  std::vector<Row> old_rows, new_rows;
  Err e;
  e = old_rows_of(shape, rows, change, &old_rows);
  in_groups(&old_rows);
  if (!e) e = new_rows_of(shape, rows, change, &new_rows);
  in_groups(&new_rows);
  bool ok = true;
  if (!e && !state->counted && !shape.group_filter.empty()) {
    // The groups the conditions over them leave out are known only from
    // the input rows: every group is worked out anew, with the write.
    state->group_rows.clear();
    e = groups.rebuild(&state->group_rows, &ok);
    state->counted = !e && ok;
    forget();
    QB_TRY(e);
    *kept = ok;
    return Err();
  }
  if (!e && !state->counted) {
    e = groups.count(old_rows, new_rows, &state->group_rows, &ok);
    state->counted = !e && ok;
  }
  auto& counts = state->group_rows;
  std::vector<LostExtreme> lost;
  std::vector<int32_t> touched;
  for (size_t r = 0; !e && ok && r < old_rows.size(); ++r) {
    const int32_t from = groups.find(old_rows[r]);
    // A row of a group the rows do not hold.
    if (from < 0) ok = false;
    // Summaries without group keys keep their one row over no input rows:
    // worked out afresh.
    else if (--counts[static_cast<size_t>(from)] <= 0 && shape.keys.empty()) ok = false;
    else if (counts[static_cast<size_t>(from)] <= 0) {
      groups.drop_row(from);
      groups.forget_hidden(from);
    }
    else if (!(e = groups.fold(from, old_rows[r], -1, &lost, &ok))) touched.push_back(from);
  }
  for (size_t r = 0; !e && ok && r < new_rows.size(); ++r) {
    int32_t to = groups.find(new_rows[r]);
    if (to < 0) {
      if ((e = groups.make(new_rows[r], &to))) break;
      counts.resize(rows->tables[shape.groups]->records.size(), 0);
      // Its row is found by the rows of the group that follow.
      if ((e = groups.place_row(to))) break;
    }
    ++counts[static_cast<size_t>(to)];
    if (!(e = groups.fold(to, new_rows[r], 1, &lost, &ok))) touched.push_back(to);
  }
  // A group still holding rows whose extreme left cannot be told anew from
  // its summary: the run is dropped on purpose, and the next reader fills
  // it (reading the group's rows again here would cost what that does).
  for (const LostExtreme& l : lost)
    if (counts[static_cast<size_t>(l.group)] > 0) ok = false;
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (size_t k = 0; !e && ok && k < touched.size(); ++k)
    if (counts[static_cast<size_t>(touched[k])] > 0) e = groups.show_or_hide(touched[k]);
  forget();
  QB_TRY(e);
  *kept = ok;
  return Err();
}

}  // namespace result_upkeep
