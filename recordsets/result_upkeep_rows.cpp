// Plain and linked upkeep of stored results: the rows a written record
// reached go, and the rows it reaches now are found link by link.
#include <algorithm>
#include <memory>
#include <vector>

#include "recordsets/relation_values.h"
#include "recordsets/result_upkeep_shape.h"
#include "storage/record_cursor.h"

namespace result_upkeep {
namespace {

using rel_upkeep::MatchWalk;
using rel_upkeep::Values;

// Whether a record of the leaf's table has the key of `old`.
bool same_key(const ReadTable& read, const std::vector<size_t>& key, const TypedValue* record,
              const OwnedRecord& old) {
  for (size_t i : key) {
    result_build::SortKey k;
    k.type = read.types[i];
    k.collation = field_territory(read.fields[i]);
    if (result_build::order_compare(k, &record[i], &old.v[i]) != 0) return false;
  }
  return true;
}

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

Err follow_rows(const Shape& shape, ResultRows* rows, const Change& change, bool* kept) {
  *kept = false;
  const Leaf& leaf = shape.leaves[change.leaf];
  ReadTable& read = *rows->tables[leaf.table];
  // The rows the old record reached go (its record stays, read by none).
  if (change.old) {
    auto& all = rows->rows;
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const std::vector<int32_t>& r) {
                               const int32_t record = r[leaf.table];
                               return record >= 0 &&
                                      same_key(read, leaf.key, read.records[static_cast<size_t>(record)].get(),
                                               *change.old);
                             }),
              all.end());
  }
  // The rows the new record reaches come in.
  if (change.writer) {
    bool pass = false;
    QB_TRY(conditions_pass(leaf, change.writer, 0, &pass));
    if (pass) {
      OwnedRecord added;
      QB_TRY(added.read(read, change.writer, 0));
      read.records.push_back(added.take());
      Affected affected(shape, rows, change.leaf, static_cast<int32_t>(read.records.size() - 1));
      Err e;
      for (;;) {
        bool found = false;
        std::vector<int32_t> row;
        if ((e = affected.next(&found, &row)) || !found) break;
        if ((e = compute_row(shape, rows, &row))) break;
        insert_row(shape, rows, std::move(row));
      }
      QB_TRY(affected.close(e));
    }
  }
  *kept = true;
  return Err();
}

}  // namespace result_upkeep
