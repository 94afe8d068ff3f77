#include "recordsets/upkeep/result_upkeep.h"

#include <memory>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "recordsets/results/query_runs.h"
#include "recordsets/results/result_builder.h"
#include "recordsets/results/result_stamps.h"
#include "recordsets/upkeep/result_upkeep_shape.h"
#include "recordsets/cursors/run_fill.h"
#include "recordsets/results/stored_rows.h"
#include "sql/compiler/query_part.h"
#include "storage/records/field_values.h"
#include "storage/cursors/record_cursor.h"
#include "storage/trees/tree.h"
#include "storage/trees/tree_file.h"

namespace {

using namespace result_upkeep;

thread_local ResultUpkeepCounts t_counts;

// A run the notice before a change or a delete found current, with what it
// needs of the old record.
struct Pending {
  DatabaseCatalogue* catalogue = nullptr;
  const RecordCursor* writer = nullptr;
  uint32_t table = 0;
  int kind = 0;  // the notice before: kHookBefore (a change) or kHookDelete
  std::weak_ptr<QueryRun> run;
  QueryPart* root = nullptr;
  bool reads = false;  // the run reads the written table
  OwnedRecord old;     // its values as the reading table holds them
  bool old_passes = false;
  // A table the query reads twice: the rows the old record reached, worked
  // out while the table still holds it.
  bool old_rows_known = false;
  std::vector<OldRow> old_rows;
};

// One write's pending runs: made by the notice before it, used by the
// notice right after it, and forgotten by any other write's.
thread_local std::vector<Pending> t_pending;

// Rows kept in a file that cannot follow writes in place follow them
// through a copy in memory up to this many rows; a run of more is dropped
// and filled anew.
constexpr int32_t kMirroredRowsMost = 100000;

// A run that may follow a write: complete, its rows read from the written
// file alone, and held in memory (cursors reading them keep theirs as they
// were: the run follows in a copy of its own), or in a file whose entries
// hold every field of each record and that no cursor reads.
bool followable(const QueryRun& run, const TreeFile* file) {
  if (!run.complete || !(run.flags & kAccessComplete) || run.filler) return false;
  if (run.rows) {
    if (run.kept || run.stored) return false;
  } else if (!run.stored || run.stored.use_count() != 1 || !stored_rows_is_complete(*run.stored) ||
             !stored_rows_keep_every_field(*run.stored) || run.readers != 0) {
    return false;
  }
  if (run.invalidated) return false;
  if (run.stamps.empty()) return false;
  for (const auto& stamp : run.stamps)
    if (stamp.file != file) return false;
  return true;
}

// Whether the run was current as the write began.
bool current_before_write(const QueryRun& run, const TreeFile* file) {
  for (const auto& stamp : run.stamps)
    if (stamp.file != file || stamp.serial != file->serial || stamp.block_changes != file->changes_before_record_write)
      return false;
  return true;
}

RunState* upkeep_state_of(QueryRun* run) {
  if (!run->upkeep) run->upkeep = std::make_shared<RunState>();
  return static_cast<RunState*>(run->upkeep.get());
}

// A copy of rows in memory, every record at its own number (what the
// upkeep keeps of them names records by number).
Err copy_rows(const ResultRows& from, ResultRows* to) {
  to->view = from.view;
  to->columns = from.columns;
  to->stamps = from.stamps;
  to->rows = from.rows;
  for (const auto& table : from.tables) {
    auto read = std::make_unique<ReadTable>();
    static_cast<ReadTableDesc&>(*read) = *table;
    read->records.reserve(table->records.size());
    ReadTable& into = *read;
    to->tables.push_back(std::move(read));
    for (const auto& record : table->records) {
      auto values = std::make_unique<TypedValue[]>(into.types.size());
      for (size_t i = 0; i < into.types.size(); ++i) value_init_text(&values[i]);
      Err e;
      for (size_t i = 0; !e && i < into.types.size(); ++i) e = value_copy(into.types[i], &values[i], &record[i]);
      if (e) {
        for (size_t i = 0; i < into.types.size(); ++i) value_release(into.types[i], &values[i], Err()).ignore();
        return e;
      }
      into.records.push_back(std::move(values));
    }
  }
  return Err();
}

// The run's rows in memory, its own to change: cursors reading them go on
// reading them as they were (a cursor refreshed after the write reads the
// run's rows as they now are).
bool own_rows_to_change(QueryRun* run) {
  if (!run->rows || run->rows.use_count() == 1) return true;
  auto copy = std::make_shared<ResultRows>();
  if (Err e = copy_rows(*run->rows, copy.get())) {
    e.ignore();
    return false;
  }
  run->rows = std::move(copy);
  return true;
}

// The rows the upkeep brings up to date: the run's own in memory, or the
// copy of rows kept in a file (read now when there is none, and the query
// is one the upkeep follows); null when they cannot be read.
ResultRows* rows_followed(QueryPart* root, QueryRun* run) {
  if (run->rows) return const_cast<ResultRows*>(run->rows.get());
  RunState* state = upkeep_state_of(run);
  if (state->tables) return state->tables.get();
  if (!state->mirror) {
    const std::unique_ptr<RowSource> source = row_source_stored(run->stored);
    // What the rows read, before any row is.
    ResultRows tables;
    tables.view = source->view();
    for (size_t t = 0; t < source->table_count(); ++t) {
      tables.tables.push_back(std::make_unique<ReadTable>());
      static_cast<ReadTableDesc&>(*tables.tables.back()) = source->table(t);
    }
    size_t column = 0;
    for (TableDesc* node = tables.view; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next, ++column) tables.columns.push_back(source->column(column));
    Shape shape;
    if (!shape_of(root, tables, &shape)) return nullptr;
    if (follows_in_place(shape)) {
      state->tables = std::make_shared<ResultRows>(std::move(tables));
      return state->tables.get();
    }
    if (stored_rows_count(*run->stored) > kMirroredRowsMost) return nullptr;
    auto mirror = std::make_shared<ResultRows>();
    mirror->stamps = run->stamps;
    if (Err e = result_rows_copy(*source, mirror.get())) {
      e.ignore();
      return nullptr;
    }
    state->mirror = std::move(mirror);
  }
  return state->mirror.get();
}

// Rows kept in a file take the rows of their copy from the first that
// changed on; false when they cannot be written.
bool write_back_stored_rows(QueryRun* run, const std::vector<std::vector<int32_t>>& before) {
  if (run->rows) return true;
  const ResultRows& now = *upkeep_state_of(run)->mirror;
  size_t from = 0;
  while (from < before.size() && from < now.rows.size() && before[from] == now.rows[from]) ++from;
  if (from == before.size() && from == now.rows.size()) return true;
  const std::unique_ptr<RowSource> source =
      row_source_in_memory(std::shared_ptr<const ResultRows>(std::shared_ptr<void>(), &now));
  if (Err e = stored_rows_replace_from(const_cast<StoredRows&>(*run->stored), *source, static_cast<int32_t>(from))) {
    e.ignore();
    return false;
  }
  return true;
}

void renew(QueryPart* root, QueryRun* run) {
  for (auto& stamp : run->stamps) result_stamp_renew(&stamp);
  if (ResultRows* rows = rows_followed(root, run))
    for (auto& stamp : rows->stamps) result_stamp_renew(&stamp);
}

// The leaves of the shape reading the table (more than one for a table
// read twice), in the order the tree reads them.
std::vector<size_t> leaves_reading(const Shape& shape, const ResultRows& rows, const TableDesc* table) {
  std::vector<size_t> found;
  for (size_t k = 0; k < shape.leaves.size(); ++k)
    if (rows.tables[shape.leaves[k].table]->table == table) found.push_back(k);
  return found;
}

Err note_before(DatabaseCatalogue* catalogue, uint32_t table, RecordCursor* writer, int kind) {
  RecordBuffer* b = cursor_record_buffer(writer);
  for (CatalogueItem* item = catalogue->items; item; item = item->next) {
    QueryPart* root = item->compiled ? item->compiled->root : nullptr;
    if (!root || !root->runs) continue;
    for (const std::shared_ptr<QueryRun>& run : root->runs->runs) {
      if (!followable(*run, writer->file) || !query_run_is_current(*run)) continue;
      const ResultRows* rows = rows_followed(root, run.get());
      Shape shape;
      if (!rows || !shape_of(root, *rows, &shape)) continue;
      Pending p;
      p.catalogue = catalogue;
      p.writer = writer;
      p.table = table;
      p.kind = kind;
      p.run = run;
      p.root = root;
      const std::vector<size_t> leaves = leaves_reading(shape, *rows, writer->table);
      p.reads = !leaves.empty();
      if (leaves.size() > 1) {
        // Read before the write, which takes the old record from the reads
        // that pair it with itself.
        auto* tables = const_cast<ResultRows*>(rows);
        std::vector<size_t> marks;
        for (const auto& t : tables->tables) marks.push_back(t->records.size());
        std::vector<std::vector<int32_t>> reached;
        Err e = rows_reached_by_record(shape, tables, leaves, b, 1, &reached);
        if (!e) e = own_rows(shape, *tables, reached, &p.old_rows);
        for (size_t t = 0; t < tables->tables.size(); ++t) forget_records(tables->tables[t].get(), marks[t]);
        if (e) {
          e.ignore();
          continue;
        }
        p.old_rows_known = true;
      }
      if (p.reads) {
        const Leaf& leaf = shape.leaves[leaves[0]];
        // A condition that cannot be decided leaves the run to its stamps.
        if (Err e = conditions_pass(leaf, b, 1, &p.old_passes)) {
          e.ignore();
          continue;
        }
        if (Err e = p.old.read(*rows->tables[leaf.table], b, 1)) {
          e.ignore();
          continue;
        }
      }
      t_pending.push_back(std::move(p));
    }
  }
  return Err();
}

// Brings the run up to date with the write; false when it cannot (the run
// is then dropped).  `old` is the old record's (a change or a delete),
// null for an add; the new values are the writer's (null for a delete).
bool follow(QueryPart* root, QueryRun* run, RecordCursor* writer, const OwnedRecord* old, bool old_passes,
            const std::vector<OldRow>* old_rows, bool with_new) {
  ResultRows* followed = rows_followed(root, run);
  Shape shape;
  if (!followed || !shape_of(root, *followed, &shape)) return false;
  const std::vector<size_t> leaves = leaves_reading(shape, *followed, writer->table);
  if (leaves.empty()) return true;  // a table the query does not read
  if (!own_rows_to_change(run) || !(followed = rows_followed(root, run))) return false;
  // A table read twice whose old rows were not worked out before the
  // write (an add has none).
  if (leaves.size() > 1 && old && !old_rows) return false;
  auto& rows = *followed;
  Change change;
  change.leaf = leaves[0];
  change.also.assign(leaves.begin() + 1, leaves.end());
  change.old = old;
  change.old_passes = old_passes;
  change.old_rows = old_rows;
  change.writer = with_new ? cursor_record_buffer(writer) : nullptr;
  RunState* state = upkeep_state_of(run);
  // What rows kept in a file hold: the rows from the first that changed on
  // are written back.
  std::vector<std::vector<int32_t>> before;
  if (!run->rows && !state->tables) before = rows.rows;
  bool kept = false;
  Err e = state->tables            ? follow_stored(shape, &rows, run->stored, change, &kept)
          : shape.outer_chain      ? follow_outer_chain(shape, &rows, change, &kept)
          : shape.kind == ShapeKind::kGrouped ? follow_grouped(shape, &rows, state, change, &kept)
                                              : follow_rows(shape, &rows, state, change, &kept);
  if (e) {
    e.ignore();
    return false;
  }
  if (kept && !state->tables && !write_back_stored_rows(run, before)) return false;
  if (kept) ++state->patches;
  return kept;
}

void after_write(DatabaseCatalogue* catalogue, uint32_t table, RecordCursor* writer, int kind) {
  const bool deleted = kind == kHookDelete;
  // The runs that followed the write are current once every run has: rows
  // kept in a table of the file are written as they follow.
  std::vector<std::pair<QueryPart*, std::shared_ptr<QueryRun>>> followed;
  struct Renew {
    std::vector<std::pair<QueryPart*, std::shared_ptr<QueryRun>>>& runs;
    ~Renew() {
      for (auto& [root, run] : runs) renew(root, run.get());
    }
  } renew_all{followed};
  if (kind == kHookAdd) {
    // No notice comes before an add: a run current as the write began
    // follows it.
    for (CatalogueItem* item = catalogue->items; item; item = item->next) {
      QueryPart* root = item->compiled ? item->compiled->root : nullptr;
      if (!root || !root->runs) continue;
      // Dropping may change the chain: walk a copy.
      const std::vector<std::shared_ptr<QueryRun>> runs = root->runs->runs;
      for (const std::shared_ptr<QueryRun>& run : runs) {
        if (!followable(*run, writer->file) || !current_before_write(*run, writer->file)) continue;
        if (follow(root, run.get(), writer, nullptr, false, nullptr, true)) {
          followed.emplace_back(root, run);
          ++t_counts.patched;
        } else {
          query_run_invalidate(catalogue, root, run.get());
        }
      }
    }
    return;
  }
  const int before = kind == kHookReplace ? kHookBefore : kind;
  std::vector<Pending> pending = std::move(t_pending);
  t_pending.clear();
  for (const Pending& p : pending) {
    if (p.catalogue != catalogue || p.writer != writer || p.table != table || p.kind != before)
      continue;
    std::shared_ptr<QueryRun> run = p.run.lock();
    if (!run || !followable(*run, writer->file) || !current_before_write(*run, writer->file)) continue;
    if (follow(p.root, run.get(), writer, p.reads ? &p.old : nullptr, p.old_passes,
               p.old_rows_known ? &p.old_rows : nullptr, !deleted)) {
      followed.emplace_back(p.root, run);
      ++t_counts.patched;
    } else {
      query_run_invalidate(catalogue, p.root, run.get());
    }
  }
}

// Whether the tree below the part reads the item.
bool reads_item(const QueryPart* p, int32_t number, int depth = 0) {
  for (; p && depth < 10000; p = p->left, ++depth) {
    if (p->expanded_from == number || (part_reads_item(p) && p->number == number)) return true;
    if (reads_item(p->right, number, depth + 1)) return true;
  }
  return false;
}

// Whether the tree below the part reads the table.
bool reads_table(const QueryPart* p, uint32_t table, int depth = 0) {
  for (; p && depth < 10000; p = p->left, ++depth) {
    if (part_reads_item(p)) {
      // A table, or a stored query read in its own order: the table below.
      TableDesc* read = nullptr;
      if (Err e = result_build::table_read_by(p, &read)) e.ignore();
      else if (read && static_cast<uint32_t>(read->table_number) == table) return true;
    }
    if (reads_table(p->right, table, depth + 1)) return true;
  }
  return false;
}

// How deep dropped results pass the notice on (queries built on queries).
thread_local int t_passing_on = 0;

void invalidate(DatabaseCatalogue* catalogue, QueryPart* root, QueryRun* run) {
  if (run->invalidated) return;
  run->invalidated = true;
  ++t_counts.dropped;
  const CatalogueItem* item = root ? root->item : nullptr;
  if (!catalogue || !item || cat_is_table_number(item->number) || t_passing_on > 64) return;
  // The dropped result is a bulk change of this query's rows for the
  // queries built on it: the notice goes on, to the queries without links
  // and then to those with, which drop theirs in turn.
  ++t_passing_on;
  for (const int filter : {1, 0})
    result_upkeep_notice(catalogue, static_cast<uint32_t>(item->number), nullptr, kUpkeepBulkChange, filter).ignore();
  --t_passing_on;
}

}  // namespace

void query_run_invalidate(DatabaseCatalogue* catalogue, QueryPart* root, QueryRun* run) {
  if (run) invalidate(catalogue, root, run);
}

ResultUpkeepCounts result_upkeep_counts() { return t_counts; }

uint64_t result_upkeep_run_patches(const QueryRun& run) {
  return run.upkeep ? static_cast<const RunState*>(run.upkeep.get())->patches : 0;
}

Err result_upkeep_notice(DatabaseCatalogue* catalogue, uint32_t table, void* writing_cursor, int kind, int filter) {
  if (!catalogue) return Err();
  if (kind == kUpkeepBulkChange) {
    // Of a table, or of a query's rows (a dropped result passed on).
    const auto number = static_cast<int32_t>(table);
    const bool of_table = cat_is_table_number(number);
    if (of_table) t_pending.clear();
    for (CatalogueItem* item = catalogue->items; item; item = item->next) {
      QueryPart* root = item->compiled ? item->compiled->root : nullptr;
      if (!root || !root->runs || item->number == number) continue;
      if (of_table ? !reads_table(root->left, table) : !reads_item(root->left, number)) continue;
      for (const std::shared_ptr<QueryRun>& run : root->runs->runs) query_run_invalidate(catalogue, root, run.get());
    }
    return Err();
  }
  auto* writer = static_cast<RecordCursor*>(writing_cursor);
  if (!writer || !writer->table || writer->part || !writer->file) return Err();
  if (filter == 0 && (kind == kHookBefore || kind == kHookDelete)) {
    t_pending.clear();
    return note_before(catalogue, table, writer, kind);
  }
  if (filter != 1) return Err();
  after_write(catalogue, table, writer, kind);
  return Err();
}
