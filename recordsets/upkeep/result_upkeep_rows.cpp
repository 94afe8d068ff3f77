// Plain and linked upkeep of stored results: the rows a written record
// reached go, and the rows it reaches now are found link by link.  Over an
// outer join a kept side's record left without partners shows alone, and
// such a row goes when a partner comes.  DISTINCT rows are worked out
// anew, for the values the write touched, from every row the query gives
// before equal rows are dropped.
#include <algorithm>
#include <memory>
#include <vector>

#include "recordsets/relations/relation_values.h"
#include "recordsets/upkeep/result_upkeep_shape.h"
#include "storage/records/field_values.h"
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/store_cursor.h"

namespace result_upkeep {

bool same_key(const ReadTable& read, const std::vector<size_t>& key, const TypedValue* a, const TypedValue* b) {
  for (size_t i : key) {
    result_build::SortKey k;
    k.type = read.types[i];
    k.collation = field_territory(read.fields[i]);
    if (result_build::order_compare(k, &a[i], &b[i]) != 0) return false;
  }
  return true;
}

const TypedValue* leaf_value(const Shape& shape, const ResultRows& rows, const std::vector<int32_t>& row,
                             size_t leaf, size_t field) {
  const size_t t = shape.leaves[leaf].table;
  const int32_t record = row[t];
  return record < 0 ? nullptr : &rows.tables[t]->records[static_cast<size_t>(record)][field];
}

void forget_records(ReadTable* read, size_t count) {
  while (read->records.size() > count) {
    for (size_t i = 0; i < read->types.size(); ++i)
      value_release(read->types[i], &read->records.back()[i], Err()).ignore();
    read->records.pop_back();
  }
}

// Puts a copy of the record's values into the table of the rows.
Err keep_copy(ReadTable* read, const OwnedRecord& record, int32_t* index) {
  auto values = std::make_unique<TypedValue[]>(read->types.size());
  for (size_t i = 0; i < read->types.size(); ++i) value_init_text(&values[i]);
  Err e;
  for (size_t i = 0; !e && i < read->types.size(); ++i) e = value_copy(read->types[i], &values[i], &record.v[i]);
  if (e) {
    for (size_t i = 0; i < read->types.size(); ++i) value_release(read->types[i], &values[i], Err()).ignore();
    return e;
  }
  read->records.push_back(std::move(values));
  *index = static_cast<int32_t>(read->records.size() - 1);
  return Err();
}

namespace {

using rel_upkeep::MatchWalk;
using rel_upkeep::Values;

// The rows a record of one leaf reaches, as combinations of the related
// records of the other leaves.  The links are numbered from the written
// leaf outwards: each next leaf is the first one a link joins to the
// leaves numbered so far, and its records are those that hold the values
// of every link to them.  Each call steps like an odometer: the highest
// leaf steps to its next related record; when it has none, the one below
// steps instead and every higher one starts again from its first.
class Affected {
 public:
  Affected(const Shape& shape, ResultRows* rows, size_t leaf, int32_t record)
      : shape_(shape), rows_(rows), records_(shape.leaves.size(), -1) {
    records_[leaf] = record;
    std::vector<char> fixed(shape.leaves.size(), 0);
    fixed[leaf] = 1;
    for (bool more = true; more;) {
      more = false;
      for (const Link& l : shape.links) {
        if (fixed[l.a] == fixed[l.b]) continue;
        const size_t next = fixed[l.a] ? l.b : l.a;
        auto level = std::make_unique<Level>();
        level->leaf = next;
        const ReadTable& read = *rows->tables[shape.leaves[next].table];
        // Every link from the leaves numbered so far.
        for (const Link& m : shape.links) {
          if (m.a == next && fixed[m.b]) {
            level->fields.push_back(read.fields[m.af]);
            level->from.emplace_back(m.b, m.bf);
          } else if (m.b == next && fixed[m.a]) {
            level->fields.push_back(read.fields[m.bf]);
            level->from.emplace_back(m.a, m.af);
          }
        }
        fixed[next] = 1;
        levels_.push_back(std::move(level));
        more = true;
        break;
      }
    }
  }
  Affected(const Affected&) = delete;
  Affected& operator=(const Affected&) = delete;
  ~Affected() { close(Err()).ignore(); }

  // The next row; false in *found when there are no more.
  Err next(bool* found, std::vector<int32_t>* row) {
    *found = false;
    if (done_) return Err();
    size_t l = 0;
    bool fresh = true;
    if (started_) {
      if (levels_.empty()) {
        done_ = true;
        return Err();
      }
      l = levels_.size() - 1;
      fresh = false;
    }
    started_ = true;
    while (!levels_.empty()) {
      bool there = false;
      QB_TRY(fresh ? start(l, &there) : step(l, &there));
      if (there && l + 1 == levels_.size()) break;
      if (there) {
        ++l;
        fresh = true;
        continue;
      }
      if (l == 0) {
        done_ = true;
        return Err();
      }
      --l;
      fresh = false;
    }
    row->assign(rows_->tables.size(), -1);
    for (size_t k = 0; k < shape_.leaves.size(); ++k) (*row)[shape_.leaves[k].table] = records_[k];
    *found = true;
    return Err();
  }

  Err close(Err pending) {
    for (auto& level : levels_) {
      level->walk.reset();
      if (level->cursor) pending = cursor_close(level->cursor, pending);
      level->cursor = nullptr;
    }
    return pending;
  }

 private:
  struct Level {
    size_t leaf = 0;
    std::vector<FieldDesc*> fields;                // the leaf's fields the links reach
    std::vector<std::pair<size_t, size_t>> from;  // the leaf and field each value comes from
    RecordCursor* cursor = nullptr;
    std::unique_ptr<Values> want;
    std::unique_ptr<MatchWalk> walk;
  };

  // The leaf's first related record for the records below it.
  Err start(size_t l, bool* there) {
    Level& level = *levels_[l];
    level.walk.reset();
    if (!level.cursor)
      QB_TRY(cursor_open_on_table(rows_->tables[shape_.leaves[level.leaf].table]->table, nullptr, kLockNone,
                                  kCursorKindTable, &level.cursor));
    auto want = std::make_unique<Values>();
    want->v = std::make_unique<TypedValue[]>(level.from.size());
    for (size_t i = 0; i < level.from.size(); ++i) value_init_text(&want->v[i]);
    for (size_t i = 0; i < level.from.size(); ++i) {
      const auto [leaf, field] = level.from[i];
      const ReadTable& read = *rows_->tables[shape_.leaves[leaf].table];
      const TypedValue* value = &read.records[static_cast<size_t>(records_[leaf])][field];
      want->types.push_back(read.types[field]);
      QB_TRY(value_copy(read.types[field], &want->v[i], value));
    }
    level.want = std::move(want);
    // A null value relates to nothing.
    for (size_t i = 0; i < level.want->types.size(); ++i)
      if (value_is_null(level.want->types[i], level.want->v[i])) {
        *there = false;
        return Err();
      }
    level.walk = std::make_unique<MatchWalk>(level.cursor, level.fields, *level.want);
    return step(l, there);
  }

  // Its next related record that passes its conditions, copied into its
  // table of the rows.
  Err step(size_t l, bool* there) {
    Level& level = *levels_[l];
    const Leaf& leaf = shape_.leaves[level.leaf];
    ReadTable& read = *rows_->tables[leaf.table];
    for (;;) {
      QB_TRY(level.walk->next(there));
      if (!*there) return Err();
      RecordBuffer* b = cursor_record_buffer(level.cursor);
      bool pass = false;
      QB_TRY(conditions_pass(leaf, b, 0, &pass));
      if (!pass) continue;
      OwnedRecord record;
      QB_TRY(record.read(read, b, 0));
      read.records.push_back(record.take());
      records_[level.leaf] = static_cast<int32_t>(read.records.size() - 1);
      return Err();
    }
  }

  const Shape& shape_;
  ResultRows* rows_;
  std::vector<int32_t> records_;  // per leaf, its record of the row being made
  std::vector<std::unique_ptr<Level>> levels_;
  bool started_ = false;
  bool done_ = false;
};

}  // namespace

Err rows_reached(const Shape& shape, ResultRows* rows, size_t leaf, int32_t record,
                 std::vector<std::vector<int32_t>>* out) {
  Affected affected(shape, rows, leaf, record);
  Err e;
  for (;;) {
    bool found = false;
    std::vector<int32_t> row;
    if ((e = affected.next(&found, &row)) || !found) break;
    out->push_back(std::move(row));
  }
  return affected.close(e);
}

Err every_source_row(const Shape& shape, ResultRows* rows, std::vector<std::vector<int32_t>>* out) {
  const Leaf& leaf = shape.leaves[0];
  ReadTable& read = *rows->tables[leaf.table];
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(read.table, nullptr, kLockNone, kCursorKindTable, &c));
  Err e;
  for (int32_t request = kMoveFirst; !e; request = kMoveNext) {
    int32_t position = request;
    if ((e = cursor_locate(c, &position, nullptr, nullptr)) || position < 0) break;
    RecordBuffer* b = cursor_record_buffer(c);
    bool pass = false;
    if ((e = conditions_pass(leaf, b, 0, &pass)) || !pass) continue;
    OwnedRecord record;
    if ((e = record.read(read, b, 0))) break;
    read.records.push_back(record.take());
    e = rows_reached(shape, rows, 0, static_cast<int32_t>(read.records.size() - 1), out);
  }
  return cursor_close(c, e);
}

Err rows_reached_by_record(const Shape& shape, ResultRows* rows, const std::vector<size_t>& leaves, RecordBuffer* b,
                           int which, std::vector<std::vector<int32_t>>* out, int32_t* first_record) {
  if (first_record) *first_record = -1;
  for (size_t n = 0; n < leaves.size(); ++n) {
    const Leaf& leaf = shape.leaves[leaves[n]];
    ReadTable& read = *rows->tables[leaf.table];
    bool pass = false;
    QB_TRY(conditions_pass(leaf, b, which, &pass));
    if (!pass) continue;
    OwnedRecord record;
    QB_TRY(record.read(read, b, which));
    read.records.push_back(record.take());
    const auto index = static_cast<int32_t>(read.records.size() - 1);
    if (first_record && n == 0) *first_record = index;
    std::vector<std::vector<int32_t>> reached;
    QB_TRY(rows_reached(shape, rows, leaves[n], index, &reached));
    for (auto& row : reached) {
      // Reached through an earlier leaf too: given there.
      bool given = false;
      for (size_t m = 0; m < n && !given; ++m) {
        const Leaf& earlier = shape.leaves[leaves[m]];
        const ReadTable& other = *rows->tables[earlier.table];
        const int32_t at = row[earlier.table];
        given = at >= 0 && same_key(other, earlier.key, other.records[static_cast<size_t>(at)].get(),
                                    read.records[static_cast<size_t>(index)].get());
      }
      if (!given) out->push_back(std::move(row));
    }
  }
  return Err();
}

Err old_rows_of(const Shape& shape, ResultRows* rows, const Change& change, std::vector<std::vector<int32_t>>* out) {
  if (change.old_rows) {
    for (const OldRow& owned : *change.old_rows) {
      std::vector<int32_t> row(rows->tables.size(), -1);
      for (const auto& [t, record] : owned.records) QB_TRY(keep_copy(rows->tables[t].get(), record, &row[t]));
      out->push_back(std::move(row));
    }
    return Err();
  }
  if (!change.old || !change.old_passes) return Err();
  int32_t record = -1;
  QB_TRY(keep_copy(rows->tables[shape.leaves[change.leaf].table].get(), *change.old, &record));
  return rows_reached(shape, rows, change.leaf, record, out);
}

Err new_rows_of(const Shape& shape, ResultRows* rows, const Change& change, std::vector<std::vector<int32_t>>* out,
                int32_t* first_record) {
  if (first_record) *first_record = -1;
  if (!change.writer) return Err();
  std::vector<size_t> leaves{change.leaf};
  leaves.insert(leaves.end(), change.also.begin(), change.also.end());
  return rows_reached_by_record(shape, rows, leaves, change.writer, 0, out, first_record);
}

Err own_rows(const Shape& shape, const ResultRows& rows, const std::vector<std::vector<int32_t>>& from,
             std::vector<OldRow>* out) {
  for (const auto& row : from) {
    OldRow owned;
    for (const Leaf& leaf : shape.leaves) {
      const ReadTable& read = *rows.tables[leaf.table];
      const int32_t at = row[leaf.table];
      if (at < 0) continue;
      OwnedRecord record;
      record.types = read.types;
      record.v = std::make_unique<TypedValue[]>(read.types.size());
      for (size_t i = 0; i < read.types.size(); ++i) value_init_text(&record.v[i]);
      for (size_t i = 0; i < read.types.size(); ++i)
        QB_TRY(value_copy(read.types[i], &record.v[i], &read.records[static_cast<size_t>(at)][i]));
      owned.records.emplace_back(leaf.table, std::move(record));
    }
    out->push_back(std::move(owned));
  }
  return Err();
}

namespace {

// The leaf joined to `k` by the outer join, and whether each side keeps
// records without partners.
struct OuterSides {
  size_t other = 0;
  bool keeps_written = false, keeps_other = false;
};
OuterSides outer_sides(const Shape& shape, size_t k) {
  OuterSides sides;
  sides.other = 1 - k;
  const bool keeps_left = shape.outer == kJoinLeft || shape.outer == kJoinOuter;
  const bool keeps_right = shape.outer == kJoinRight || shape.outer == kJoinOuter;
  sides.keeps_written = k == 0 ? keeps_left : keeps_right;
  sides.keeps_other = k == 0 ? keeps_right : keeps_left;
  return sides;
}

// Whether two rows show equal values in every column (as DISTINCT
// compares them).
bool same_shown_columns(const ResultRows& rows, const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  for (const auto& column : rows.columns) {
    // Named copies: a lambda may not capture a structured binding.
    const auto t = column.first;
    const auto i = column.second;
    const ReadTable& read = *rows.tables[static_cast<size_t>(t)];
    result_build::SortKey k;
    k.type = read.types[static_cast<size_t>(i)];
    k.collation = field_territory(read.fields[static_cast<size_t>(i)]);
    const auto value = [&](const std::vector<int32_t>& r) -> const TypedValue* {
      const int32_t record = r[static_cast<size_t>(t)];
      return record < 0 ? nullptr : &read.records[static_cast<size_t>(record)][i];
    };
    if (result_build::order_compare(k, value(a), value(b)) != 0) return false;
  }
  return true;
}

// Whether row a comes before row b in the order the rows come in before
// they are sorted.
bool source_before(const Shape& shape, const ResultRows& rows, const std::vector<int32_t>& a,
                   const std::vector<int32_t>& b) {
  for (size_t n = shape.source_from; n < shape.order.size(); ++n) {
    const result_build::SortKey& k = shape.order[n];
    const ReadTable& read = *rows.tables[static_cast<size_t>(k.table)];
    const auto value = [&](const std::vector<int32_t>& r) -> const TypedValue* {
      const int32_t record = r[static_cast<size_t>(k.table)];
      return record < 0 ? nullptr : &read.records[static_cast<size_t>(record)][k.field];
    };
    if (const int c = result_build::order_compare(k, value(a), value(b))) return c < 0;
  }
  return false;
}

// The shown row of the values of `like`: the first of the rows that give
// them, or none.
void refresh_distinct(const Shape& shape, ResultRows* rows, const RunState& state, const std::vector<int32_t>& like) {
  auto& shown = rows->rows;
  shown.erase(std::remove_if(shown.begin(), shown.end(),
                             [&](const std::vector<int32_t>& r) { return same_shown_columns(*rows, r, like); }),
              shown.end());
  const std::vector<int32_t>* first = nullptr;
  for (const auto& r : state.shadow)
    if (same_shown_columns(*rows, r, like) && (!first || source_before(shape, *rows, r, *first))) first = &r;
  if (first) insert_row(shape, rows, *first);
}

// Drops the rows marked, the others kept in their order.
void erase_marked_rows(std::vector<std::vector<int32_t>>* source, const std::vector<char>& gone) {
  size_t to = 0;
  for (size_t r = 0; r < source->size(); ++r) {
    if (gone[r]) continue;
    if (to != r) (*source)[to] = std::move((*source)[r]);
    ++to;
  }
  source->resize(to);
}

// Rows of the source whose record of the leaf has the key of `record`
// (and, with `alone`, no record of any other leaf).
template <typename Each>
void each_row_of(const Shape& shape, const ResultRows& rows, const std::vector<std::vector<int32_t>>& source, size_t leaf,
                 const TypedValue* record, bool alone, Each each) {
  const Leaf& l = shape.leaves[leaf];
  const ReadTable& read = *rows.tables[l.table];
  for (size_t r = 0; r < source.size(); ++r) {
    const int32_t at = source[r][l.table];
    if (at < 0 || !same_key(read, l.key, read.records[static_cast<size_t>(at)].get(), record)) continue;
    if (alone) {
      bool others = false;
      for (size_t k = 0; k < shape.leaves.size(); ++k)
        if (k != leaf && source[r][shape.leaves[k].table] >= 0) others = true;
      if (others) continue;
    }
    if (!each(r)) return;
  }
}

}  // namespace

Err follow_rows(const Shape& shape, ResultRows* rows, RunState* state, const Change& change, bool* kept) {
  *kept = false;
  const Leaf& leaf = shape.leaves[change.leaf];
  // DISTINCT: every row before equal ones are dropped, as the tables are
  // after the write; the rows the write touched are worked out from it.
  bool fresh = false;
  if (shape.distinct && !state->shadowed) {
    std::vector<std::vector<int32_t>> all;
    QB_TRY(every_source_row(shape, rows, &all));
    for (auto& row : all) QB_TRY(compute_row(shape, rows, &row));
    state->shadow = std::move(all);
    state->shadowed = fresh = true;
  }
  std::vector<std::vector<int32_t>>& source = shape.distinct ? state->shadow : rows->rows;
  std::vector<std::vector<int32_t>> touched;
  const auto add = [&](std::vector<int32_t> row) {
    if (shape.distinct) source.push_back(std::move(row));
    else insert_row(shape, rows, std::move(row));
  };
  const OuterSides sides = shape.outer ? outer_sides(shape, change.leaf) : OuterSides();
  const size_t other = sides.other;
  const Leaf* other_leaf = shape.outer ? &shape.leaves[other] : nullptr;
  // The rows the old record reached go (its record stays, read by none).
  if (change.old && fresh) {
    // Already gone from the rows read: the values it gave are touched.
    QB_TRY(old_rows_of(shape, rows, change, &touched));
    for (auto& row : touched) QB_TRY(compute_row(shape, rows, &row));
  }
  if (change.old && !fresh) {
    std::vector<std::vector<int32_t>> removed;
    std::vector<char> gone(source.size(), 0);
    std::vector<size_t> leaves{change.leaf};
    leaves.insert(leaves.end(), change.also.begin(), change.also.end());
    for (const size_t k : leaves)
      each_row_of(shape, *rows, source, k, change.old->v.get(), false, [&](size_t r) {
        if (!gone[r]) removed.push_back(source[r]);
        gone[r] = 1;
        return true;
      });
    erase_marked_rows(&source, gone);
    // A kept side's partner left without partners shows alone.
    if (shape.outer && sides.keeps_other)
      for (const auto& row : removed) {
        const int32_t partner = row[other_leaf->table];
        if (partner < 0) continue;
        const ReadTable& read_other = *rows->tables[other_leaf->table];
        bool partnered = false;
        each_row_of(shape, *rows, source, other, read_other.records[static_cast<size_t>(partner)].get(), false,
                    [&](size_t) {
                      partnered = true;
                      return false;
                    });
        if (partnered) continue;
        std::vector<int32_t> alone(rows->tables.size(), -1);
        alone[other_leaf->table] = partner;
        QB_TRY(compute_row(shape, rows, &alone));
        add(std::move(alone));
      }
    if (shape.distinct) touched = std::move(removed);
  }
  // The rows the new record reaches come in.
  if (change.writer) {
    int32_t record = -1;
    std::vector<std::vector<int32_t>> reached;
    QB_TRY(new_rows_of(shape, rows, change, &reached, &record));
    if (record >= 0 || !reached.empty()) {
      if (shape.outer && reached.empty() && sides.keeps_written) {
        std::vector<int32_t> alone(rows->tables.size(), -1);
        alone[leaf.table] = record;
        reached.push_back(std::move(alone));
      }
      for (auto& row : reached) {
        QB_TRY(compute_row(shape, rows, &row));
        // A kept side's record that showed alone has a partner now.
        const int32_t partner = shape.outer && sides.keeps_other ? row[other_leaf->table] : -1;
        if (partner >= 0) {
          const ReadTable& read_other = *rows->tables[other_leaf->table];
          std::vector<char> gone(source.size(), 0);
          bool any = false;
          each_row_of(shape, *rows, source, other, read_other.records[static_cast<size_t>(partner)].get(), true,
                      [&](size_t r) {
                        gone[r] = 1;
                        any = true;
                        return true;
                      });
          if (any) {
            erase_marked_rows(&source, gone);
          }
        }
        if (shape.distinct) touched.push_back(row);
        if (!fresh) add(std::move(row));
      }
    }
  }
  if (shape.distinct)
    for (const auto& like : touched) refresh_distinct(shape, rows, *state, like);
  *kept = true;
  return Err();
}

}  // namespace result_upkeep
