// Grouped upkeep of stored results: a written record leaves its old group
// and joins its new one, the groups' summaries updated in place.
#include <cmath>
#include <memory>
#include <vector>

#include "fields/value_compare.h"
#include "recordsets/query_runs.h"
#include "recordsets/result_upkeep_shape.h"
#include "storage/record_cursor.h"
#include "storage/store_cursor.h"

namespace result_upkeep {
namespace {

// What the upkeep keeps of a grouped run between writes: the number of
// records in each group, by group record (counted the first time the run
// follows a write).
struct GroupCounts {
  std::vector<int64_t> records;
};

bool same_value(FieldType type, int collation, const TypedValue& a, const TypedValue& b) {
  const bool an = value_is_null(type, a), bn = value_is_null(type, b);
  if (an || bn) return an == bn;
  return value_compare(type, collation, a, b) == 0;
}

class Groups {
 public:
  Groups(const Shape& shape, ResultRows* rows)
      : shape_(shape), rows_(rows), groups_(*rows->tables[shape.groups]), leaf_(*rows->tables[shape.leaves[0].table]) {}

  // Whether a record of the leaf belongs to no group (every key null).
  bool in_no_group(const TypedValue* record) const {
    if (shape_.keys.empty()) return false;
    for (const GroupKey& k : shape_.keys)
      if (!value_is_null(leaf_.types[k.source], record[k.source])) return false;
    return true;
  }

  bool same_group(const TypedValue* a, const TypedValue* b) const {
    for (const GroupKey& k : shape_.keys)
      if (!same_value(leaf_.types[k.source], field_territory(groups_.fields[k.field]), a[k.source], b[k.source]))
        return false;
    return true;
  }

  // The group record whose row holds the record's key values, or -1.
  int32_t find(const TypedValue* record) const {
    for (const auto& row : rows_->rows) {
      const int32_t g = row[shape_.groups];
      if (g < 0) continue;
      const TypedValue* group = groups_.records[static_cast<size_t>(g)].get();
      bool same = true;
      for (size_t j = 0; j < shape_.keys.size() && same; ++j) {
        const GroupKey& k = shape_.keys[j];
        same = same_value(groups_.types[k.field], field_territory(groups_.fields[k.field]), group[k.field],
                          record[k.source]);
      }
      if (same) return g;
    }
    return -1;
  }

  // A new group of the record's key values, its summaries empty.
  Err make(const TypedValue* record, int32_t* g) {
    auto values = std::make_unique<TypedValue[]>(groups_.types.size());
    for (size_t i = 0; i < groups_.types.size(); ++i) value_init_text(&values[i]);
    Err e;
    for (const GroupKey& k : shape_.keys)
      if (!e) e = value_copy(groups_.types[k.field], &values[k.field], &record[k.source]);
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

  // Adds `by` (1 or -1) records' worth of `value` to a Count or a Sum;
  // false past its range.
  bool add_number(const Summary& s, TypedValue* sum, const TypedValue* value, int by) {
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

  // The record joins group g (`by` 1) or leaves it (-1); false when a
  // summary cannot be told anew (a Minimum or Maximum losing its extreme,
  // a sum past its range).
  Err fold(int32_t g, const TypedValue* record, int by, bool* ok) {
    TypedValue* group = groups_.records[static_cast<size_t>(g)].get();
    for (const Summary& s : shape_.sums) {
      TypedValue* sum = &group[s.field];
      if (s.source < 0) {
        if (!add_number(s, sum, nullptr, by)) *ok = false;
        continue;
      }
      const TypedValue* value = &record[s.source];
      if (value_is_null(leaf_.types[static_cast<size_t>(s.source)], *value)) continue;
      if (s.kind == kKindCount || s.kind == kKindSum) {
        if (!add_number(s, sum, value, by)) *ok = false;
        continue;
      }
      if (by < 0) {
        // The extreme leaves: what is left cannot be told from here.
        if (same_value(s.type, field_territory(groups_.fields[s.field]), *sum, *value)) *ok = false;
        continue;
      }
      if (value_is_null(s.type, *sum) || !as_extreme(s, *sum, *value)) {
        value_release(s.type, sum, Err()).ignore();
        value_init_text(sum);
        QB_TRY(value_copy(s.type, sum, value));
      }
    }
    return Err();
  }

  // A record of group g changed within it: each summary takes the new
  // value for the old; one whose value is the same is passed over.
  Err refold(int32_t g, const TypedValue* old, const TypedValue* now, bool* ok) {
    TypedValue* group = groups_.records[static_cast<size_t>(g)].get();
    for (const Summary& s : shape_.sums) {
      if (s.source < 0) continue;
      const FieldType type = leaf_.types[static_cast<size_t>(s.source)];
      const TypedValue* a = &old[s.source];
      const TypedValue* b = &now[s.source];
      if (same_value(type, field_territory(leaf_.fields[static_cast<size_t>(s.source)]), *a, *b)) continue;
      TypedValue* sum = &group[s.field];
      const bool a_null = value_is_null(type, *a), b_null = value_is_null(type, *b);
      if (s.kind == kKindCount || s.kind == kKindSum) {
        if (!a_null && !add_number(s, sum, a, -1)) *ok = false;
        if (!b_null && !add_number(s, sum, b, 1)) *ok = false;
        continue;
      }
      if (!a_null && same_value(s.type, field_territory(groups_.fields[s.field]), *sum, *a)) {
        // The old value was the extreme: a new value at least as extreme
        // takes its place; any other leaves it unknown.
        if (b_null || !as_extreme(s, *b, *a)) {
          *ok = false;
          continue;
        }
      } else if (b_null || (!value_is_null(s.type, *sum) && as_extreme(s, *sum, *b))) {
        continue;
      }
      value_release(s.type, sum, Err()).ignore();
      value_init_text(sum);
      QB_TRY(value_copy(s.type, sum, b));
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

  // The group's row goes where its values now place it (a new group's
  // row comes in).
  Err place_row(int32_t g) {
    drop_row(g);
    std::vector<int32_t> row(rows_->tables.size(), -1);
    row[shape_.groups] = g;
    QB_TRY(compute_row(shape_, rows_, &row));
    insert_row(shape_, rows_, std::move(row));
    return Err();
  }

  // Counts each group's records by reading the leaf's table as it is after
  // the write, then takes the write back out of the counts.  False in *ok
  // when a record belongs to a group the rows do not hold (other than the
  // new record's own group, which the write makes).
  Err count(const TypedValue* old, const TypedValue* now, GroupCounts* counts, bool* ok) {
    const Leaf& leaf = shape_.leaves[0];
    counts->records.assign(groups_.records.size(), 0);
    RecordCursor* c = nullptr;
    QB_TRY(cursor_open_on_table(leaf_.table, nullptr, kLockNone, kCursorKindTable, &c));
    Err e;
    int unmatched = 0;
    for (int32_t request = kMoveFirst; !e && *ok; request = kMoveNext) {
      int32_t position = request;
      if ((e = cursor_locate(c, &position, nullptr, nullptr)) || position < 0) break;
      RecordBuffer* b = cursor_record_buffer(c);
      bool pass = false;
      if ((e = conditions_pass(leaf, b, 0, &pass)) || !pass) continue;
      OwnedRecord record;
      if ((e = record.read(leaf_, b, 0))) break;
      if (in_no_group(record.v.get())) continue;
      const int32_t g = find(record.v.get());
      if (g >= 0) {
        ++counts->records[static_cast<size_t>(g)];
      } else if (now && same_group(record.v.get(), now) && ++unmatched == 1) {
        // The new record's group, made by the write.
      } else {
        *ok = false;
      }
    }
    QB_TRY(cursor_close(c, e));
    if (!*ok) return Err();
    // The counts as they were before the write.
    if (now) {
      const int32_t g = find(now);
      if (g >= 0) --counts->records[static_cast<size_t>(g)];
    }
    if (old) {
      const int32_t g = find(old);
      if (g >= 0) ++counts->records[static_cast<size_t>(g)];
      else *ok = false;
    }
    return Err();
  }

 private:
  const Shape& shape_;
  ResultRows* rows_;
  ReadTable& groups_;
  const ReadTable& leaf_;
};

}  // namespace

Err follow_grouped(const Shape& shape, ResultRows* rows, QueryRun* run, const Change& change, bool* kept) {
  *kept = false;
  Groups groups(shape, rows);
  const Leaf& leaf = shape.leaves[0];
  const ReadTable& read = *rows->tables[leaf.table];
  // The old record, when it was in a group.
  const TypedValue* old = nullptr;
  if (change.old && change.old_passes && !groups.in_no_group(change.old->v.get())) old = change.old->v.get();
  // The new record, when it is.
  OwnedRecord added;
  const TypedValue* now = nullptr;
  if (change.writer) {
    bool pass = false;
    QB_TRY(conditions_pass(leaf, change.writer, 0, &pass));
    if (pass) {
      QB_TRY(added.read(read, change.writer, 0));
      if (!groups.in_no_group(added.v.get())) now = added.v.get();
    }
  }
  if (!run->upkeep) {
    auto counts = std::make_shared<GroupCounts>();
    bool ok = true;
    QB_TRY(groups.count(old, now, counts.get(), &ok));
    if (!ok) return Err();
    run->upkeep = counts;
  }
  auto& counts = static_cast<GroupCounts*>(run->upkeep.get())->records;
  bool ok = true;
  const int32_t from = old ? groups.find(old) : -1;
  if (old && from < 0) return Err();  // a record of a group the rows do not hold
  if (old && now && groups.same_group(old, now)) {
    QB_TRY(groups.refold(from, old, now, &ok));
    if (!ok) return Err();
    QB_TRY(groups.place_row(from));
    *kept = true;
    return Err();
  }
  if (old) {
    if (--counts[static_cast<size_t>(from)] <= 0) {
      groups.drop_row(from);
    } else {
      QB_TRY(groups.fold(from, old, -1, &ok));
      if (!ok) return Err();
      QB_TRY(groups.place_row(from));
    }
  }
  if (now) {
    int32_t to = groups.find(now);
    if (to < 0) {
      QB_TRY(groups.make(now, &to));
      counts.resize(rows->tables[shape.groups]->records.size(), 0);
    }
    ++counts[static_cast<size_t>(to)];
    QB_TRY(groups.fold(to, now, 1, &ok));
    if (!ok) return Err();
    QB_TRY(groups.place_row(to));
  }
  *kept = true;
  return Err();
}

}  // namespace result_upkeep
