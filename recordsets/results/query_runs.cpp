#include "recordsets/results/query_runs.h"

#include <algorithm>

#include "fields/value_compare.h"
#include "host/base/internal_fault.h"
#include "recordsets/upkeep/kept_results.h"
#include "recordsets/results/result_stamps.h"
#include "recordsets/cursors/run_fill.h"
#include "recordsets/results/stepped_rows.h"
#include "recordsets/results/stored_rows.h"
#include "recordsets/cursors/view_edit.h"
#include "sql/compiler/query_part.h"
#include "storage/records/field_values.h"
#include "storage/trees/tree_file.h"
#include "storage/files/update_bracket.h"

QueryRun::~QueryRun() {
  // The part's lists may be gone already: the types were kept.
  for (size_t i = 0; parameters && i < parameter_types.size(); ++i)
    value_release(parameter_types[i], &parameters[i], Err()).ignore();
}

bool QueryRun::current() const { return query_run_is_current(*this); }

Err QueryRun::close(Err pending) {
  // Nobody reads on: a fill under way stops.
  if (filler) run_fill_cancel(this);
  // The cursors reading it hold the rows they read; the run lets go.
  rows.reset();
  stored.reset();
  stamps.clear();
  return pending;
}

namespace {

std::vector<FieldDesc*> parameter_fields(const QueryPart* root) {
  std::vector<FieldDesc*> fields;
  for (const TableDesc* node = root->parameters; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) fields.push_back(f);
  return fields;
}

// Whether the run was made with the values the buffer holds.
Err same_parameters(const QueryRun& run, RecordBuffer* parameters, bool* same) {
  *same = true;
  for (size_t i = 0; *same && i < run.parameter_fields.size(); ++i) {
    FieldDesc* f = run.parameter_fields[i];
    const FieldType type = field_value_type(f);
    TypedValue v;
    QB_TRY(field_get_value(f, parameters, &v));
    const bool a = value_is_null(type, v), b = value_is_null(type, run.parameters[i]);
    *same = a == b && (a || value_compare(type, field_territory(f), v, run.parameters[i]) == 0);
  }
  return Err();
}

Err make_run(QueryPart* root, RecordBuffer* parameters, std::shared_ptr<QueryRun>* run_out) {
  auto run = std::make_shared<QueryRun>();
  run->parameter_fields = parameter_fields(root);
  run->parameters = std::make_unique<TypedValue[]>(run->parameter_fields.size());
  for (size_t i = 0; i < run->parameter_fields.size(); ++i) {
    FieldDesc* f = run->parameter_fields[i];
    value_init_text(&run->parameters[i]);
    run->parameter_types.push_back(field_value_type(f));
    TypedValue v;
    QB_TRY(field_get_value(f, parameters, &v));
    QB_TRY(value_copy(run->parameter_types[i], &run->parameters[i], &v));
  }
  *run_out = std::move(run);
  return Err();
}

// Fills the run from the steps of the plan where it has them (*filled),
// with the parameter values it is made for: into the query's kept result
// table when it keeps one, in the background when a record window asks for
// it, else at once.  Inside an update bracket (an action query reading
// the rows it then changes) the stepped rows are copied into memory, all
// of them before the first is handed over: a result file made there would
// be rolled back with the bracket, and a kept table or a fill in the
// background would be written in the middle of someone else's change.
Err fill_from_steps(QueryPart* root, RecordBuffer* parameters, QueryRun* run, bool* filled) {
  *filled = false;
  std::unique_ptr<RowSource> steps;
  QB_TRY(stepped_rows_source(root, nullptr, parameters, &steps));
  if (!steps) return Err();
  bool editable = rset_rows_editable(root);
  if (blockfile_update_depth() != 0) {
    *filled = true;
    // Its failure is kept on the run.
    query_run_fill_from_steps(root, *steps, editable, run).ignore();
    return Err();
  }
  const bool background = run_fill_background_wanted();
  StoredRowsTarget target;
  bool kept = false;
  QB_TRY(kept_result_target(root, *run, *steps, &editable, &target, &kept));
  bool started = false;
  if (kept) {
    // Its failure is kept on the run.
    const Err e = query_run_fill_stored(root, &steps, editable, &target, background, run, &started);
    if (!started) QB_TRY(e);
    run->kept = started;
    // Its rows are read from now on: no other run empties them.
    if (started) kept_result_note_run(root, *run);
  }
  if (!started && background)
    query_run_fill_stored(root, &steps, editable, nullptr, true, run, &started).ignore();
  *filled = true;
  if (!started) query_run_fill_from_steps(root, *steps, editable, run).ignore();
  return Err();
}

// Set only for the length of a record window's call, on its own thread.
thread_local int g_background_scopes = 0;

}  // namespace

QueryRunChain::~QueryRunChain() {
  for (const auto& run : runs)
    if (run->filler) run_fill_abandon(run.get());
}

RunFillBackgroundScope::RunFillBackgroundScope() { ++g_background_scopes; }
RunFillBackgroundScope::~RunFillBackgroundScope() { --g_background_scopes; }
bool run_fill_background_wanted() { return g_background_scopes > 0 && run_fill_can_schedule(); }

bool query_run_is_current(const QueryRun& run) {
  if (!run.rows && !run.stored) return false;
  if (run.failure || run.invalidated || (!run.complete && !run.filler)) return false;
  for (const auto& stamp : run.stamps)
    if (!result_stamp_holds(stamp)) return false;
  return true;
}

Err query_run_attach(QueryPart* root, RecordBuffer* parameters, std::shared_ptr<QueryRun>* run_out,
                     std::shared_ptr<QueryRun>* failed_out) {
  run_out->reset();
  if (failed_out) failed_out->reset();
  const bool needs = root->parameters && root->parameters->fields;
  if (needs && !parameters) return err_make(0, "ErNoParms");
  if (!root->runs) root->runs = std::make_shared<QueryRunChain>();
  auto& runs = root->runs->runs;
  // Runs that are neither read nor current go.
  runs.erase(std::remove_if(runs.begin(), runs.end(),
                            [](const std::shared_ptr<QueryRun>& r) {
                              return r->readers == 0 && !query_run_is_current(*r);
                            }),
             runs.end());
  for (size_t k = runs.size(); k-- > 0;) {
    bool same = true;
    if (needs) QB_TRY(same_parameters(*runs[k], parameters, &same));
    if (!same) continue;
    if (!query_run_is_current(*runs[k])) continue;
    ++runs[k]->readers;
    *run_out = runs[k];
    return Err();
  }
  // The kept table holds one result: a run that nobody reads lets it go
  // for the new one (its rows are not current, or its values differ).
  runs.erase(std::remove_if(runs.begin(), runs.end(),
                            [](const std::shared_ptr<QueryRun>& r) { return r->kept && r->readers == 0; }),
             runs.end());
  std::shared_ptr<QueryRun> run;
  QB_TRY(make_run(root, needs ? parameters : nullptr, &run));
  // A failed fill leaves nothing on the chain: its error is the asker's.
  bool filled = false;
  QB_TRY(fill_from_steps(root, needs ? parameters : nullptr, run.get(), &filled));
  if (run->failure) {
    const Err failure = run->failure;
    if (failed_out) *failed_out = std::move(run);
    return failure;
  }
  // Every plan the planner makes is stepped.
  if (!filled) return internal_fault("A query whose rows no step reads");
  run->readers = 1;
  // A run still filling in the background is complete when its filler ends.
  if (run->complete) run->flags |= kAccessComplete;
  runs.push_back(run);
  *run_out = std::move(run);
  return Err();
}

void query_runs_set_memory_budget(QueryPart* root, int64_t bytes) {
  if (!root->runs) root->runs = std::make_shared<QueryRunChain>();
  root->runs->memory_budget = bytes;
}

int64_t query_runs_memory_budget(const QueryPart* root) {
  return root->runs ? root->runs->memory_budget : kRunMemoryBudget;
}

void query_runs_set_cursors_read_runs(QueryPart* root, bool yes) {
  if (!root->runs) root->runs = std::make_shared<QueryRunChain>();
  root->runs->cursors_read_runs = yes;
}

bool query_runs_cursors_read_runs(const QueryPart* root) { return root->runs && root->runs->cursors_read_runs; }

void query_run_release(QueryRun* run) { table_access_release(run, false, Err()).ignore(); }

const TableAccess* query_run_complete(const QueryPart* root) {
  if (!root || !root->runs) return nullptr;
  const auto& runs = root->runs->runs;
  for (size_t k = runs.size(); k-- > 0;)
    if ((runs[k]->flags & kAccessComplete) && runs[k]->current()) return runs[k].get();
  return nullptr;
}

std::unique_ptr<RowSource> query_run_source(const std::shared_ptr<QueryRun>& run) {
  if (run->stored && !run->complete) return run_fill_source(run, row_source_stored(run->stored));
  if (run->stored) return row_source_stored(run->stored);
  return row_source_in_memory(run->rows);
}
