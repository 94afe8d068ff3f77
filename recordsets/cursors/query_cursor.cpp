#include "recordsets/cursors/query_cursor.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_set>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/catalogue_services.h"
#include "recordsets/actions/action_query.h"
#include "host/base/internal_fault.h"
#include "host/services/upcalls.h"
#include "recordsets/upkeep/kept_results.h"
#include "recordsets/live/live_rows.h"
#include "recordsets/cursors/query_cursor_state.h"
#include "recordsets/results/query_runs.h"
#include "recordsets/relations/relation_upkeep.h"
#include "recordsets/upkeep/result_upkeep.h"
#include "storage/handles/database_handle.h"
#include "storage/files/write_watch.h"
#include "recordsets/cursors/view_edit.h"
#include "recordsets/cursors/view_sync.h"
#include "storage/cursors/cursor_subview_hook.h"
#include "storage/cursors/cursor_sync_hook.h"
#include "storage/cursors/cursor_states.h"
#include "storage/records/field_values.h"
#include "recordsets/results/row_source.h"
#include "recordsets/cursors/run_edits.h"
#include "recordsets/cursors/run_fill.h"
#include "recordsets/results/stepped_rows.h"
#include "fields/value_compare.h"
#include "language/compiler/code_query.h"
#include "sql/lookup/field_lookup.h"
#include "sql/compiler/query_part.h"
#include "sql/planner/view_build.h"
#include "storage/records/byte_buffer.h"
#include "storage/files/file_drivers.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/remote/request_link.h"
#include "storage/files/update_bracket.h"
#include "recordsets/results/result_stamps.h"

QueryCursorState::~QueryCursorState() {
  for (RecordCursor*& base : bases)
    if (base) cursor_close(base, Err()).ignore();
  // A count under way stops: its step finds nothing to count.
  counting.reset();
  // The source's cursors go before the run they may read.
  source.reset();
  if (run) query_run_release(run.get());
  if (parameters) recbuf_free(&parameters, Err()).ignore();
}

QueryCursorState* query_cursor_state(RecordCursor* c) {
  return c ? dynamic_cast<QueryCursorState*>(c->driver_state.get()) : nullptr;
}

namespace {

const FileDriver& rows_driver();

// A cursor of our own driver holds our state: no cast is checked for each
// value read.
QueryCursorState* state_of(RecordCursor* c) {
  if (c && c->driver == &rows_driver()) return static_cast<QueryCursorState*>(c->driver_state.get());
  return query_cursor_state(c);
}

int32_t move_target(int32_t position, int32_t request, int32_t count) {
  if (request >= 0) return request;
  switch (request) {
    case kMoveFirst: return 0;
    case kMoveLast: return count - 1;
    case kMoveNext: return position < count ? position + 1 : count;
    case kMoveCurrent: return position;
    default: return position >= 0 ? position - 1 : -1;  // previous
  }
}

// The rows a count in the background has found (0 without one): a move
// reports them as its count, so that a window shows how many are known.
// Once a reader has taken the whole count from it, a record window's
// cursor goes on giving it: its moves alone would give the rows they have
// stepped so far ("1 of 1" in a list that switched to this cursor).
int32_t counted_so_far(const QueryCursorState* s) {
  if (s->source->count_whole()) return 0;
  if (s->counting) return s->counting->found;
  return s->counts_in_background ? std::max<int32_t>(s->whole_count, 0) : 0;
}

// The rows of a cursor with rows of its own (sorted or grouped for it
// alone) worked out again, the cursor kept at its row number.
Err work_out_own_steps(QueryCursorState* s);
Err make_counter(const QueryCursorState* s, std::unique_ptr<RowSource>* out);

bool own_stamps_hold(const QueryCursorState* s) {
  for (const auto& stamp : s->stamps)
    if (!result_stamp_holds(stamp)) return false;
  return true;
}

Err rows_read(RecordCursor* c, int32_t* request, uint32_t* count_out, void*, ByteBuffer* entry) {
  QueryCursorState* s = state_of(c);
  if (!s) return internal_fault("A query cursor without its rows");
  // Rows of its own whose tables someone else wrote: they are told by
  // their records' places, which may have moved, so they are worked out
  // again (and show the change).
  if (s->own_steps && !s->stale && !own_stamps_hold(s)) QB_TRY(work_out_own_steps(s));
  if (s->stale) {
    // Rows written through the view: read again, the place kept.  A row
    // gone from its place (deleted) has the row after it in its place, so
    // "next" from it is that row.
    bool gone = false;
    QB_TRY(query_cursor_refresh(c, &gone));
    if (gone && *request == kMoveNext) *request = kMoveCurrent;
    if (gone && *request == kMoveCurrent && s->source->count_whole() && s->position >= s->rows().row_count())
      s->position = s->rows().row_count();
  }
  // Live rows written through keep their row numbers until the cursor is
  // placed anew: from there they are the rows as they now are.
  const bool placing = *request == kMoveFirst || *request == kMoveLast || *request >= 0;
  if (placing && s->written_since_place) {
    s->source->lose_place();
    s->written_since_place = false;
  }
  // A source that finds its rows as they are asked for reads on as far as
  // the move goes.
  const int32_t ahead = *request == kMoveLast ? INT32_MAX - 1 : move_target(s->position, *request, INT32_MAX);
  if (ahead >= 0) QB_TRY(s->source->reach(ahead));
  const auto count = s->rows().row_count();
  *count_out = static_cast<uint32_t>(std::max(count, counted_so_far(s)));
  const int32_t target = move_target(s->position, *request, count);
  if (target < 0 || target >= count) {
    buffer_set_empty(entry);
    s->position = target < 0 ? -1 : count;
    *request = kPositionNone;
    return Err();
  }
  // The row's values are put into the buffer by rows_unpack: the image
  // itself holds nothing.  A row that cannot be read fails the move.
  QB_TRY(s->source->read_row(target));
  entry->offset = 0;
  entry->length = 0;
  entry->key_length = 0;
  s->position = target;
  *request = target;
  return Err();
}

// The whole count of rows stepped live: the rows are stepped through once
// more, by a source of their own, when a reader first asks for it (and
// again after writes through the view other than changes of records).
Err rows_count(RecordCursor* c, int32_t* count_out) {
  QueryCursorState* s = state_of(c);
  if (!s) return internal_fault("A query cursor without its rows");
  // Groups given as they end: read to the last, unless a record window's
  // count finds them in the background (its own rows then stay as far as
  // the window has read).
  if (s->own_steps && !s->source->count_whole() && !s->counting) QB_TRY(s->source->reach(INT32_MAX - 1));
  if (s->source->count_whole()) {
    *count_out = s->whole_count = s->rows().row_count();
    return Err();
  }
  if (s->counting) {
    // A record window's count found in the background: the rows counted
    // so far until it is whole (or stopped, when they stay its count).
    if (!s->counting->whole) {
      *count_out = std::max(s->counting->found, s->rows().row_count());
      return Err();
    }
    s->whole_count = s->counting->found;
    s->counting.reset();
  }
  if (s->whole_count < 0) {
    std::unique_ptr<RowSource> counter;
    QB_TRY(make_counter(s, &counter));
    if (!counter) return internal_fault("Counting rows stepped live");
    QB_TRY(counter->reach(INT32_MAX - 1));
    s->whole_count = counter->row_count();
  }
  *count_out = std::max(s->whole_count, s->rows().row_count());
  return Err();
}

// The view's fields have no slots of the buffer (they show fields of the
// tables read): rows_field_value gives their values from the row.
Err rows_unpack(RecordBuffer* b, ByteBuffer*) {
  recbuf_mark_all_loaded(b);
  return Err();
}

// The order of the column index: by field (as std::less orders pointers),
// then by column.
bool column_before(const std::pair<const FieldDesc*, int32_t>& a, const std::pair<const FieldDesc*, int32_t>& b) {
  if (a.first != b.first) return std::less<const FieldDesc*>()(a.first, b.first);
  return a.second < b.second;
}

// The column of the view that is, or shows, the field: the columns made
// again for another view, then looked up in the sorted index.
[[gnu::noinline]] int32_t column_looked_up(QueryCursorState* s, const FieldDesc* field) {
  // The view is asked again only when the rows come from another source.
  const TableDesc* view = s->columns_source == s->source.get() ? s->columns_view : s->rows().view();
  if (s->columns_view != view || s->columns.empty()) {
    s->columns.clear();
    s->column_fields.clear();
    size_t count = 0;
    for (const TableDesc* node = view; node; node = node->next)
      for (const FieldDesc* f = node->fields; f; f = f->next) ++count;
    s->columns.reserve(count);
    s->column_fields.reserve(count);
    int32_t column = 0;
    for (const TableDesc* node = view; node; node = node->next)
      for (const FieldDesc* f = node->fields; f; f = f->next, ++column) {
        s->columns.emplace_back(f, column);
        s->column_fields.push_back(f);
      }
    // Columns in order within a field: the lookup finds its first.
    std::sort(s->columns.begin(), s->columns.end(), column_before);
    s->columns_view = view;
    s->column_read = -1;
  }
  if (s->columns_source != s->source.get()) {
    s->columns_source = s->source.get();
    s->columns_view = view;
  }
  const auto count = static_cast<int32_t>(s->column_fields.size());
  if (count > 0) {
    const int32_t next = s->column_read + 1 < count ? s->column_read + 1 : 0;
    if (s->column_fields[static_cast<size_t>(next)] == field) return s->column_read = next;
    if (s->column_read >= 0 && s->column_fields[static_cast<size_t>(s->column_read)] == field) return s->column_read;
  }
  const auto found = std::lower_bound(s->columns.begin(), s->columns.end(), std::make_pair(field, INT32_MIN),
                                      column_before);
  if (found == s->columns.end() || found->first != field) return -1;
  return s->column_read = found->second;
}

// The same, first as the field after the one read last (the first after
// the last), or the same one again, without hashing: a reader reads a
// row's fields in turn.
inline int32_t column_of(QueryCursorState* s, const FieldDesc* field) {
  if (s->columns_source == s->source.get() && !s->columns.empty()) {
    const auto count = static_cast<int32_t>(s->column_fields.size());
    const int32_t next = s->column_read + 1 < count ? s->column_read + 1 : 0;
    if (s->column_fields[static_cast<size_t>(next)] == field) return s->column_read = next;
  }
  return column_looked_up(s, field);
}

// A field being edited through the view shows its base record's value:
// true with the value (or the read's error in *e) when it does.
[[gnu::noinline]] bool edited_value(QueryCursorState* s, int32_t column, FieldType type, TypedValue* out, Err* e) {
  const auto [table, index] = s->rows().column(static_cast<size_t>(column));
  RecordCursor* base = static_cast<size_t>(table) < s->bases.size() ? s->bases[static_cast<size_t>(table)] : nullptr;
  if (!base || base->state < kStateEditing) return false;
  FieldDesc* f = s->rows().table(static_cast<size_t>(table)).fields[static_cast<size_t>(index)];
  if (field_value_type(f) != type) return false;
  *e = field_get_value(f, cursor_record_buffer(base), out);
  return true;
}

Err rows_field_value(RecordBuffer* b, FieldDesc* field, TypedValue* out) {
  QueryCursorState* s = state_of(b->owner);
  const FieldType type = field_value_type(field);
  if (!s) {
    value_set_null(type, out);
    return Err();
  }
  // Rows written through the view show the records as they now are.
  if (s->stale && s->deleted_row < 0) QB_TRY(query_cursor_refresh(b->owner));
  const int32_t column = column_of(s, field);
  if (column < 0) {
    value_set_null(type, out);
    return Err();
  }
  for (const RecordCursor* base : s->bases)
    if (base && base->state >= kStateEditing) {
      Err e;
      if (edited_value(s, column, type, out, &e)) return e;
      break;
    }
  const RowSource& rows = s->rows();
  FieldType held = type;
  const TypedValue* v = s->position >= 0 && s->position < rows.row_count()
                            ? rows.value(s->position, static_cast<size_t>(column), &held)
                            : nullptr;
  if (!v || held != type) {
    value_set_null(type, out);
    return Err();
  }
  if (field_type_is_text_form(type))
    value_borrow(out, v);
  else
    std::memcpy(static_cast<void*>(out), static_cast<const void*>(v), sizeof(TypedValue));
  return Err();
}

const FileDriver& rows_driver() {
  static const FileDriver driver = [] {
    FileDriver d;
    d.read = rows_read;
    d.unpack = rows_unpack;
    d.field_value = rows_field_value;
    d.set_mode = rset_set_mode;
    d.remove = rset_delete_record;
    d.store_field = rset_store_value;
    d.count = rows_count;
    return d;
  }();
  return driver;
}

}  // namespace

namespace {

// A cursor over the rows of `source` (and `run`, when it reads one).
Err open_on_rows(TableDesc* view, QueryPart* root, std::shared_ptr<QueryRun> run, std::unique_ptr<RowSource> source,
                 RecordBuffer* parameters, bool editable, RecordCursor** cursor_out, bool own_steps = false) {
  auto state = std::make_unique<QueryCursorState>();
  state->root = root;
  state->run = std::move(run);
  state->own_steps = own_steps;
  if (state->run || own_steps) {
    auto edits = std::make_unique<RunEdits>(std::move(source));
    state->edits = edits.get();
    source = std::move(edits);
  }
  state->source = std::move(source);
  state->editable = editable;
  state->bases.assign(state->rows().table_count(), nullptr);
  state->base_records.assign(state->rows().table_count(), -1);
  if (!state->run && root->parameters && root->parameters->fields && parameters) {
    // Live rows are counted again with the values they were opened with.
    QB_TRY(recbuf_create(root->parameters, &state->parameters));
    recbuf_set_nulls(state->parameters);
    for (const TableDesc* node = root->parameters; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) {
        TypedValue v;
        QB_TRY(field_get_value(f, parameters, &v));
        QB_TRY(recbuf_store_copy(f, state->parameters, &v));
      }
  }
  if (own_steps) QB_TRY(query_run_stamps(root, &state->stamps));
  RecordCursor* c = nullptr;
  QB_TRY(cursor_create(view, kLockNone, &c));
  c->driver = &rows_driver();
  c->count = state->rows().row_count();
  c->position = kPositionNone;
  c->driver_state = std::move(state);
  ++c->references;
  *cursor_out = c;
  return Err();
}

// Whether a cursor over the query reads a run rather than the tables: a
// query that keeps its result in a table of its own, and a relation's
// check (opening it is checking every record).
bool reads_a_run(const QueryPart* root) {
  return root->item &&
         (cat_item_keeps_result(root->item) || (root->item->number >= 0x40000 && root->item->number <= 0x4FFFF));
}

// Counts on until 500 ticks have passed, a row at a time, so that the
// step gives the desktop its turn on time.  *more: rows remain.
Err count_some(LiveRowsCount& k, bool* more) {
  *more = false;
  if (!k.counter) return Err();
  const uint32_t began = run_fill_ticks();
  Err e;
  {
    const RequestPollQuiet quiet;
    for (;;) {
      const int32_t r = k.counter->row_count();
      if ((e = k.counter->reach(r))) break;
      if (k.counter->row_count() <= r) break;
      if (static_cast<uint32_t>(run_fill_ticks() - began) >= 500) break;
    }
    if (quiet.percent() >= 0) k.percent = std::min(quiet.percent(), 99);
  }
  k.found = k.counter->row_count();
  if (e) {
    k.counter.reset();
    return e;
  }
  if (k.counter->count_whole()) {
    k.whole = true;
    k.counter.reset();
    return Err();
  }
  *more = true;
  return Err();
}

// A source of the cursor's rows of its own, read only to count them: live
// rows stepped afresh, or rows sorted or grouped afresh for a cursor that
// works its rows out for itself (a grouping given as each group ends
// keeps one group at a time).
Err make_counter(const QueryCursorState* s, std::unique_ptr<RowSource>* out) {
  if (s->own_steps) return stepped_rows_source(s->root, nullptr, s->parameters, out);
  return live_rows_source(s->root, nullptr, s->parameters, out);
}

// A record window's cursor learns its whole count between the user's own
// work, through the desktop's scheduler of fills (recordsets/cursors/run_fill.h),
// with a source of its own: the window opens on its first row at once,
// and nothing read is kept.  Rows whose count the cursor already knows (a
// sort's, once sorted) need none.  Without a scheduler the count is worked
// out when asked, as for other cursors.
Err start_background_count(QueryCursorState* s) {
  s->counts_in_background = true;
  s->counting.reset();
  if (!run_fill_can_schedule() || s->source->count_whole()) return Err();
  auto k = std::make_shared<LiveRowsCount>();
  QB_TRY(make_counter(s, &k->counter));
  if (!k->counter) return Err();
  const std::weak_ptr<LiveRowsCount> weak = k;
  const bool scheduled = run_fill_scheduler().schedule([weak](bool* more) -> Err {
    *more = false;
    const std::shared_ptr<LiveRowsCount> count = weak.lock();
    if (!count || !count->counter) return Err();
    const Err e = count_some(*count, more);
    // As a fill in the background: the share read goes to the desktop, and
    // a failure is shown where the user is at once (the cursor meets it
    // again when it moves onto that row).
    if (run_fill_scheduler().progress) run_fill_scheduler().progress(*more ? count->percent : 101);
    if (e && !e.is(ErrKind::kEscape)) report_error_box(e).ignore();
    return e;
  });
  if (scheduled) s->counting = std::move(k);
  return Err();
}

}  // namespace

Err recordset_open_cursor(TableDesc* view, RecordBuffer* parameters, int32_t lock_mode, RecordCursor** cursor_out) {
  *cursor_out = nullptr;
  QueryPart* root = part_of_list(view);
  if (!root) return internal_fault("A record set over a view of no query");
  if (lock_mode == kLockShared || lock_mode == kLockExclusive)
    return internal_fault("Locking the tables of a record set");
  QB_TRY(query_build_view(root));
  const bool needs = root->parameters && root->parameters->fields;
  if (needs && !parameters) return err_make(0, "ErNoParms");
  // Rows that need no sort or grouping are stepped from the tables as the
  // cursor moves: the first comes at once, and none is kept.
  if (!reads_a_run(root)) {
    std::unique_ptr<RowSource> live;
    QB_TRY(live_rows_source(root, nullptr, needs ? parameters : nullptr, &live));
    if (live) {
      QB_TRY(open_on_rows(view, root, nullptr, std::move(live), parameters, true, cursor_out));
      if (!run_fill_background_wanted()) return Err();
      if (Err e = start_background_count(state_of(*cursor_out))) {
        cursor_close(*cursor_out, Err()).ignore();
        *cursor_out = nullptr;
        return e;
      }
      return Err();
    }
  }
  // Sorted or grouped rows: outside an update bracket (whose rows are
  // copied, as the bracket may be rolled back), the cursor works them out
  // for itself from rows stepped live, keeping only what the sort or the
  // grouping needs (each sorted row as its records' places in their
  // tables, spilled to a temporary file when large), not a copy of every
  // row.  A record window's shows its first row as soon as it is known (a
  // sort's once the rows are sorted, a grouping's as its first group
  // ends), and the groups not yet reached are counted between the user's
  // own work.
  if (!reads_a_run(root) && blockfile_update_depth() == 0 && !query_runs_cursors_read_runs(root)) {
    std::unique_ptr<RowSource> stepped;
    QB_TRY(stepped_rows_source(root, nullptr, needs ? parameters : nullptr, &stepped));
    if (stepped) {
      QB_TRY(stepped->reach(0));
      QB_TRY(open_on_rows(view, root, nullptr, std::move(stepped), parameters, true, cursor_out, true));
      if (!run_fill_background_wanted()) return Err();
      if (Err e = start_background_count(state_of(*cursor_out))) {
        cursor_close(*cursor_out, Err()).ignore();
        *cursor_out = nullptr;
        return e;
      }
      return Err();
    }
  }
  std::shared_ptr<QueryRun> run;
  QB_TRY(query_run_attach(root, parameters, &run));
  auto source = query_run_source(run);
  return open_on_rows(view, root, std::move(run), std::move(source), nullptr, true, cursor_out);
}

Err recordset_open_reader(TableDesc* view, RecordBuffer* parameters, const TableDesc* written,
                          RecordCursor** cursor_out) {
  *cursor_out = nullptr;
  QueryPart* root = part_of_list(view);
  if (!root) return internal_fault("A record set over a view of no query");
  QB_TRY(query_build_view(root));
  std::unique_ptr<RowSource> stepped;
  const bool needs = root->parameters && root->parameters->fields;
  QB_TRY(stepped_rows_source(root, written, needs ? parameters : nullptr, &stepped));
  if (!stepped) {
    // Rows read from a table the reader writes are all found first: a run.
    std::shared_ptr<QueryRun> run;
    QB_TRY(query_run_attach(root, parameters, &run));
    auto source = query_run_source(run);
    return open_on_rows(view, root, std::move(run), std::move(source), nullptr, true, cursor_out);
  }
  return open_on_rows(view, root, nullptr, std::move(stepped), needs ? parameters : nullptr, false, cursor_out);
}

namespace {

// Adds a field and every field on its chain of sources.
void add_with_sources(std::unordered_set<const FieldDesc*>* set, const FieldDesc* f) {
  for (int steps = 0; f && steps < 64; ++steps, f = f->source) set->insert(f);
}

// The fields that decide which rows the query has and in what order: those
// its conditions read, its orderings, its key pairs and the links between
// its tables, of every part of the tree.
void collect_deciding(const QueryPart* p, std::unordered_set<const FieldDesc*>* set, int depth) {
  if (!p || depth > 10000) return;
  for (const CodeBlock* b = p->condition; b; b = b->next)
    code_for_each_field(b, [&](FieldDesc* f) {
      add_with_sources(set, f);
      return true;
    });
  for (const TableDesc* node = p->ordering; node; node = node->next)
    for (const FieldDesc* f = node->fields; f; f = f->next) add_with_sources(set, f);
  for (const JoinPair* q = p->join_pairs; q && q->comparator != kPairEnd; ++q) {
    add_with_sources(set, q->key);
    add_with_sources(set, q->other);
  }
  for (const JoinLink* link = p->links; link; link = link->next) {
    add_with_sources(set, link->first);
    add_with_sources(set, link->second);
  }
  collect_deciding(p->left, set, depth + 1);
  collect_deciding(p->right, set, depth + 1);
}

// Whether the records deleted through the cursor were in its current row
// only, so that the fresh rows are the rows without it: rows of one table;
// or of two tables joined by an inner join where each deleted record's
// partner is found by a unique key of the other table (an order has one
// customer).
bool deletes_one_row(const QueryCursorState* s) {
  const RowSource& rows = s->rows();
  if (rows.table_count() == 1) return true;
  const QueryPart* join = s->root->left;
  const bool inner = join && (join->join_type == kJoinInner || join->join_type == kJoinLeftDrives ||
                               join->join_type == kJoinRightDrives);
  if (rows.table_count() != 2 || !inner || part_reads_item(join)) return false;
  if (!join->left || !join->right || !part_reads_item(join->left) || !part_reads_item(join->right)) return false;
  for (const size_t t : s->deleted_tables) {
    const QueryPart* part = rows.table(t).part;
    if (part == join->left && !(join->flags & kPartRightUnique)) return false;
    if (part == join->right && !(join->flags & kPartLeftUnique)) return false;
    if (part != join->left && part != join->right) return false;
  }
  return true;
}

// The writes through a cursor over a run, taken into its own source
// without working the run out again (recordsets/cursors/run_edits.h): the records
// its base cursors stand on read back, a row deleted no longer counted.
// The rows are then those a fresh run would give.  *done false (nothing
// settled) when only a fresh run gives them: a new record was stored; a
// changed field decides rows or their order (a condition, an ordering or a
// link reads it), or is a key (whose change may reach other tables
// through their relations); the rows hold values worked out from the
// records (calculated items); a record written has no key or identifier
// to tell it by in other rows; a record deleted may be in other rows too
// (deletes_one_row).
Err refresh_in_place(RecordCursor* c, QueryCursorState* s, bool* row_gone_out, bool* done) {
  *done = false;
  if (!s->edits || s->added) return Err();
  const RowSource& rows = s->rows();
  for (size_t t = 0; t < rows.table_count(); ++t)
    if (!rows.table(t).table) return Err();
  if (s->deleted_row >= 0 && !deletes_one_row(s)) return Err();
  // Rows a cursor sorted for itself are told by their records' places: a
  // delete that a relation may carry on into other records (of the rows'
  // tables too) moves places this cursor never sees, so they are worked
  // out afresh.
  DatabaseCatalogue* catalogue = s->root->item ? s->root->item->catalogue : nullptr;
  if (s->own_steps && s->deleted_row >= 0 && (!catalogue || rel_any(catalogue)))
    for (const size_t t : s->deleted_tables) {
      bool related = true;
      if (catalogue) QB_TRY(rel_table_related(catalogue, rows.table(t).table, &related));
      if (related) return Err();
    }
  if (!s->deciding_known) {
    collect_deciding(s->root, &s->deciding, 0);
    s->deciding_known = true;
  }
  std::vector<size_t> changed;
  for (size_t t = 0; t < rows.table_count(); ++t) {
    RecordCursor* base = s->bases[t];
    const int32_t record = s->base_records[t];
    if (record < 0 || !base || !cursor_has_record(base)) continue;
    if (!s->edits->tells_records(t)) return Err();
    QB_TRY(s->edits->set_record(t, record, base, &changed));
    for (const size_t i : changed) {
      const FieldDesc* f = rows.table(t).fields[i];
      if ((f->flags & kFieldKey) || s->deciding.count(f)) return Err();
    }
  }
  const bool was_deleted = s->row_deleted();
  const bool deleting = s->deleted_row >= 0 && s->deleted_row < rows.row_count();
  if (deleting) {
    s->edits->records_deleted(s->deleted_row, s->deleted_tables);
    s->edits->remove_row(s->deleted_row);
  }
  // Rows not yet all read are counted again: the count under way, or
  // found, may have counted the row deleted.
  if (deleting && !s->source->count_whole()) {
    s->whole_count = -1;
    if (s->counts_in_background) QB_TRY(start_background_count(s));
  }
  int32_t place = s->position;
  if (s->deleted_row >= 0 && s->deleted_row < s->position) --place;
  const int32_t count = rows.row_count();
  s->position = place < 0 ? -1 : std::min(place, count);
  s->stale = false;
  s->deleted_row = -1;
  s->deleted_tables.clear();
  c->count = count;
  if (row_gone_out) *row_gone_out = was_deleted;
  // Only the cursor's own writes changed the files since: the files are
  // those the rows were read from, their changes taken as they are now.
  if (s->own_steps) {
    if (s->stamps.empty()) {
      QB_TRY(query_run_stamps(s->root, &s->stamps));
    } else {
      for (auto& stamp : s->stamps) result_stamp_take_now(&stamp);
    }
    s->edits->own_writes_taken();
  }
  *done = true;
  return Err();
}

// The first row whose record of table t is the one the table's base
// cursor stands on (told by its key and identifier fields); -1 for none,
// or when the table has no such fields to tell it by.
Err find_record_row(QueryCursorState* s, size_t t, int32_t* row_out) {
  *row_out = -1;
  RowSource& rows = *s->source;
  const ReadTableDesc& read = rows.table(t);
  std::vector<size_t> telling;
  for (size_t i = 0; i < read.fields.size(); ++i)
    if (read.fields[i]->flags & (kFieldKey | kFieldSurrogate)) telling.push_back(i);
  if (telling.empty()) return Err();
  std::vector<TypedValue> now(telling.size());
  for (size_t k = 0; k < telling.size(); ++k)
    QB_TRY(field_get_value(read.fields[telling[k]], cursor_record_buffer(s->bases[t]), &now[k]));
  for (int32_t row = 0; row < rows.row_count(); ++row) {
    QB_TRY(rows.read_row(row));
    const int32_t record = rows.record_of(row, t);
    if (record < 0) continue;
    bool same = true;
    for (size_t k = 0; same && k < telling.size(); ++k) {
      const size_t i = telling[k];
      const TypedValue& held = *rows.record_value(t, record, i);
      const FieldType type = read.types[i];
      const bool a = value_is_null(type, now[k]), b = value_is_null(type, held);
      same = a == b && (a || value_compare(type, field_territory(read.fields[i]), now[k], held) == 0);
    }
    if (same) {
      *row_out = row;
      return Err();
    }
  }
  return Err();
}

}  // namespace

Err query_cursor_refresh(RecordCursor* c, bool* row_gone_out) {
  if (row_gone_out) *row_gone_out = false;
  QueryCursorState* s = state_of(c);
  if (!s || !s->stale) return Err();
  if (!s->run && !s->own_steps) {
    // Live rows: the row stood on is read again, and the rows are counted
    // anew when the count is next asked for (a write may take a row out of
    // the query, or bring one in).
    bool gone = false;
    QB_TRY(s->source->note_written(&gone));
    s->whole_count = -1;
    // A record window's count is found again in the background.
    if (s->counts_in_background) QB_TRY(start_background_count(s));
    s->stale = false;
    s->deleted_row = -1;
    s->deleted_tables.clear();
    s->written_since_place = true;
    std::fill(s->base_records.begin(), s->base_records.end(), -1);
    if (row_gone_out) *row_gone_out = gone;
    c->count = s->rows().row_count();
    return Err();
  }
  bool in_place = false;
  QB_TRY(refresh_in_place(c, s, row_gone_out, &in_place));
  if (in_place) return Err();
  // The place: the rows before it that are still there.
  const bool was_deleted = s->row_deleted();
  int32_t place = s->position;
  if (s->deleted_row >= 0 && s->deleted_row < s->position) --place;
  if (s->position < 0) place = -1;
  if (s->own_steps) {
    int32_t written_table = -1;
    for (size_t t = 0; !s->added && !was_deleted && written_table < 0 && t < s->bases.size(); ++t)
      if (s->base_records[t] >= 0 && s->bases[t] && cursor_has_record(s->bases[t]))
        written_table = static_cast<int32_t>(t);
    s->position = place;
    QB_TRY(work_out_own_steps(s));
    s->stale = false;
    s->added = false;
    s->deleted_row = -1;
    s->deleted_tables.clear();
    std::fill(s->base_records.begin(), s->base_records.end(), -1);
    if (written_table >= 0) {
      int32_t found = -1;
      QB_TRY(s->source->reach(INT32_MAX - 1));
      QB_TRY(find_record_row(s, static_cast<size_t>(written_table), &found));
      if (found >= 0) s->position = found;
    }
    c->count = s->rows().row_count();
    if (row_gone_out) *row_gone_out = was_deleted;
    return Err();
  }
  // A query with parameters is read again with the values its run was made
  // with.
  RecordBuffer* parameters = nullptr;
  const QueryRun& run = *s->run;
  if (!run.parameter_fields.empty()) {
    QB_TRY(recbuf_create(s->root->parameters, &parameters));
    recbuf_set_nulls(parameters);
  }
  Err e;
  for (size_t i = 0; !e && i < run.parameter_fields.size(); ++i)
    e = recbuf_store_copy(run.parameter_fields[i], parameters, &run.parameters[i]);
  std::shared_ptr<QueryRun> fresh;
  if (!e) e = query_run_attach(s->root, parameters, &fresh);
  if (parameters) e = recbuf_free(&parameters, e);
  QB_TRY(e);
  query_run_release(s->run.get());
  s->run = std::move(fresh);
  auto edits = std::make_unique<RunEdits>(query_run_source(s->run));
  s->edits = edits.get();
  s->source = std::move(edits);
  // A record changed (not added, not deleted) stays the cursor's row where
  // the fresh rows still have it, though its place among them changed (a
  // field that orders them was written).
  int32_t written_table = -1;
  for (size_t t = 0; !s->added && !was_deleted && written_table < 0 && t < s->bases.size(); ++t)
    if (s->base_records[t] >= 0 && s->bases[t] && cursor_has_record(s->bases[t]))
      written_table = static_cast<int32_t>(t);
  s->stale = false;
  s->added = false;
  s->deleted_row = -1;
  s->deleted_tables.clear();
  std::fill(s->base_records.begin(), s->base_records.end(), -1);
  const auto count = s->rows().row_count();
  s->position = place > count ? count : place;
  if (written_table >= 0) {
    int32_t found = -1;
    QB_TRY(find_record_row(s, static_cast<size_t>(written_table), &found));
    if (found >= 0) s->position = found;
  }
  c->count = count;
  if (row_gone_out) *row_gone_out = was_deleted;
  return Err();
}

namespace {

Err work_out_own_steps(QueryCursorState* s) {
  std::unique_ptr<RowSource> stepped;
  QB_TRY(stepped_rows_source(s->root, nullptr, s->parameters, &stepped));
  if (!stepped) return internal_fault("Rows of a query worked out again by its cursor");
  std::vector<ResultRows::Stamp> stamps;
  QB_TRY(query_run_stamps(s->root, &stamps));
  QB_TRY(stepped->reach(std::max(s->position, 0)));
  auto edits = std::make_unique<RunEdits>(std::move(stepped));
  s->edits = edits.get();
  s->source = std::move(edits);
  s->stamps = std::move(stamps);
  s->whole_count = -1;
  // A record window's count is found again in the background.
  if (s->counts_in_background) QB_TRY(start_background_count(s));
  // The same row number, or past the last when there are fewer rows now.
  if (s->position >= 0 && s->source->count_whole()) s->position = std::min(s->position, s->rows().row_count());
  return Err();
}

}  // namespace

bool recordset_count_partial(RecordCursor* c) {
  const QueryCursorState* s = state_of(c);
  return s && s->counting && !s->counting->whole && !s->source->count_whole();
}

Err recordset_finish_count(RecordCursor* c) {
  QueryCursorState* s = state_of(c);
  if (!s) return Err();
  if (s->run) {
    if (query_run_filling(*s->run)) QB_TRY(run_fill_wait(s->run.get(), -1));
    c->count = s->rows().row_count();
    return Err();
  }
  if (!s->counting || s->counting->whole || s->source->count_whole()) return Err();
  LiveRowsCount& k = *s->counting;
  if (!k.counter) {
    QB_TRY(make_counter(s, &k.counter));
    if (!k.counter) return internal_fault("Counting rows stepped live");
  }
  Err e = k.counter->reach(INT32_MAX - 1);
  if (!e) {
    k.found = k.counter->row_count();
    k.whole = true;
  }
  const Err done = request_escape_poll(100);
  const Err ended = request_escape_poll(101);
  // A count stopped part way stays as it was: asked again, it starts anew.
  k.counter.reset();
  QB_TRY(e);
  c->count = std::max(k.found, s->rows().row_count());
  return done ? done : ended;
}

bool recordset_stop_fill(RecordCursor* c) {
  QueryCursorState* s = state_of(c);
  if (s && s->counting && s->counting->counter) {
    // The rows counted so far stay the count.
    s->counting->counter.reset();
    c->count = std::max(s->counting->found, s->rows().row_count());
    return true;
  }
  if (!s || !s->run || !query_run_filling(*s->run)) return false;
  run_fill_cancel(s->run.get());
  c->count = s->rows().row_count();
  return true;
}

namespace {

// Stored results follow the write first (their notice right after it
// comes before the relations act on other tables), then the relations.
Err record_sets_change_notice(DatabaseCatalogue* catalogue, uint32_t table, void* writing_cursor, int kind,
                              int filter) {
  QB_TRY(result_upkeep_notice(catalogue, table, writing_cursor, kind, filter));
  return rel_change_notice(catalogue, table, writing_cursor, kind, filter);
}

}  // namespace

void recordsets_install_hooks() {
  cursor_set_query_opener(recordset_open_cursor);
  // A script's Execute runs its action query here.
  catalogue_services().run_action = action_query_run_item;
  cursor_set_reader_opener(recordset_open_reader);
  dbhandle_set_change_notice(record_sets_change_notice);
  // Kept query results learn of every write of the tables they were read from.
  dbhandle_set_write_watch(kept_results_note_write);
  // The planner measures paths by the runs kept here.
  query_part_set_access_finder(query_run_complete);
  // Master and detail windows, scripts and served sets sync views too.
  // A script's CurrentRecSet with a name opens a table of the running set.
  cursor_set_subview_opener(rset_open_subview);
  cursor_set_sync_hook([](RecordCursor* c, RecordCursor* other, int mode, bool* found_out, bool* handled_out) {
    *handled_out = query_cursor_state(c) != nullptr;
    return *handled_out ? rset_sync_to(c, other, mode, found_out) : Err();
  });
}
