#include "recordsets/run_fill.h"

#include <climits>
#include <unordered_map>

#include "recordsets/query_runs.h"
#include "recordsets/result_builder.h"
#include "recordsets/stored_rows.h"
#include "sql/query_part.h"
#include "storage/record_cursor.h"
#include "storage/request_link.h"
#include "storage/tree_file.h"

namespace {

// The files the plan's tables are in, as they are now: reading changes no
// block, so a run filled from them now is current while these stay.
Err stamps_of(const QueryPart* p, std::vector<ResultRows::Stamp>* stamps, int depth = 0) {
  if (!p || depth > 10000) return Err();
  if (part_reads_item(p)) {
    TableDesc* table = nullptr;
    QB_TRY(result_build::table_read_by(p, &table));
    if (!table) return Err();
    RecordCursor* c = nullptr;
    QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, kCursorKindTable, &c));
    if (TreeFile* f = cursor_database_file(c)) {
      bool known = false;
      for (const auto& stamp : *stamps) known = known || stamp.file == f;
      if (!known) stamps->push_back({f, f->serial, f->block_changes});
    }
    return cursor_close(c, Err());
  }
  QB_TRY(stamps_of(p->left, stamps, depth + 1));
  return stamps_of(p->right, stamps, depth + 1);
}

Err fill(QueryPart* root, RowSource& steps, bool editable, QueryRun* run) {
  QB_TRY(stamps_of(root->left, &run->stamps));
  // Few rows are copied into memory: a file for every small result would
  // cost more than it saves.
  QB_TRY(steps.reach(kStoredRowsFrom - 1));
  if (steps.row_count() >= kStoredRowsFrom) QB_TRY(stored_rows_fill(steps, editable, &run->stored));
  if (!run->stored) {
    // Few rows, or a file that could not be written: the rows found are
    // copied, and any after them read on.
    auto rows = std::make_shared<ResultRows>();
    QB_TRY(result_rows_copy(steps, rows.get()));
    rows->stamps = run->stamps;
    run->rows = std::move(rows);
  }
  QB_TRY(request_escape_poll(100));
  return request_escape_poll(101);
}

}  // namespace

Err result_rows_copy(RowSource& source, ResultRows* out) {
  out->view = source.view();
  const size_t tables = source.table_count();
  for (size_t t = 0; t < tables; ++t) {
    auto read = std::make_unique<ReadTable>();
    static_cast<ReadTableDesc&>(*read) = source.table(t);
    out->tables.push_back(std::move(read));
  }
  size_t column = 0;
  for (TableDesc* node = out->view; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next, ++column) out->columns.push_back(source.column(column));
  // Per table: the record numbers of the source already copied, and where.
  std::vector<std::unordered_map<int32_t, int32_t>> copied(tables);
  for (int32_t r = 0; r < INT32_MAX; ++r) {
    QB_TRY(source.reach(r));
    if (r >= source.row_count()) break;
    QB_TRY(source.read_row(r));
    std::vector<int32_t> row(tables, -1);
    for (size_t t = 0; t < tables; ++t) {
      const int32_t record = source.record_of(r, t);
      if (record < 0) continue;
      const auto [at, added] = copied[t].try_emplace(record, 0);
      if (added) {
        ReadTable& read = *out->tables[t];
        auto values = std::make_unique<TypedValue[]>(read.types.size());
        Err e;
        for (size_t i = 0; !e && i < read.types.size(); ++i) {
          // A value the source cannot give (a record gone under it) is null.
          const TypedValue* v = source.record_value(t, record, i);
          if (v)
            e = value_copy(read.types[i], &values[i], v);
          else
            value_set_null(read.types[i], &values[i]);
        }
        if (e) {
          for (size_t i = 0; i < read.types.size(); ++i) value_release(read.types[i], &values[i], Err()).ignore();
          copied[t].erase(at);
          return e;
        }
        at->second = static_cast<int32_t>(read.records.size());
        read.records.push_back(std::move(values));
      }
      row[t] = at->second;
    }
    out->rows.push_back(std::move(row));
  }
  return Err();
}

Err query_run_fill_from_steps(QueryPart* root, RowSource& steps, bool editable, QueryRun* run) {
  const Err e = fill(root, steps, editable, run);
  if (!e) return Err();
  // A run that stops part way keeps why, and holds no rows.
  run->stored.reset();
  run->rows.reset();
  run->failure = e;
  return e;
}
