// Runs: the worked-out results of a query, kept on its root part.
//
// A cursor over a query reads a run.  Cursors that open the same query
// with equal parameter values (every value equal, nulls equal to nulls)
// share one run while it is current; different values get runs of their
// own.  A run is current while no file it read has changed a block since
// it was filled: a run that is no longer current is dropped and the next
// cursor fills a new one.
//
// A run is filled from the steps of the plan (recordsets/results/stepped_rows.h; a
// query with parameters with the run's values), row by row
// (recordsets/cursors/run_fill.h): rows within the query's memory budget are
// copied into memory as they are found, more go to a temporary result
// database (every one stays in memory inside an update bracket, where a
// file made would go with a roll back of the bracket: an action query's
// rows).  A cursor over a query that needs no sort or grouping reads no
// run: it steps its rows live; nor does one over a sorted or grouped query
// outside an update bracket (a record window's too), which works its rows
// out for itself (recordsets/cursors/query_cursor.h).
//
// Filling reports progress to the request link's poll (percent of the
// records read, then 100 and 101); "Escape" from the poll, or any other
// error, stops the fill: the run keeps the error as its failure and it
// goes to the cursor that asked for the run.  A failed run is not put on
// the chain: a reader would only be handed its error while it waited for
// that same fill, and a fill here runs to its end (or failure) inside the
// call that asked for it, so no reader ever waits.  The next cursor fills
// anew, and gets rows once the cause has gone (a pressed Escape, a file
// mended in between), or the error afresh.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fields/field_desc.h"
#include "fields/table_access.h"
#include "fields/typed_value.h"
#include "host/base/error.h"
#include "recordsets/results/result_rows.h"
#include "recordsets/results/row_source.h"
#include "recordsets/results/stored_rows.h"

struct QueryPart;
struct RecordBuffer;
struct RunFiller;
struct StoredRows;

// A run is its part's table access (fields/table_access.h): its readers
// are the cursors reading it; it is complete (flag 5) once filled.
// Closing it lets go of its rows.
struct QueryRun : TableAccess {
  QueryRun() = default;
  ~QueryRun() override;
  bool current() const override;

  std::vector<FieldDesc*> parameter_fields;  // not read once the part goes
  std::vector<FieldType> parameter_types;
  std::unique_ptr<TypedValue[]> parameters;  // owned copies of the values it was made with
  // The rows once filled: in memory, or, for rows that cannot be edited
  // through the view, in a temporary result database
  // (recordsets/results/stored_rows.h).
  std::shared_ptr<const ResultRows> rows;
  std::shared_ptr<const StoredRows> stored;
  std::vector<ResultRows::Stamp> stamps;  // the files read, as they were then
  Err failure;  // why filling stopped part way (the run then holds no rows)
  // Rows still being found (recordsets/cursors/run_fill.h): the rows found so far
  // are in `stored`, and `complete` is false until the last is found (or
  // for good, when the fill stopped).
  std::shared_ptr<RunFiller> filler;
  bool complete = true;
  // The rows are in the query's own result table (recordsets/upkeep/kept_results.h).
  bool kept = false;
  // Dropped by the upkeep of stored results (recordsets/upkeep/result_upkeep.h):
  // no longer current whatever its stamps say.
  bool invalidated = false;
  // What that upkeep keeps of the run between writes.
  std::shared_ptr<void> upkeep;

 protected:
  Err close(Err pending) override;
};

struct QueryRunChain {
  QueryRunChain() = default;
  QueryRunChain(const QueryRunChain&) = delete;
  QueryRunChain& operator=(const QueryRunChain&) = delete;
  // The part goes with its chain: a fill still under way stops, as its
  // steps read the part.
  ~QueryRunChain();
  std::vector<std::shared_ptr<QueryRun>> runs;  // newest last
  // The memory a run's rows may take before they go to a temporary result
  // database (recordsets/results/stored_rows.h).
  int64_t memory_budget = kRunMemoryBudget;
  // Every cursor over the query reads a shared run, as kept results do,
  // even where it could work its sorted or grouped rows out alone.
  bool cursors_read_runs = false;
};

// Sets the memory budget of the query's runs (tests set a small one to
// send few rows to a file).
void query_runs_set_memory_budget(QueryPart* root, int64_t bytes);
int64_t query_runs_memory_budget(const QueryPart* root);
// Makes every cursor over the query read a shared run, so that tests of
// runs (and the benchmark's measure of them) reach them through any cursor.
void query_runs_set_cursors_read_runs(QueryPart* root, bool yes);
bool query_runs_cursors_read_runs(const QueryPart* root);

// The run a new cursor over the root's query reads: a current run with
// equal parameter values, or a new one filled now.  The reader count of
// the run given has risen by one (query_run_release lowers it).
// "ErNoParms" for a query with parameters when none are given; a fill
// that fails gives its run's failure.  With `failed_out`, the failed run
// (not on the chain, read by nobody) is handed back for a look at it.
Err query_run_attach(QueryPart* root, RecordBuffer* parameters, std::shared_ptr<QueryRun>* run_out,
                     std::shared_ptr<QueryRun>* failed_out);
inline Err query_run_attach(QueryPart* root, RecordBuffer* parameters, std::shared_ptr<QueryRun>* run_out) {
  return query_run_attach(root, parameters, run_out, nullptr);
}
// One reader less (fields/table_access.h: table_access_release).
void query_run_release(QueryRun* run);
// The run of the root whose rows are all worked out and still current,
// newest first; null when there is none.  The planner's view of a path.
const TableAccess* query_run_complete(const QueryPart* root);
// A source of its own over a filled run's rows, for one reader.
std::unique_ptr<RowSource> query_run_source(const std::shared_ptr<QueryRun>& run);
// Whether no file the rows were read from has changed since, and the run
// is filled or still being filled.
bool query_run_is_current(const QueryRun& run);

// While a scope is open (and the desktop can schedule it), a run made for
// a cursor is filled in the background (recordsets/cursors/run_fill.h): the
// cursor opens at once on the rows found so far; a cursor over live rows,
// or over groups given as each ends, finds its whole count so
// (recordsets/cursors/query_cursor.h).  A record window
// opens its cursor so; other readers (counts, reports, value lists) take
// every row at once.
class RunFillBackgroundScope {
 public:
  RunFillBackgroundScope();
  ~RunFillBackgroundScope();
  RunFillBackgroundScope(const RunFillBackgroundScope&) = delete;
  RunFillBackgroundScope& operator=(const RunFillBackgroundScope&) = delete;
};
bool run_fill_background_wanted();
