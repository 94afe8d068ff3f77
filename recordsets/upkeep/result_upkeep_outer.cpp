// Upkeep over several outer joins.  Every row holds a record of the first
// table, and the rows of one such record depend on it and its related
// records alone: table by table, the records linked to the one before
// (or none, for a table an outer join brings in: the row then shows it
// empty, and every table linked through it empty too; an inner join
// drops the row instead).  A write touches the rows of the first table's
// records that reached the old record (read from the rows) and of those
// the new record reaches (walking its links back to the first table):
// their rows go and are worked out anew from the tables as they now are.
#include <memory>
#include <vector>

#include "recordsets/relations/relation_values.h"
#include "recordsets/upkeep/result_upkeep_shape.h"
#include "storage/cursors/record_cursor.h"

namespace result_upkeep {
namespace {

using Row = std::vector<int32_t>;
using rel_upkeep::MatchWalk;
using rel_upkeep::Values;

// The records of leaf `k` that hold, in their link fields, the values of
// record `record` of leaf `from` (the two linked), passing leaf k's
// conditions: each copied into k's table of the rows.
Err related_records(const Shape& shape, ResultRows* rows, size_t k, size_t from, int32_t record,
                    std::vector<int32_t>* out) {
  ReadTable& read = *rows->tables[shape.leaves[k].table];
  const ReadTable& other = *rows->tables[shape.leaves[from].table];
  std::vector<FieldDesc*> fields;
  Values want;
  std::vector<const TypedValue*> values;
  for (const Link& l : shape.links) {
    if (l.a == k && l.b == from) {
      fields.push_back(read.fields[l.af]);
      values.push_back(&other.records[static_cast<size_t>(record)][l.bf]);
      want.types.push_back(other.types[l.bf]);
    } else if (l.b == k && l.a == from) {
      fields.push_back(read.fields[l.bf]);
      values.push_back(&other.records[static_cast<size_t>(record)][l.af]);
      want.types.push_back(other.types[l.af]);
    }
  }
  want.v = std::make_unique<TypedValue[]>(values.size());
  for (size_t i = 0; i < values.size(); ++i) value_init_text(&want.v[i]);
  for (size_t i = 0; i < values.size(); ++i) {
    // A null value relates to nothing.
    if (value_is_null(want.types[i], *values[i])) return Err();
    QB_TRY(value_copy(want.types[i], &want.v[i], values[i]));
  }
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(read.table, nullptr, kLockNone, kCursorKindTable, &c));
  MatchWalk walk(c, fields, want);
  Err e;
  for (;;) {
    bool found = false;
    if ((e = walk.next(&found)) || !found) break;
    RecordBuffer* b = cursor_record_buffer(c);
    bool pass = false;
    if ((e = conditions_pass(shape.leaves[k], b, 0, &pass))) break;
    if (!pass) continue;
    OwnedRecord copy;
    if ((e = copy.read(read, b, 0))) break;
    read.records.push_back(copy.take());
    out->push_back(static_cast<int32_t>(read.records.size() - 1));
  }
  return cursor_close(c, e);
}

// The rows of record `anchor` of the first table.
Err anchor_rows(const Shape& shape, ResultRows* rows, int32_t anchor, std::vector<Row>* out) {
  std::vector<Row> partial(1, Row(rows->tables.size(), -1));
  partial[0][shape.leaves[0].table] = anchor;
  for (size_t k = 1; k < shape.leaves.size(); ++k) {
    const auto parent = static_cast<size_t>(shape.parent[k]);
    std::vector<Row> next;
    for (Row& row : partial) {
      std::vector<int32_t> related;
      const int32_t from = row[shape.leaves[parent].table];
      if (from >= 0) QB_TRY(related_records(shape, rows, k, parent, from, &related));
      if (related.empty()) {
        if (shape.outer_leaf[k]) next.push_back(std::move(row));
        continue;
      }
      for (const int32_t r : related) {
        Row with = row;
        with[shape.leaves[k].table] = r;
        next.push_back(std::move(with));
      }
    }
    partial = std::move(next);
  }
  for (Row& row : partial) out->push_back(std::move(row));
  return Err();
}

// The first table's records whose rows record `record` of leaf k may be
// in: its links walked back, table by table.
Err anchors_of(const Shape& shape, ResultRows* rows, size_t k, int32_t record, std::vector<int32_t>* anchors) {
  if (k == 0) {
    anchors->push_back(record);
    return Err();
  }
  const auto parent = static_cast<size_t>(shape.parent[k]);
  std::vector<int32_t> up;
  QB_TRY(related_records(shape, rows, parent, k, record, &up));
  for (const int32_t r : up) QB_TRY(anchors_of(shape, rows, parent, r, anchors));
  return Err();
}

}  // namespace

Err follow_outer_chain(const Shape& shape, ResultRows* rows, const Change& change, bool* kept) {
  *kept = false;
  // A table read twice among them is filled anew.
  if (!change.also.empty()) return Err();
  const Leaf& first = shape.leaves[0];
  ReadTable& anchors_read = *rows->tables[first.table];
  const Leaf& written = shape.leaves[change.leaf];
  ReadTable& read = *rows->tables[written.table];
  // The first table's records whose rows go (by their keys), and those
  // whose rows come back.
  std::vector<const TypedValue*> gone_keys;
  std::vector<int32_t> anchors;
  const auto note_anchor = [&](int32_t a) {
    const TypedValue* key = anchors_read.records[static_cast<size_t>(a)].get();
    for (const int32_t known : anchors)
      if (same_key(anchors_read, first.key, anchors_read.records[static_cast<size_t>(known)].get(), key)) return;
    gone_keys.push_back(key);
    anchors.push_back(a);
  };
  if (change.old) {
    if (change.leaf == 0) {
      int32_t old = -1;
      QB_TRY(keep_copy(&read, *change.old, &old));
      gone_keys.push_back(read.records[static_cast<size_t>(old)].get());
    } else {
      for (const Row& row : rows->rows) {
        const int32_t at = row[written.table];
        if (at >= 0 && same_key(read, written.key, read.records[static_cast<size_t>(at)].get(), change.old->v.get()))
          note_anchor(row[first.table]);
      }
    }
  }
  if (change.writer) {
    bool pass = false;
    QB_TRY(conditions_pass(written, change.writer, 0, &pass));
    if (pass) {
      OwnedRecord added;
      QB_TRY(added.read(read, change.writer, 0));
      read.records.push_back(added.take());
      std::vector<int32_t> reached;
      QB_TRY(anchors_of(shape, rows, change.leaf, static_cast<int32_t>(read.records.size() - 1), &reached));
      for (const int32_t a : reached) note_anchor(a);
    }
  }
  // Their rows go, and come back as the tables now give them.
  auto& all = rows->rows;
  size_t to = 0;
  for (size_t r = 0; r < all.size(); ++r) {
    const int32_t a = all[r][first.table];
    bool goes = false;
    for (const TypedValue* key : gone_keys)
      goes = goes || (a >= 0 && same_key(anchors_read, first.key, anchors_read.records[static_cast<size_t>(a)].get(), key));
    if (goes) continue;
    if (to != r) all[to] = std::move(all[r]);
    ++to;
  }
  all.resize(to);
  for (const int32_t a : anchors) {
    std::vector<Row> made;
    QB_TRY(anchor_rows(shape, rows, a, &made));
    for (Row& row : made) {
      QB_TRY(compute_row(shape, rows, &row));
      insert_row(shape, rows, std::move(row));
    }
  }
  *kept = true;
  return Err();
}

}  // namespace result_upkeep
