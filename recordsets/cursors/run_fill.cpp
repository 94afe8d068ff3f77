#include "recordsets/cursors/run_fill.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "recordsets/upkeep/kept_results.h"
#include "recordsets/results/query_runs.h"
#include "recordsets/results/result_builder.h"
#include "recordsets/cursors/rset_tree.h"
#include "recordsets/results/stored_rows.h"
#include "sql/compiler/query_part.h"
#include "storage/cursors/record_cursor.h"
#include "storage/remote/request_link.h"
#include "storage/trees/tree_file.h"
#include "storage/trees/db_tree_file.h"
#include "storage/files/open_files.h"
#include "storage/files/update_bracket.h"
#include "platform/clock.h"
#include "host/services/upcalls.h"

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
    result_stamp_note(c, stamps);
    return cursor_close(c, Err());
  }
  QB_TRY(stamps_of(p->left, stamps, depth + 1));
  return stamps_of(p->right, stamps, depth + 1);
}

Err fill(QueryPart* root, RowSource& steps, bool editable, QueryRun* run) {
  QB_TRY(stamps_of(root->left, &run->stamps));
  // Told before the rows are first reached (the copy below reaches them).
  if (editable) steps.expect_every_field();
  // Rows that fit the budget are copied into memory as they are found;
  // past it they go to a file, the memory taken so far given back first.
  auto rows = std::make_shared<ResultRows>();
  bool over = false;
  QB_TRY(result_rows_copy(steps, rows.get(), query_runs_memory_budget(root), &over));
  if (over) {
    rows.reset();
    QB_TRY(stored_rows_fill(steps, editable, &run->stored));
    if (!run->stored) {
      // A file that could not be written: every row is copied after all.
      rows = std::make_shared<ResultRows>();
      QB_TRY(result_rows_copy(steps, rows.get()));
    }
  }
  if (rows) {
    rows->stamps = run->stamps;
    run->rows = std::move(rows);
  }
  QB_TRY(request_escape_poll(100));
  return request_escape_poll(101);
}

}  // namespace

// A run's rows still being found.
struct RunFiller {
  std::unique_ptr<RowSource> steps;
  std::shared_ptr<StoredRows> stored;
  TreeFile* kept_tree = nullptr;  // the user's file, for a kept result
  QueryPart* kept_root = nullptr; // the query whose result it is
  bool busy = false;              // a step or wait is finding rows
  int percent = 0;                // the share found, as the steps last told it
  int64_t estimate = 0;           // the rows the query is expected to give (rset_estimate)
};

namespace {

RunFillScheduler& scheduler() {
  static RunFillScheduler s;
  return s;
}
uint32_t (*g_ticks)() = clock_tick_ms;

// Rows of a kept result are written in brackets of this many, so that the
// user's file takes them whole or not at all, without a commit per row.
constexpr int32_t kKeptRowsPerBracket = 256;

bool stamps_hold(const QueryRun& run) {
  for (const auto& stamp : run.stamps)
    if (!result_stamp_holds(stamp)) return false;
  return true;
}

// Stops a fill: the run keeps `why` (unless it already keeps one).  The
// query's record of its kept table was cleared when the fill began, so a
// fill stopped with its part going (`noted` false) leaves it to be filled
// again.
void stop(QueryRun* run, const Err& why, bool noted = true) {
  if (!run->filler) return;
  if (why && !run->failure) run->failure = why;
  std::shared_ptr<RunFiller> filler = std::move(run->filler);
  run->complete = false;
  if (noted && filler->kept_root) kept_result_note_run(filler->kept_root, *run);
}

// A reader waiting for rows of a fill under way is shown the rows found
// since it began to wait against the rows still expected: the estimate,
// doubled each time the rows found pass it.  The steps' own share of the
// tables read is not shown then (it counts from the fill's start, not the
// wait's), and Escape is heard here, once a row.
class WaitProgress {
 public:
  WaitProgress(int64_t estimate, int64_t start) : estimate_(estimate), start_(start) {}
  Err row_found(int64_t count) {
    while (count > estimate_) estimate_ = std::max<int64_t>(2 * estimate_, 1);
    const int64_t percent = estimate_ > start_ ? (count - start_) * 100 / (estimate_ - start_) : 100;
    return request_escape_poll(static_cast<int>(std::min<int64_t>(percent, 99)));
  }

 private:
  int64_t estimate_, start_;
};

// Finds and stores rows up to `until` (-1: to the end), or, in the
// background, until 500 ticks have passed.  *more: rows remain.  With
// `wait`, a reader waits for the rows and is shown their progress.
Err find_rows(QueryRun* run, int32_t until, bool background, bool* more, WaitProgress* wait = nullptr) {
  *more = true;
  std::shared_ptr<RunFiller> filler = run->filler;
  StoredRows& stored = *filler->stored;
  RowSource& steps = *filler->steps;
  const uint32_t began = g_ticks();
  int32_t in_bracket = 0, count_at_bracket = 0;
  uint64_t before = 0;
  // The rows found are committed even when finding the next failed; a
  // write that failed takes its bracket's rows back with it.
  const auto close_bracket = [&](Err write_error) {
    if (!in_bracket) return write_error;
    in_bracket = 0;
    const bool failed = static_cast<bool>(write_error);
    Err e = blockfile_end_update(std::move(write_error));
    filler->kept_tree->kept_result_changes += filler->kept_tree->block_changes - before;
    if (failed) stored_rows_forget_after(stored, count_at_bracket);
    return e;
  };
  Err source_error, write_error;
  for (;;) {
    const int32_t r = stored_rows_count(stored);
    if (until >= 0 && r > until) break;
    if (filler->kept_tree && !in_bracket) {
      before = filler->kept_tree->block_changes;
      count_at_bracket = r;
      blockfile_begin_update();
      in_bracket = 1;
    }
    if (r == INT32_MAX) break;
    if (wait) {
      const RequestPollQuiet steps_quiet;
      source_error = steps.reach(r);
    } else {
      source_error = steps.reach(r);
    }
    if (source_error) break;
    if (r >= steps.row_count()) {
      write_error = stored_rows_complete(stored);
      *more = false;
      break;
    }
    if ((source_error = steps.read_row(r))) break;
    if ((write_error = stored_rows_append(stored, steps, r))) break;
    if (wait && (source_error = wait->row_found(stored_rows_count(stored)))) break;
    if (in_bracket && ++in_bracket > kKeptRowsPerBracket && (write_error = close_bracket(Err()))) break;
    if (background && static_cast<uint32_t>(g_ticks() - began) >= 500) break;
  }
  QB_TRY(close_bracket(std::move(write_error)));
  return source_error;
}

// One go at the rows: a fill that ends or fails here ends.
Err fill_some(QueryRun* run, int32_t until, bool background, WaitProgress* wait = nullptr) {
  if (!run->filler) return run->failure;
  if (run->filler->busy) return Err();
  // Rows written inside someone's update bracket would go with a roll back
  // of it: the background waits for the bracket to end.
  if (background && blockfile_update_depth() != 0) return Err();
  if (!stamps_hold(*run)) {
    stop(run, err_make(1, "RunChanged"));
    return run->failure;
  }
  std::shared_ptr<RunFiller> filler = run->filler;
  filler->busy = true;
  bool more = true;
  Err e;
  {
    std::unique_ptr<RequestPollQuiet> quiet;
    if (background) quiet = std::make_unique<RequestPollQuiet>();
    e = find_rows(run, until, background, &more, wait);
    if (quiet && quiet->percent() >= 0) filler->percent = std::min(quiet->percent(), 99);
  }
  filler->busy = false;
  if (e) {
    stop(run, e);
    return e;
  }
  if (!more && run->filler == filler) {
    run->filler.reset();
    run->complete = true;
    run->flags |= kAccessComplete;
    if (filler->kept_root) kept_result_note_run(filler->kept_root, *run);
    // A result kept with the database goes to the disc once whole.
    if (filler->kept_tree) QB_TRY(blockfile_flush(stored_rows_file(*filler->stored), Err()));
  }
  return Err();
}

bool scheduled(QueryRun* run) {
  if (!scheduler().schedule) return false;
  std::weak_ptr<RunFiller> filler = run->filler;
  // The step finds its run through the filler's owner: a run gone, or a
  // fill stopped, has nothing more to do.
  QueryRun* const target = run;
  return scheduler().schedule([filler, target](bool* more) -> Err {
    *more = false;
    if (filler.expired()) return Err();
    const Err e = run_fill_step(target, more);
    // Nobody waits on a fill in the background: its progress goes to the
    // desktop, and a failure is shown where the user is at once (the run
    // keeps it for its readers as well).  Escape was the user's own doing.
    if (scheduler().progress) scheduler().progress(*more ? run_fill_percent(*target) : 101);
    if (e && !e.is(ErrKind::kEscape)) report_error_box(e).ignore();
    return e;
  });
}

}  // namespace

Err run_fill_wait(QueryRun* run, int32_t row) {
  if (!run->filler) return run->failure;
  if (run->filler->busy) return Err();
  // A reader waiting for a row of a fill under way; a fill asked for at
  // once (to its end) shows the steps' share of the tables read.
  std::unique_ptr<WaitProgress> wait;
  if (row >= 0) wait = std::make_unique<WaitProgress>(run->filler->estimate, stored_rows_count(*run->filler->stored));
  const Err e = fill_some(run, row, false, wait.get());
  // The wait is over: its progress ends.
  const Err done = request_escape_poll(100);
  const Err ended = request_escape_poll(101);
  if (e) return e;
  return done ? done : ended;
}

Err run_fill_step(QueryRun* run, bool* more) {
  *more = false;
  if (!run->filler) return Err();
  const Err e = fill_some(run, -1, true);
  *more = run->filler != nullptr;
  return e;
}

void run_fill_cancel(QueryRun* run) { stop(run, err_make(27, "Escape")); }

void run_fill_abandon(QueryRun* run) { stop(run, err_make(27, "Escape"), false); }

void run_fill_set_scheduler(const RunFillScheduler& s) { scheduler() = s; }
const RunFillScheduler& run_fill_scheduler() { return scheduler(); }

bool run_fill_can_schedule() { return scheduler().schedule != nullptr; }

namespace {

class FillingRowSource final : public RowSource {
 public:
  FillingRowSource(std::shared_ptr<QueryRun> run, std::unique_ptr<RowSource> stored)
      : run_(std::move(run)), stored_(std::move(stored)) {}
  int32_t row_count() const override { return stored_->row_count(); }
  Err reach(int32_t row) override {
    if (row < stored_->row_count() || run_->complete) return Err();
    if (run_->filler) return run_fill_wait(run_.get(), row);
    return run_->failure;
  }
  Err read_row(int32_t row) override { return stored_->read_row(row); }
  size_t table_count() const override { return stored_->table_count(); }
  const ReadTableDesc& table(size_t t) const override { return stored_->table(t); }
  TableDesc* view() const override { return stored_->view(); }
  std::pair<int32_t, int32_t> column(size_t column) const override { return stored_->column(column); }
  int32_t record_of(int32_t row, size_t t) const override { return stored_->record_of(row, t); }
  const TypedValue* record_value(size_t t, int32_t record, size_t i) const override {
    return stored_->record_value(t, record, i);
  }
  Err settle_row() override { return stored_->settle_row(); }

 private:
  std::shared_ptr<QueryRun> run_;
  std::unique_ptr<RowSource> stored_;
};

}  // namespace

std::unique_ptr<RowSource> run_fill_source(std::shared_ptr<QueryRun> run, std::unique_ptr<RowSource> stored) {
  return std::make_unique<FillingRowSource>(std::move(run), std::move(stored));
}

void run_fill_set_ticks(uint32_t (*ticks)()) { g_ticks = ticks ? ticks : clock_tick_ms; }
uint32_t run_fill_ticks() { return g_ticks(); }

int64_t result_record_bytes(const std::vector<FieldType>& types, const TypedValue* values) {
  // Each record and each owned text is a block of its own.
  constexpr int64_t kBlock = 32;
  int64_t bytes = kBlock + static_cast<int64_t>(types.size() * sizeof(TypedValue));
  for (size_t i = 0; i < types.size(); ++i)
    if (field_type_is_text_form(types[i]) && values[i].text.length > 0) bytes += kBlock + values[i].text.length;
  return bytes;
}

int64_t result_row_bytes(size_t tables) {
  return static_cast<int64_t>(sizeof(std::vector<int32_t>) + 16 + tables * sizeof(int32_t));
}

int64_t result_rows_bytes(const ResultRows& rows) {
  int64_t bytes = 0;
  for (const auto& table : rows.tables)
    for (const auto& record : table->records) bytes += result_record_bytes(table->types, record.get());
  return bytes + static_cast<int64_t>(rows.rows.size()) * result_row_bytes(rows.tables.size());
}

Err result_rows_copy(RowSource& source, ResultRows* out, int64_t budget, bool* over) {
  if (over) *over = false;
  int64_t bytes = 0;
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
        bytes += result_record_bytes(read.types, values.get());
        read.records.push_back(std::move(values));
      }
      row[t] = at->second;
    }
    out->rows.push_back(std::move(row));
    bytes += result_row_bytes(tables);
    if (budget >= 0 && bytes > budget) {
      if (over) *over = true;
      return Err();
    }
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

Err query_run_stamps(const QueryPart* root, std::vector<ResultRows::Stamp>* stamps) {
  return stamps_of(root->left, stamps);
}

bool query_run_filling(const QueryRun& run) { return run.filler != nullptr; }

int run_fill_percent(const QueryRun& run) { return run.filler ? run.filler->percent : 100; }

Err query_run_fill_stored(QueryPart* root, std::unique_ptr<RowSource>* steps, bool editable,
                          const StoredRowsTarget* target, bool background, QueryRun* run, bool* started) {
  *started = false;
  if (run->stamps.empty()) QB_TRY(stamps_of(root->left, &run->stamps));
  auto filler = std::make_shared<RunFiller>();
  filler->steps = std::move(*steps);
  std::unique_ptr<RsetNode> tree;
  if (!rset_tree_build(root, &tree)) filler->estimate = rset_estimate(tree.get());
  // The slot of a kept result is emptied in the bracket of the first rows.
  if (target) {
    filler->kept_root = root;
    QB_TRY(tree_file_of(target->file, &filler->kept_tree));
    blockfile_begin_update();
    const uint64_t before = filler->kept_tree->block_changes;
    Err e = stored_rows_begin(*filler->steps, editable, target, &filler->stored);
    e = blockfile_end_update(std::move(e));
    filler->kept_tree->kept_result_changes += filler->kept_tree->block_changes - before;
    QB_TRY(e);
  } else {
    QB_TRY(stored_rows_begin(*filler->steps, editable, nullptr, &filler->stored));
  }
  if (!filler->stored) {
    *steps = std::move(filler->steps);
    return Err();
  }
  *started = true;
  run->stored = filler->stored;
  run->complete = stored_rows_is_complete(*filler->stored);
  if (run->complete) {
    run->flags |= kAccessComplete;
    if (target) kept_result_note_run(root, *run);
    return Err();
  }
  run->filler = filler;
  if (background && scheduled(run)) return Err();
  // At once: the run keeps a failure, and the asker is given it.
  const Err e = run_fill_wait(run, -1);
  if (e && !run->failure) run->failure = e;
  return e;
}
