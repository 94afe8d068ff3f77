// Filling a run from rows found one by one.
//
// Where a query's plan can be stepped (recordsets/results/stepped_rows.h), a run
// takes its rows from the steps rather than working them all out in memory
// first: the rows are found in order and each is copied once, into memory
// while they take no more than the query's memory budget
// (query_runs_set_memory_budget; kRunMemoryBudget unless set), else every
// row into a temporary result database (recordsets/results/stored_rows.h), so that
// a run of many rows never holds every value in memory.  The rows, their order and
// their count are the ones the steps give.
//
// A stored query marked to keep its result (item flag bit 1 or 2) keeps the
// rows in a table of its own database instead (recordsets/upkeep/kept_results.h).
//
// Filled at once, progress goes to the request link's poll: the steps
// report the share of the tables read as each record is looked at, the
// fill reports its own share every record, and then 100 and 101.  An error
// on the way (a condition that fails on some record, "Escape" from the
// poll) stops the fill: the run keeps it as its failure (number and text)
// and it is returned to the asker.
//
// Filled in the background (when the desktop has installed a scheduler,
// run_fill_set_scheduler): the run is handed to its readers at once with
// the rows found so far, and the scheduler calls run_fill_step between the
// user's own work.  Each step finds rows until 500 ticks of the tick
// counter have passed since it began, then gives the desktop its turn; the
// foreground's progress display is not used: the scheduler is told the
// share found instead, and a failure is shown to the user at once.  A
// reader that moves past the rows found so far waits for them: the fill
// goes on in the foreground, progress every record, until the row is found.  "Escape" there stops the fill, as does
// run_fill_cancel and the going of the last reader: the run stays
// incomplete with "Escape" as its kept failure; a failure
// in the background is kept the same way, and a reader that moves past the
// rows found is given it.  When a table the rows are read from is written
// while the run is being filled, the fill stops with "RunChanged": the
// rows found could not be trusted, and the next cursor fills anew.
//
// Everything here runs on the one thread that holds the program's turn: a
// step is called from the desktop's idle processing, never from a thread
// of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/base/error.h"
#include "recordsets/results/result_rows.h"
#include "recordsets/results/row_source.h"

struct QueryPart;
struct QueryRun;
struct StoredRows;
struct StoredRowsTarget;

// Fills `run` from `steps`, a stepping source over the built view of
// `root`, to its end.  `editable` keeps, for stored rows, every field of
// each record (edits through the view find the base records by them).
Err query_run_fill_from_steps(QueryPart* root, RowSource& steps, bool editable, QueryRun* run);

// Fills `run` from `steps` into stored rows: into `target` (a kept result
// table) when given, else a temporary result database; in the background
// when `background` and the desktop can schedule it, else at once (the
// run then keeps a failure, and it is returned).  False in *started, the
// steps left with the caller and nothing kept, when the rows cannot be
// stored so.
Err query_run_fill_stored(QueryPart* root, std::unique_ptr<RowSource>* steps, bool editable,
                          const StoredRowsTarget* target, bool background, QueryRun* run, bool* started);

// The files the plan's tables are in, as they are now.
Err query_run_stamps(const QueryPart* root, std::vector<ResultRows::Stamp>* stamps);

// Whether the run is still having rows found.
bool query_run_filling(const QueryRun& run);
// The share of the rows found so far in percent (0 to 99) while the run is
// filled in the background, as the steps last reported it; 100 once not.
int run_fill_percent(const QueryRun& run);
// Finds rows of a run being filled: up to `row` (or to the end when -1) in
// the foreground, progress every record; "Escape" from the poll stops the
// fill.  The run's kept failure when the fill stopped before the row.
Err run_fill_wait(QueryRun* run, int32_t row);
// One step of a fill in the background.  False in *more once the run is
// filled or stopped.
Err run_fill_step(QueryRun* run, bool* more);
// Stops a fill under way: the run stays incomplete and keeps "Escape".
void run_fill_cancel(QueryRun* run);
// The same when the query's compiled parts go (nothing of them is read).
void run_fill_abandon(QueryRun* run);

// The desktop's scheduler of fills in the background: `schedule` is asked
// to call `step` between the user's own work until it says no more (false
// in *more, or an error, which the run keeps); false from `schedule` when
// it cannot, and the run is then filled at once.  None installed: every
// run is filled at once.
//
// After each step, `progress` (when given) is told the share of the fill
// found (0 to 99) or 101 once it is over; a step that fails shows its
// failure where the user is (report_error_box), unless it was "Escape".
struct RunFillScheduler {
  bool (*schedule)(const std::function<Err(bool* more)>& step) = nullptr;
  void (*progress)(int percent) = nullptr;
};
void run_fill_set_scheduler(const RunFillScheduler& scheduler);
const RunFillScheduler& run_fill_scheduler();
bool run_fill_can_schedule();
// The tick counter the background steps measure their 500 ticks by (the
// desktop's by default): tests give one that moves as they wish.
void run_fill_set_ticks(uint32_t (*ticks)());
uint32_t run_fill_ticks();

// A reader's source over the rows of a run being filled (`stored`, its
// own source over the rows found so far): moving past them waits for more
// (run_fill_wait), and past the rows of a fill that stopped gives its
// kept failure.
std::unique_ptr<RowSource> run_fill_source(std::shared_ptr<QueryRun> run, std::unique_ptr<RowSource> stored);

// Copies every row of `source` into `out` (reading on to its end), each
// record once however many rows hold it.  With a `budget` of 0 or more, the
// copy stops once the rows copied take more bytes than it (as
// result_rows_bytes reckons them), with *over set; `out` then holds the
// rows copied so far.
Err result_rows_copy(RowSource& source, ResultRows* out, int64_t budget = -1, bool* over = nullptr);

// The memory rows worked out into memory take: per record its values and
// their texts, per row its record numbers, each with the allocator's due.
int64_t result_record_bytes(const std::vector<FieldType>& types, const TypedValue* values);
int64_t result_row_bytes(size_t tables);
int64_t result_rows_bytes(const ResultRows& rows);
