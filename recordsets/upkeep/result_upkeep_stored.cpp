// Rows kept in a file followed in place: the rows a written record reached
// are found by their place in the order (a binary search reading a few
// rows of the file) and go, and the rows it reaches now come in at their
// places, each one entry of the file.  No copy of the rows is held, so a
// write costs a few row reads and entry writes however many rows there
// are.  The order must tell every row from every other: plain and linked
// queries, whose order ends with each table's key.
#include <memory>
#include <vector>

#include "recordsets/upkeep/result_upkeep_shape.h"
#include "recordsets/results/stored_rows.h"

namespace result_upkeep {
namespace {

using Row = std::vector<int32_t>;

// How a row worked out here compares with the stored row at `at` in the
// shape's order (below 0: it comes first).
Err compare_with_stored(const Shape& shape, const ResultRows& rows, const Row& row, RowSource& stored, int32_t at,
                        int* out) {
  QB_TRY(stored.read_row(at));
  *out = 0;
  for (const result_build::SortKey& k : shape.order) {
    const auto t = static_cast<size_t>(k.table);
    const int32_t mine = row[t];
    const TypedValue* a =
        mine < 0 ? nullptr : &rows.tables[t]->records[static_cast<size_t>(mine)][static_cast<size_t>(k.field)];
    const int32_t theirs = stored.record_of(at, t);
    const TypedValue* b = theirs < 0 ? nullptr : stored.record_value(t, theirs, static_cast<size_t>(k.field));
    if ((*out = result_build::order_compare(k, a, b)) != 0) return Err();
  }
  return Err();
}

// The first place whose stored row does not sort before the row, and
// whether that row is the row's equal.
Err place_of(const Shape& shape, const ResultRows& rows, const Row& row, RowSource& stored, int32_t* at, bool* equal) {
  int32_t low = 0, high = stored.row_count();
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    int c = 0;
    QB_TRY(compare_with_stored(shape, rows, row, stored, mid, &c));
    if (c > 0) low = mid + 1;
    else high = mid;
  }
  *at = low;
  *equal = false;
  if (low < stored.row_count()) {
    int c = 0;
    QB_TRY(compare_with_stored(shape, rows, row, stored, low, &c));
    *equal = c == 0;
  }
  return Err();
}

}  // namespace

bool follows_in_place(const Shape& shape) {
  return shape.kind != ShapeKind::kGrouped && !shape.distinct && !shape.outer && !shape.outer_chain;
}

Err follow_stored(const Shape& shape, ResultRows* rows, const std::shared_ptr<const StoredRows>& stored,
                  const Change& change, bool* kept) {
  *kept = false;
  auto& writable = const_cast<StoredRows&>(*stored);
  // The records read for this write go with it: no row keeps them.
  std::vector<size_t> marks;
  for (const auto& t : rows->tables) marks.push_back(t->records.size());
  const auto forget = [&] {
    for (size_t t = 0; t < rows->tables.size(); ++t) forget_records(rows->tables[t].get(), marks[t]);
    rows->rows.clear();
  };
  std::vector<Row> old_rows, new_rows;
  Err e;
  // The rows the old record reached (its partners as they were: only its
  // own table changed, and a table read twice had them worked out before).
  e = old_rows_of(shape, rows, change, &old_rows);
  if (!e) e = new_rows_of(shape, rows, change, &new_rows);
  for (Row& r : old_rows)
    if (!e) e = compute_row(shape, rows, &r);
  for (Row& r : new_rows)
    if (!e) e = compute_row(shape, rows, &r);
  bool ok = true;
  for (size_t k = 0; !e && ok && k < old_rows.size(); ++k) {
    const std::unique_ptr<RowSource> source = row_source_stored(stored);
    int32_t at = 0;
    bool equal = false;
    e = place_of(shape, *rows, old_rows[k], *source, &at, &equal);
    // A row the stored rows do not hold: they are not what the query gave.
    if (!e && !equal) ok = false;
    if (!e && ok) e = stored_rows_erase(writable, at);
  }
  for (size_t k = 0; !e && ok && k < new_rows.size(); ++k) {
    int32_t at = 0;
    bool equal = false;
    {
      const std::unique_ptr<RowSource> source = row_source_stored(stored);
      e = place_of(shape, *rows, new_rows[k], *source, &at, &equal);
    }
    // After every row it does not sort before, as a fill places it.
    if (!e && equal) ok = false;
    if (e || !ok) break;
    rows->rows.assign(1, new_rows[k]);
    const std::unique_ptr<RowSource> one =
        row_source_in_memory(std::shared_ptr<const ResultRows>(std::shared_ptr<void>(), rows));
    bool placed = false;
    e = stored_rows_insert(writable, *one, 0, at, &placed);
    if (!e && !placed) ok = false;
  }
  forget();
  QB_TRY(e);
  *kept = ok;
  return Err();
}

}  // namespace result_upkeep
