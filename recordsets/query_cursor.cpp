#include "recordsets/query_cursor.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "recordsets/kept_results.h"
#include "recordsets/query_cursor_state.h"
#include "recordsets/query_runs.h"
#include "recordsets/relation_upkeep.h"
#include "recordsets/result_upkeep.h"
#include "storage/database_handle.h"
#include "storage/write_watch.h"
#include "recordsets/view_edit.h"
#include "recordsets/view_sync.h"
#include "storage/cursor_sync_hook.h"
#include "storage/cursor_states.h"
#include "storage/field_values.h"
#include "recordsets/row_source.h"
#include "recordsets/run_fill.h"
#include "recordsets/stepped_rows.h"
#include "sql/query_part.h"
#include "sql/view_build.h"
#include "storage/byte_buffer.h"
#include "storage/file_drivers.h"
#include "storage/record_buffer.h"
#include "storage/record_cursor.h"

QueryCursorState::~QueryCursorState() {
  for (RecordCursor*& base : bases)
    if (base) cursor_close(base, Err()).ignore();
  query_run_release(run.get());
}

QueryCursorState* query_cursor_state(RecordCursor* c) {
  return c ? dynamic_cast<QueryCursorState*>(c->driver_state.get()) : nullptr;
}

namespace {

QueryCursorState* state_of(RecordCursor* c) { return query_cursor_state(c); }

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

Err rows_read(RecordCursor* c, int32_t* request, uint32_t* count_out, void*, ByteBuffer* entry) {
  QueryCursorState* s = state_of(c);
  if (!s) return err_make(1, "ErNotImp", "A query cursor without its rows");
  if (s->stale) {
    // Rows written through the view: read again, the place kept.  A row
    // deleted here is gone, so "next" from it is the row now in its place.
    const int32_t old = s->position;
    const bool was_deleted =
        old >= 0 && old < static_cast<int32_t>(s->deleted.size()) && s->deleted[static_cast<size_t>(old)];
    QB_TRY(query_cursor_refresh(c));
    if (was_deleted && *request == kMoveNext) *request = kMoveCurrent;
    if (was_deleted && *request == kMoveCurrent && s->position >= s->rows().row_count())
      s->position = s->rows().row_count();
  }
  // A source that finds its rows as they are asked for reads on as far as
  // the move goes.
  const int32_t ahead = *request == kMoveLast ? INT32_MAX - 1 : move_target(s->position, *request, INT32_MAX);
  if (ahead >= 0) QB_TRY(s->source->reach(ahead));
  const auto count = s->rows().row_count();
  // Rows of a run being filled keep arriving.
  if (s->deleted.size() < static_cast<size_t>(count)) s->deleted.resize(static_cast<size_t>(count), 0);
  *count_out = static_cast<uint32_t>(count);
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

// The view's fields have no slots of the buffer (they show fields of the
// tables read): rows_field_value gives their values from the row.
Err rows_unpack(RecordBuffer* b, ByteBuffer*) {
  recbuf_mark_all_loaded(b);
  return Err();
}

// The column of the view that is, or shows, the field.
int32_t column_of(const RowSource& rows, const FieldDesc* field) {
  int32_t column = 0;
  for (const TableDesc* node = rows.view(); node; node = node->next)
    for (const FieldDesc* f = node->fields; f; f = f->next, ++column)
      if (f == field) return column;
  return -1;
}

Err rows_field_value(RecordBuffer* b, FieldDesc* field, TypedValue* out) {
  QueryCursorState* s = state_of(b->owner);
  const FieldType type = field_value_type(field);
  const int32_t column = s ? column_of(s->rows(), field) : -1;
  // A field being edited through the view shows its base record's value.
  if (column >= 0) {
    const auto [table, index] = s->rows().column(static_cast<size_t>(column));
    RecordCursor* base = static_cast<size_t>(table) < s->bases.size() ? s->bases[static_cast<size_t>(table)] : nullptr;
    if (base && base->state >= kStateEditing) {
      FieldDesc* f = s->rows().table(static_cast<size_t>(table)).fields[static_cast<size_t>(index)];
      if (field_value_type(f) == type) return field_get_value(f, cursor_record_buffer(base), out);
    }
  }
  const bool on_row = s && s->position >= 0 && s->position < s->rows().row_count();
  FieldType held = type;
  const TypedValue* v = column >= 0 && on_row
                            ? s->rows().value(s->position, static_cast<size_t>(column), &held)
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
    return d;
  }();
  return driver;
}

}  // namespace

Err recordset_open_cursor(TableDesc* view, RecordBuffer* parameters, int32_t lock_mode, RecordCursor** cursor_out) {
  *cursor_out = nullptr;
  QueryPart* root = part_of_list(view);
  if (!root) return err_make(1, "ErNotImp", "A record set over a view of no query");
  if (lock_mode == kLockShared || lock_mode == kLockExclusive)
    return err_make(1, "ErNotImp", "Locking the tables of a record set");
  QB_TRY(query_build_view(root));
  auto state = std::make_unique<QueryCursorState>();
  state->root = root;
  QB_TRY(query_run_attach(root, parameters, &state->run));
  state->source = query_run_source(state->run);
  state->deleted.assign(static_cast<size_t>(state->rows().row_count()), 0);
  state->bases.assign(state->rows().table_count(), nullptr);
  state->base_records.assign(state->rows().table_count(), -1);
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

Err recordset_open_reader(TableDesc* view, RecordBuffer* parameters, const TableDesc* written,
                          RecordCursor** cursor_out) {
  *cursor_out = nullptr;
  QueryPart* root = part_of_list(view);
  if (!root) return err_make(1, "ErNotImp", "A record set over a view of no query");
  QB_TRY(query_build_view(root));
  std::unique_ptr<RowSource> stepped;
  const bool needs = root->parameters && root->parameters->fields;
  QB_TRY(stepped_rows_source(root, written, needs ? parameters : nullptr, &stepped));
  if (!stepped) return recordset_open_cursor(view, parameters, kLockNone, cursor_out);
  auto state = std::make_unique<QueryCursorState>();
  state->root = root;
  state->source = std::move(stepped);
  RecordCursor* c = nullptr;
  QB_TRY(cursor_create(view, kLockNone, &c));
  c->driver = &rows_driver();
  c->count = 0;
  c->position = kPositionNone;
  c->driver_state = std::move(state);
  ++c->references;
  *cursor_out = c;
  return Err();
}

Err query_cursor_refresh(RecordCursor* c) {
  QueryCursorState* s = state_of(c);
  if (!s || !s->stale) return Err();
  // The place: the rows before it that are still there.
  int32_t place = 0;
  for (int32_t k = 0; k < s->position && k < static_cast<int32_t>(s->deleted.size()); ++k)
    if (!s->deleted[static_cast<size_t>(k)]) ++place;
  if (s->position < 0) place = -1;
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
  s->source = query_run_source(s->run);
  s->stale = false;
  s->deleted.assign(static_cast<size_t>(s->rows().row_count()), 0);
  std::fill(s->base_records.begin(), s->base_records.end(), -1);
  const auto count = s->rows().row_count();
  s->position = place > count ? count : place;
  c->count = count;
  return Err();
}

bool recordset_stop_fill(RecordCursor* c) {
  QueryCursorState* s = state_of(c);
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
  cursor_set_reader_opener(recordset_open_reader);
  dbhandle_set_change_notice(record_sets_change_notice);
  // Kept query results learn of every write of the tables they were read from.
  dbhandle_set_write_watch(kept_results_note_write);
  // The planner measures paths by the runs kept here.
  query_part_set_access_finder(query_run_complete);
  // Master and detail windows, scripts and served sets sync views too.
  cursor_set_sync_hook([](RecordCursor* c, RecordCursor* other, int mode, bool* found_out, bool* handled_out) {
    *handled_out = query_cursor_state(c) != nullptr;
    return *handled_out ? rset_sync_to(c, other, mode, found_out) : Err();
  });
}
