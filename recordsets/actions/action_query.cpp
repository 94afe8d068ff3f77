#include "recordsets/actions/action_query.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "fields/value_compare.h"
#include "language/compiler/code_query.h"
#include "language/compiler/compile_context.h"
#include "catalogue/passwords/passwd_block.h"
#include "host/base/internal_fault.h"
#include "host/text/messages.h"
#include "language/vm/vm_entries.h"
#include "recordsets/actions/chosen_scan.h"
#include "recordsets/actions/joined_action_rows.h"
#include "recordsets/actions/query_action_rows.h"
#include "recordsets/cursors/query_cursor.h"
#include "recordsets/relations/relation_upkeep.h"
#include "sql/compiler/query_part.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/tables/key_fields.h"
#include "storage/trees/key_ref.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/passwords/record_rights.h"
#include "storage/remote/request_link.h"
#include "storage/files/update_bracket.h"

namespace {

// Progress of `done` out of `count`, in percent (0 while the count is 0).
Err progress(size_t done, size_t count) {
  return request_escape_poll(count ? static_cast<int>(done * 100 / count) : 0);
}
Err progress_end(Err e) {
  if (!e) e = request_escape_poll(100);
  if (!e) e = request_escape_poll(101);
  return e;
}

// The one table a statement's tree reads directly.
Err target_table(const QueryPart* p, TableDesc** table_out) {
  *table_out = nullptr;
  // Joined tables take no INSERT: its records would belong to no one table.
  if (!p || !part_reads_item(p)) return err_make(0, "ErNonUpdatable");
  // Statements through a query go to the tables under it
  // (query_action_rows.h) before they come here.
  if (!cat_is_table_number(p->number)) return internal_fault("A statement through a query read as a table");
  *table_out = cat_find_table(part_catalogue(p), p->number);
  return *table_out ? Err() : internal_fault("A table the catalogue does not hold");
}

// Whether the cursor reads the records of a database file of this
// station directly (not one another station serves).
bool reads_local_file(RecordCursor* c) {
  CursorDatabase db;
  if (!c->store || !c->file || cursor_database_of(cursor_table(c), &db)) return false;
  return !db.remote && db.file == c->file;
}

// Puts values into the fields of the cursor's record as edits.
Err put_values(RecordCursor* c, const std::vector<FieldDesc*>& targets, std::vector<TypedValue>& values) {
  for (size_t i = 0; i < targets.size(); ++i) {
    QB_TRY(cursor_set_mode(c, targets[i], kStateEditing));
    QB_TRY(recbuf_store_copy(targets[i], cursor_record_buffer(c), &values[i]));
    QB_TRY(cursor_set_mode(c, targets[i], kStateFieldChanged));
  }
  return Err();
}

// A record whose key fields are all null is no record: the store would
// drop it (a changed record would be deleted, a new one never stored).  A
// statement refuses it instead, naming the first key field.  A key the
// store numbers itself (a surrogate still null) is not missing.
Err action_refuse_null_key(RecordCursor* c) {
  TableDesc* table = cursor_table(c);
  FieldDesc* first = field_first(table);
  if (!first || !(first->flags & kFieldKey)) return Err();
  if (table->item && (table->item->item_flags() & 2)) return Err();
  RecordBuffer* b = cursor_record_buffer(c);
  if (FieldDesc* id = table_surrogate_field(table); id && (id->flags & kFieldKey)) {
    const TypedValue* v = recbuf_current_value(id, b);
    if (!v || value_is_null(kTypeInteger, *v)) return Err();
  }
  if (!recbuf_keys_null(b, false)) return Err();
  char name[256];
  field_qualified_name(first, name, sizeof name);
  return err_make(1, "BadNull", name);
}

void release_all(const std::vector<FieldDesc*>& fields, std::vector<TypedValue>& values) {
  for (size_t i = 0; i < values.size(); ++i) value_release(field_value_type(fields[i]), &values[i], Err()).ignore();
}

// The positions of the records the condition passes, in order.
Err chosen_records(RecordCursor* c, CodeBlock* condition, std::vector<int32_t>* positions) {
  ChosenScan scan(c, condition);
  for (;;) {
    int32_t position = 0;
    QB_TRY(scan.next(&position));
    if (position < 0) return Err();
    int pass = 1;
    if (condition) QB_TRY(expr_evaluate_as_type(condition, cursor_record_buffer(c), 0, &pass));
    if (pass) positions->push_back(position);
  }
}

// One chosen record of an UPDATE: its key as it was (when keys change) and
// its new values, all owned.
struct RecordUpdate {
  int32_t position = -1;
  std::vector<TypedValue> key, values;
};

// In pieces, not one array: a statement choosing hundreds of thousands of
// records neither copies them as the list grows nor holds two copies at once.
using RecordUpdates = std::deque<RecordUpdate>;

void release_change(RecordUpdate& change, const std::vector<FieldDesc*>& keys, const std::vector<FieldDesc*>& targets) {
  release_all(keys, change.key);
  release_all(targets, change.values);
}

// Whether the record the cursor has read holds `key` in its key fields.
Err holds_key(RecordCursor* c, const std::vector<FieldDesc*>& keys, const std::vector<TypedValue>& key, bool* equal) {
  *equal = true;
  for (size_t i = 0; *equal && i < keys.size(); ++i) {
    TypedValue have;
    QB_TRY(field_get_value(keys[i], cursor_record_buffer(c), &have));
    *equal = value_compare(field_value_type(keys[i]), field_territory(keys[i]), key[i], have) == 0;
  }
  return Err();
}

// Puts the cursor on the record whose key fields hold `key`; *found false
// when there is none.
Err seek_key(RecordCursor* c, const std::vector<FieldDesc*>& keys, std::vector<TypedValue>& key, bool* found) {
  *found = false;
  RecordBuffer* wanted = nullptr;
  QB_TRY(recbuf_create(cursor_table(c), &wanted));
  recbuf_set_nulls(wanted);
  Err e;
  for (size_t i = 0; !e && i < keys.size(); ++i) e = recbuf_store_copy(keys[i], wanted, &key[i]);
  bool near = false;
  if (!e) e = cursor_seek_record(c, wanted, 0, &near);
  int32_t position = kMoveCurrent;
  if (!e) e = cursor_locate(c, &position, nullptr, nullptr);
  bool equal = !e && position >= 0;
  if (equal) e = holds_key(c, keys, key, &equal);
  *found = !e && equal;
  return recbuf_free(&wanted, e);
}

// Puts the cursor on a chosen record whose key stays: where the scan found
// it, unless another station has since added or deleted a record before
// it; then by its key.  *found false when it has gone.
Err find_again(RecordCursor* c, const std::vector<FieldDesc*>& keys, RecordUpdate& change, bool* found) {
  int32_t position = change.position;
  QB_TRY(cursor_locate(c, &position, nullptr, nullptr));
  *found = position >= 0;
  if (keys.empty()) return Err();
  bool same = false;
  if (*found) QB_TRY(holds_key(c, keys, change.key, &same));
  if (same) return Err();
  return seek_key(c, keys, change.key, found);
}

// Takes the lock of the record the cursor stands on, then tests the
// condition and works the new values out again over the record as read
// under that lock.
Err rework_under_lock(RecordCursor* c, CodeBlock* condition, const std::vector<FieldDesc*>& sets,
                      const std::vector<FieldDesc*>& targets, const std::vector<FieldDesc*>& keys, RecordUpdate& change,
                      bool still_as_read, bool* passes) {
  *passes = true;
  // Read again first: this station may have changed it meanwhile (another
  // cursor, while progress was shown), unless no block of its file has
  // changed since it was read.  A served record is read once more by its
  // driver as the lock is taken.
  if (!still_as_read) {
    int32_t position = kMoveCurrent;
    QB_TRY(cursor_locate(c, &position, nullptr, nullptr));
    if (position < 0) {
      *passes = false;
      return Err();
    }
  }
  // The lock is taken as the first value's edit would take it.  A record
  // another station deleted since it was read has no lock to take: it is
  // one the statement no longer finds, not a reason to undo the others.
  Err locked = cursor_set_mode(c, targets.front(), kStateEditing);
  if (locked.is(ErrKind::kRecordGone)) {
    *passes = false;
    return Err();
  }
  QB_TRY(std::move(locked));
  // The record read under the lock must still be the one chosen.
  bool same = true;
  QB_TRY(holds_key(c, keys, change.key, &same));
  int pass = same ? 1 : 0;
  if (pass && condition) QB_TRY(expr_evaluate_as_type(condition, cursor_record_buffer(c), 0, &pass));
  if (!pass) {
    *passes = false;
    return Err();
  }
  // Worked out from the record as it stands (a statement that moves no
  // key works them out here only).
  release_all(targets, change.values);
  if (change.values.size() != sets.size()) change.values = std::vector<TypedValue>(sets.size());
  for (TypedValue& v : change.values) value_init_text(&v);
  for (size_t i = 0; i < sets.size(); ++i) QB_TRY(action_work_out(sets[i], cursor_record_buffer(c), &change.values[i]));
  return Err();
}

// Changes records whose keys move both ways: each is taken out with all
// its values (the new ones put in), then all are stored again, so no new
// key meets an old one still in place.  A record that relations refer to
// is refused ("ErIntegrity2"): taking it out would cascade.  The caller
// runs this inside an update bracket, so a refusal changes nothing.
Err move_records(RecordCursor* c, const std::vector<FieldDesc*>& keys, const std::vector<FieldDesc*>& targets,
                 RecordUpdates& changes, int32_t* moved) {
  TableDesc* table = cursor_table(c);
  std::vector<FieldDesc*> all;
  for (FieldDesc* f = field_first(table); f; f = f->next)
    if (f->type != kTypeFormula) all.push_back(f);
  std::vector<std::vector<TypedValue>> records;
  Err e;
  // The statement's rights were asked before it ran (action_query_allowed).
  c->moving_records = true;
  for (size_t k = 0; !e && k < changes.size(); ++k) {
    e = progress(k, 2 * changes.size());
    bool found = false;
    if (!e) e = seek_key(c, keys, changes[k].key, &found);
    if (e || !found) continue;
    e = rel_refuse_if_referred(tabledesc_catalogue(table), table, cursor_record_buffer(c));
    std::vector<TypedValue> values(all.size());
    for (TypedValue& v : values) value_init_text(&v);
    for (size_t i = 0; !e && i < all.size(); ++i) {
      const TypedValue* from = nullptr;
      TypedValue have;
      for (size_t j = 0; j < targets.size(); ++j)
        if (targets[j] == all[i]) from = &changes[k].values[j];
      if (!from) {
        e = field_get_value(all[i], cursor_record_buffer(c), &have);
        from = &have;
      }
      if (!e) e = value_copy(field_value_type(all[i]), &values[i], from);
    }
    records.push_back(std::move(values));
    if (!e) e = cursor_delete(c, 0);
  }
  for (size_t k = 0; !e && k < records.size(); ++k) {
    e = progress(changes.size() + k, 2 * changes.size());
    if (!e) e = cursor_change_state(c, kStateNewBlank);
    if (!e) e = put_values(c, all, records[k]);
    if (!e) e = action_refuse_null_key(c);
    if (!e) e = cursor_change_state(c, kStateReading);
    if (e) cursor_change_state(c, kStateCancel).ignore();
  }
  c->moving_records = false;
  for (auto& values : records) release_all(all, values);
  *moved = static_cast<int32_t>(records.size());
  return e;
}

// Applies the chosen changes to the table's records, all or none.  With
// `rework` each record's condition and values are worked out again under
// its lock (a single table's statement, whose condition reads the record
// alone); without, the values chosen stand (a statement over a join, whose
// condition reads other tables' records too) and each record is found by
// its key.
Err apply_changes(RecordCursor* c, TableDesc* table, CodeBlock* condition, const std::vector<FieldDesc*>& sets,
                  const std::vector<FieldDesc*>& targets, const std::vector<FieldDesc*>& keys, bool key_changes,
                  bool rework, RecordUpdates& changes, int32_t* count) {
  // Keys that all move the same way are changed from the far end, so that
  // no record takes a key another still holds (Id = Id + 1 goes from the
  // highest Id down).  Keys that move both ways (Id = 3 - Id) cannot be
  // ordered so: those records are taken out and put back with their new
  // values.  Either way the statement changes all its records or, when a
  // new key is still held, none (the store's duplicate-key refusal).
  bool mixed = false;
  if (key_changes) {
    auto new_vs_old = [&](const RecordUpdate& change) {
      for (size_t i = 0; i < keys.size(); ++i) {
        const TypedValue* now = &change.key[i];
        for (size_t j = 0; j < targets.size(); ++j)
          if (targets[j] == keys[i]) now = &change.values[j];
        const int c = value_compare(field_value_type(keys[i]), field_territory(keys[i]), *now, change.key[i]);
        if (c) return (keys[i]->flags & kFieldDescending) ? -c : c;
      }
      return 0;
    };
    bool up = false, down = false;
    for (const RecordUpdate& change : changes) {
      const int way = new_vs_old(change);
      up = up || way > 0;
      down = down || way < 0;
    }
    mixed = up && down;
    // The changes are in key order: keys that grow go from the last.
    if (up && !down) std::reverse(changes.begin(), changes.end());
  }
  // The statement is one update bracket: it changes all its records or,
  // stopped anywhere (a refusal, Escape, a full disc, the process ended),
  // none.
  Err e;
  blockfile_begin_update();
  blockfile_update_may_spill();  // its records go through the trees only
  if (mixed) {
    e = move_records(c, keys, targets, changes, count);
  } else {
    // Each related table that a key change reads whole is read once for
    // the statement, not once per record.
    std::optional<RelKeyChangeStatement> once;
    if (key_changes) once.emplace(tabledesc_catalogue(table), table);
    const bool local = reads_local_file(c);
    for (size_t k = 0; !e && k < changes.size(); ++k) {
      bool found = true;
      e = key_changes || !rework ? seek_key(c, keys, changes[k].key, &found) : find_again(c, keys, changes[k], &found);
      const uint64_t read_at = c->file ? c->file->block_changes : 0;
      // Shown once the record is found and before its lock is taken.
      if (!e) e = progress(k, changes.size());
      if (e || !found) continue;
      if (rework) {
        // Under the record's lock the record is as it stands now: another
        // station (or window) may have changed it since the scan, and
        // values worked out from what the scan saw would write over that
        // change.  A record that no longer passes is left as it is.  (New
        // keys worked out again from a record changed meanwhile may no
        // longer follow the order chosen: a key still held is then the
        // store's refusal, and the statement changes nothing.)
        bool passes = true;
        const bool still_as_read = local && c->file->block_changes == read_at;
        e = rework_under_lock(c, condition, sets, targets, keys, changes[k], still_as_read, &passes);
        if (!e && !passes) {
          if (cursor_state(c) == kStateEditing) e = cursor_change_state(c, kStateCancel);
          continue;
        }
      }
      if (!e) e = put_values(c, targets, changes[k].values);
      if (!e && key_changes) e = action_refuse_null_key(c);
      if (!e) e = cursor_change_state(c, kStateReading);
      if (e) cursor_change_state(c, kStateCancel).ignore();
      if (!e) ++*count;
      // Stored: its values are needed no more.
      release_all(targets, changes[k].values);
      std::vector<TypedValue>().swap(changes[k].values);
    }
  }
  return blockfile_end_update(std::move(e));
}

// The SET items of an UPDATE and the fields they set.
Err update_items(QueryPart* root, std::vector<FieldDesc*>* sets, std::vector<FieldDesc*>* targets, bool* key_changes) {
  *key_changes = false;
  for (FieldDesc* f = root->fields ? root->fields->fields : nullptr; f; f = f->next) {
    FieldDesc* target = field_base_field(f);
    if (!f->code || !target || target == f) return internal_fault("An UPDATE item without a value");
    if (target->flags & kFieldKey) *key_changes = true;
    sets->push_back(f);
    targets->push_back(target);
  }
  return Err();
}

std::vector<FieldDesc*> key_fields(TableDesc* table) {
  std::vector<FieldDesc*> keys;
  for (FieldDesc* f = field_first(table); f && (f->flags & kFieldKey); f = f->next) keys.push_back(f);
  return keys;
}

// Changes the records of `table` the rows name by their keys, each with
// the rows' values (an UPDATE over joined tables or through a query).
Err update_by_keys(TableDesc* table, const std::vector<FieldDesc*>& sets, const std::vector<FieldDesc*>& targets,
                   bool key_changes, std::vector<JoinedActionRow>& rows, int32_t* count) {
  const std::vector<FieldDesc*> keys = key_fields(table);
  RecordUpdates changes;
  for (JoinedActionRow& row : rows) changes.push_back({-1, std::move(row.key), std::move(row.values)});
  rows.clear();
  RecordCursor* c = nullptr;
  Err e = cursor_open_on_table(table, nullptr, kLockNone, kCursorKindTable, &c);
  if (!e) e = apply_changes(c, table, nullptr, sets, targets, keys, key_changes, false, changes, count);
  for (RecordUpdate& change : changes) release_change(change, keys, targets);
  if (!c) return e;
  e = progress_end(e);
  e = cursor_flush_database(c, e);
  return cursor_close(c, e);
}

// An UPDATE over joined tables: the records of its target that rows of the
// join pass, each with the values of the first such row.
Err run_update_joined(QueryPart* root, int32_t* count) {
  TableDesc* table = nullptr;
  QB_TRY(joined_action_target(root, 4, &table));
  std::vector<FieldDesc*> sets, targets;
  bool key_changes = false;
  QB_TRY(update_items(root, &sets, &targets, &key_changes));
  std::vector<JoinedActionRow> rows;
  QB_TRY(joined_action_rows(root, table, key_fields(table), sets, targets, &rows));
  return update_by_keys(table, sets, targets, key_changes, rows, count);
}

// An UPDATE through a stored query: the records of its target that rows of
// the query pass, each with the values of the first such row.
Err run_update_through_query(QueryPart* root, int32_t* count) {
  std::vector<FieldDesc*> sets, targets;
  bool key_changes = false;
  QB_TRY(update_items(root, &sets, &targets, &key_changes));
  std::vector<TableDesc*> tables;
  std::vector<std::vector<JoinedActionRow>> rows;
  QB_TRY(query_action_rows(root, kItemKindUpdate, sets, targets, &tables, &rows));
  return update_by_keys(tables.front(), sets, targets, key_changes, rows.front(), count);
}

Err run_update(QueryPart* root, int32_t* count) {
  if (joined_action_over_join(root)) return run_update_joined(root, count);
  if (query_action_through_query(root)) return run_update_through_query(root, count);
  TableDesc* table = nullptr;
  QB_TRY(target_table(root->left, &table));
  std::vector<FieldDesc*> sets, targets;
  bool key_changes = false;
  QB_TRY(update_items(root, &sets, &targets, &key_changes));
  // Records are found again by the keys they had: a key change moves the
  // record among the others, and another station may add or delete
  // records before it while the statement runs.
  const std::vector<FieldDesc*> keys = key_fields(table);
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, kCursorKindTable, &c));
  // First every chosen record; then the changes.  Values that move keys
  // are worked out over the record as it was, since the order of the
  // changes depends on them; the others only under each record's lock.
  RecordUpdates changes;
  Err e;
  ChosenScan scan(c, root->condition);
  while (!e) {
    int32_t position = 0;
    e = scan.next(&position);
    if (e || position < 0) break;
    int pass = 1;
    if (root->condition) e = expr_evaluate_as_type(root->condition, cursor_record_buffer(c), 0, &pass);
    if (e || !pass) continue;
    RecordUpdate change;
    change.position = position;
    change.key = std::vector<TypedValue>(keys.size());
    // Values that move no key are worked out under each record's lock
    // (rework_under_lock): none is kept for the scan's hundreds of
    // thousands of records meanwhile.
    if (key_changes) change.values = std::vector<TypedValue>(sets.size());
    for (TypedValue& v : change.key) value_init_text(&v);
    for (TypedValue& v : change.values) value_init_text(&v);
    for (size_t i = 0; !e && i < keys.size(); ++i) {
      TypedValue have;
      e = field_get_value(keys[i], cursor_record_buffer(c), &have);
      if (!e) e = value_copy(field_value_type(keys[i]), &change.key[i], &have);
    }
    for (size_t i = 0; !e && key_changes && i < sets.size(); ++i)
      e = action_work_out(sets[i], cursor_record_buffer(c), &change.values[i]);
    changes.push_back(std::move(change));
  }
  if (!e) e = apply_changes(c, table, root->condition, sets, targets, keys, key_changes, true, changes, count);
  for (RecordUpdate& change : changes) release_change(change, keys, targets);
  e = progress_end(e);
  e = cursor_flush_database(c, e);
  return cursor_close(c, e);
}

// The positions, in order, of the records of the cursor's table whose keys
// the rows hold (each once; a key no record holds any more names none).
Err positions_of_keys(RecordCursor* c, std::vector<JoinedActionRow>& rows, std::vector<int32_t>* positions) {
  const std::vector<FieldDesc*> keys = key_fields(cursor_table(c));
  Err e;
  for (size_t k = 0; !e && k < rows.size(); ++k) {
    bool found = false;
    e = seek_key(c, keys, rows[k].key, &found);
    int32_t position = kMoveCurrent;
    if (!e && found) e = cursor_locate(c, &position, nullptr, nullptr);
    if (!e && found && position >= 0) positions->push_back(position);
  }
  std::sort(positions->begin(), positions->end());
  positions->erase(std::unique(positions->begin(), positions->end()), positions->end());
  return e;
}

// The positions, in order, of the target's records that rows of a join
// pass (a DELETE over joined tables).
Err joined_records(QueryPart* root, RecordCursor* c, std::vector<int32_t>* positions) {
  TableDesc* table = cursor_table(c);
  const std::vector<FieldDesc*> keys = key_fields(table);
  std::vector<JoinedActionRow> rows;
  QB_TRY(joined_action_rows(root, table, keys, {}, {}, &rows));
  Err e = positions_of_keys(c, rows, positions);
  joined_action_rows_free(&rows, keys, {});
  return e;
}

// Deletes the records at `positions` (in order) of the cursor's table,
// inside the caller's update bracket.
Err delete_positions(RecordCursor* c, std::vector<int32_t> positions) {
  TableDesc* table = cursor_table(c);
  if (rel_any(tabledesc_catalogue(table))) {
    // The chosen records go as one: a record another chosen record refers
    // to refuses nothing, and each related table is read once.
    return rel_delete_records(tabledesc_catalogue(table), c, positions,
                              [](size_t done, size_t count) { return progress(done, count); });
  }
  // From the last: a deletion moves none of the records still to go.
  for (size_t k = positions.size(); k-- > 0;) {
    QB_TRY(progress(positions.size() - 1 - k, positions.size()));
    int32_t position = positions[k];
    QB_TRY(cursor_locate(c, &position, nullptr, nullptr));
    if (position < 0) break;
    QB_TRY(cursor_delete(c, 0));
  }
  return Err();
}

// A DELETE through a stored query: the records that the rows it passes
// hold of each table the query's rows are deleted from, table by table in
// one update bracket.  A table's records are found when its turn comes, so
// that a record an earlier table's deletion took with it (a relation that
// cascades) is not looked for again.
Err run_delete_through_query(QueryPart* root, int32_t* count) {
  std::vector<TableDesc*> tables;
  std::vector<std::vector<JoinedActionRow>> rows;
  QB_TRY(query_action_rows(root, kItemKindDelete, {}, {}, &tables, &rows));
  Err e;
  RecordCursor* last = nullptr;
  blockfile_begin_update();
  blockfile_update_may_spill();  // its records go through the trees only
  for (size_t k = 0; !e && k < tables.size(); ++k) {
    RecordCursor* c = nullptr;
    e = cursor_open_on_table(tables[k], nullptr, kLockNone, kCursorKindTable, &c);
    std::vector<int32_t> positions;
    if (!e) e = positions_of_keys(c, rows[k], &positions);
    if (!e) e = delete_positions(c, positions);
    if (!e) *count += static_cast<int32_t>(positions.size());
    if (!c) break;
    if (last) e = cursor_close(last, e);
    last = c;
  }
  for (size_t k = 0; k < tables.size(); ++k) joined_action_rows_free(&rows[k], key_fields(tables[k]), {});
  e = blockfile_end_update(std::move(e));
  if (e) *count = 0;
  e = progress_end(e);
  if (!last) return e;
  e = cursor_flush_database(last, e);
  return cursor_close(last, e);
}

Err run_delete(QueryPart* root, int32_t* count) {
  if (query_action_through_query(root)) return run_delete_through_query(root, count);
  const bool joined = joined_action_over_join(root);
  TableDesc* table = nullptr;
  QB_TRY(joined ? joined_action_target(root, 5, &table) : target_table(root->left, &table));
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, kCursorKindTable, &c));
  std::vector<int32_t> positions;
  Err e = joined ? joined_records(root, c, &positions) : chosen_records(c, root->condition, &positions);
  // The statement is one update bracket: a relation that refuses a record
  // part-way, Escape, a full disc or a process that ends deletes nothing.
  *count = static_cast<int32_t>(positions.size());
  blockfile_begin_update();
  blockfile_update_may_spill();  // its records go through the trees only
  if (!e) e = delete_positions(c, std::move(positions));
  e = blockfile_end_update(std::move(e));
  e = progress_end(e);
  e = cursor_flush_database(c, e);
  return cursor_close(c, e);
}

Err run_insert(QueryPart* root, int32_t* added) {
  TableDesc* table = nullptr;
  if (query_action_through_query(root)) {
    // Into a stored query: the one table under it whose fields the
    // columns name takes the new records.
    std::vector<TableDesc*> tables;
    QB_TRY(query_action_tables(root, kItemKindAppend, &tables));
    table = tables.front();
  } else {
    QB_TRY(target_table(root->left, &table));
  }
  QueryPart* select = root->right;
  if (!select || !select->fields) return internal_fault("INSERT without a SELECT");
  std::vector<FieldDesc*> columns, targets;
  for (FieldDesc* f = root->fields ? root->fields->fields : nullptr; f; f = f->next) {
    FieldDesc* target = field_base_field(f);
    if (!f->code || !target || target == f) return internal_fault("An INSERT column without a value");
    columns.push_back(f);
    targets.push_back(target);
  }
  // A SELECT of the target table never sees its own insertions: its rows
  // are worked out in full before the first is stored.  A SELECT of
  // another table may be stepped as the rows are stored.
  RecordCursor* rows = nullptr;
  QB_TRY(recordset_open_reader(select->fields, nullptr, table, &rows));
  RecordCursor* c = nullptr;
  Err e = cursor_open_on_table(table, nullptr, kLockNone, kCursorKindTable, &c);
  const size_t count = rows->count > 0 ? static_cast<size_t>(rows->count) : 0;
  // The records are added as one, in one update bracket (a refusal part-way
  // adds nothing), each stored in bulk: the bracket's end writes them all
  // at once, instead of one commit per record, and no stored record is
  // read back.  A bulk store raises the checks of relations record by record.
  blockfile_begin_update();
  blockfile_update_may_spill();  // its records go through the trees only
  // Keys arriving in ascending order take the tree's append path; the first
  // key that does not ends that for the rest of the statement.
  bool ascending = true;
  std::vector<uint8_t> last_key;
  for (int32_t request = kMoveFirst; !e; request = kMoveNext) {
    int32_t position = request;
    e = cursor_locate(rows, &position, nullptr, nullptr);
    if (e || position < 0) break;
    // Rows stepped as they are stored (no count known at the start) report
    // their progress as the table is read.
    if (count) e = progress(static_cast<size_t>(position), count);
    std::vector<TypedValue> values(columns.size());
    for (TypedValue& v : values) value_init_text(&v);
    for (size_t i = 0; !e && i < columns.size(); ++i) e = action_work_out(columns[i], cursor_record_buffer(rows), &values[i]);
    if (!e) e = cursor_change_state(c, kStateNewBlank);
    if (!e) e = put_values(c, targets, values);
    if (!e) e = action_refuse_null_key(c);
    if (!e) e = cursor_store_bulk(c, kCursorBracket | (ascending ? kCursorSequential : 0u));
    if (!e) ++*added;
    if (!e && ascending && c->packed) {
      const KeyRef key = key_ref_for_table(cursor_table(c), &c->packed->data, 0, c->packed->key_length);
      const uint8_t* bytes = key_ref_bytes(key);
      if (position > 0 && key_ref_compare(key, last_key.data(), static_cast<uint32_t>(last_key.size())) <= 0)
        ascending = false;
      last_key.assign(bytes, bytes ? bytes + key.length : bytes);
    }
    release_all(targets, values);
  }
  // The cursor leaves its new record; nothing more is stored.
  if (c) {
    const Err settled = cursor_change_state(c, e ? kStateCancel : kStateReading);
    if (!e) e = settled;
  }
  e = blockfile_end_update(std::move(e));
  e = progress_end(e);
  if (c) e = cursor_close(c, cursor_flush_database(c, e));
  return cursor_close(rows, e);
}

Err create_table(QueryPart* root) {
  DatabaseCatalogue* cat = part_catalogue(root);
  const char* name = part_name(root);
  if (!cat || !name || !*name) return internal_fault("CREATE TABLE without a name");
  if (cat_find_item_by_name(cat, name)) return err_make(0, "ErBadTableName", name);
  int32_t number = -1;
  QB_TRY(cat_new_table(cat, name, &number));
  TableDesc* t = cat_find_table(cat, number);
  if (!t) return internal_fault("A new table the catalogue does not hold");
  bool keyed = false;
  for (FieldDesc* column = root->fields ? root->fields->fields : nullptr; column; column = column->next) {
    FieldDesc* f = nullptr;
    QB_TRY(fieldlist_append_new(t, &f));
    f->type = f->result_type = column->type;
    const uint32_t kept = column->flags & (kFieldKey | kFieldDescending | kFieldTerritoryMask);
    // A formula's value is worked out, never stored.
    f->flags = kept | kFieldEditable | (column->type == kTypeFormula ? 0u : kFieldStored);
    if (!(kept & kFieldTerritoryMask)) f->flags |= 1u << kFieldTerritoryShift;
    if (kept & kFieldKey) keyed = true;
    QB_TRY(field_set_name(f, field_name(column)));
    if (column->type == kTypeFormula && column->expression.bytes())
      QB_TRY(flex_set_string(&f->expression, column->expression.bytes()));
  }
  table_set_unique_key(t, keyed);
  QB_TRY(table_reorder_fields(t));
  QB_TRY(catalogue_write_fields(cat, t, true, true));
  QB_TRY(catalogue_write_query_row(cat, 0));
  QB_TRY(cat->handle->write_catalogue_rows(cat));
  return Err();
}

// Whether a cursor other than the drop's own reads the table: a window's
// or a program's cursor on it, or the base cursor an edit through a view
// keeps.  Its field list would be freed under it.
bool drop_table_read_by_cursor(const DatabaseCatalogue* cat, const TableDesc* node, int32_t number) {
  for (RecordCursor* c = cursor_open_list(); c; c = c->next_open) {
    if (c->table == node) return true;
    if (c->table && c->table_number == number && tabledesc_catalogue(c->table) == cat) return true;
  }
  return false;
}

// Drops a table: its records, its fields' rows, its item and its slot.
Err drop_table(QueryPart* root) {
  DatabaseCatalogue* cat = part_catalogue(root);
  const char* name = part_name(root);
  CatalogueItem* item = cat && name ? cat_find_item_by_name(cat, name) : nullptr;
  if (!item || !cat_is_table_number(item->number) || (item->flags & kItemHidden))
    return err_make(0, "ErSQL6", name ? name : "");
  // An open query, ordering or view of it still reads it.
  if (item->open_refs > 0 || item->opening) return err_make(0, "ErDelTable", name);
  const int32_t number = item->number;
  TableDesc* node = cat_find_table(cat, number);
  if (!node) return err_make(0, "ErSQL6", name);
  if (drop_table_read_by_cursor(cat, node, number)) return err_make(0, "ErDelTable", name);
  // A relation joins it: its records cannot go while the relation holds.
  bool related = false;
  QB_TRY(rel_table_related(cat, node, &related));
  if (related) return err_make(0, "ErDelTable", name);
  if (LayoutEntry* shown = cat_layout_showing_table(cat, number))
    return err_make(1, "ErFldsUsed", cat_layout_shown_name(shown).c_str());
  DatabaseHandle* h = dbhandle_from_link(cat->handle);
  if (!h) return internal_fault("Dropping a table of a database without a handle");
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(node, nullptr, kLockNone, kCursorKindTable, &c));
  QB_TRY(cursor_close(c, cursor_delete_all_records(c)));
  QB_TRY(catalogue_delete_fields(cat, number));
  // The item goes (and its table's field list leaves the table list with
  // it); then the list is freed and the slot let go.
  QB_TRY(cat_query_discard(item, Err()));
  if (cat_find_table(cat, number) == node) cat_table_unlink(node, cat);
  QB_TRY(fieldlist_free(node, Err()));
  QB_TRY(dbhandle_release_table(h, static_cast<uint32_t>(number)));
  QB_TRY(catalogue_write_query_row(cat, 0));
  return cat->handle->write_catalogue_rows(cat);
}

// A new table's item, fields and catalogue rows, or a dropped table's
// records and rows, are written as one update bracket: a file stopped part
// of the way never holds a catalogue that disagrees with its tables.
Err run_create(QueryPart* root) {
  blockfile_begin_update();
  return blockfile_end_update(create_table(root));
}

Err run_drop(QueryPart* root) {
  blockfile_begin_update();
  return blockfile_end_update(drop_table(root));
}

// A statement typed against a served database that changes its records
// runs on the server, where its records are, as one update bracket there:
// run here, each record would change by a call of its own, and a refusal
// part-way would leave the records before it changed.  *ran is false when
// the statement is not such a one, or the server runs no statements.
Err run_on_server(CatalogueItem* item, int32_t* count, bool* ran) {
  *ran = false;
  DatabaseCatalogue* cat = item->catalogue;
  if (!cat || !cat_is_remote(cat) || !cat->handle) return Err();
  if (item->kind != 2 && item->kind != 4 && item->kind != 5) return Err();
  // Parameters are given here, and a statement built from a form has no
  // text of its own.
  if (cat_query_parameters(item) || !cat_item_has_sql_text(item)) return Err();
  std::string text;
  QB_TRY(cat_query_get_sql(item, kModeStored, &text));
  return cat->handle->served_statement(text, count, ran);
}

void fields_of_code(const CodeBlock* chain, std::vector<FieldDesc*>* out) {
  for (const CodeBlock* b = chain; b; b = b->next)
    code_for_each_field(b, [&](FieldDesc* f) {
      out->push_back(f);
      return true;
    });
}

// Every field a part's conditions and columns read, down its operands.
void fields_read_by(const QueryPart* p, bool columns_shown, std::vector<FieldDesc*>* read, int depth) {
  if (!p || depth > 64) return;
  fields_of_code(p->condition, read);
  for (const TableDesc* list : {p->fields, p->linked_fields, p->extra_fields})
    for (FieldDesc* f = list ? list->fields : nullptr; f; f = f->next) {
      // A table's own Formula field is read as itself: its access is its own.
      if (f->owner && f->owner->real_table) continue;
      fields_of_code(f->code, read);
      // A column of a SELECT that shows a field reads it.
      if (columns_shown && !f->code && f->source) read->push_back(f->source);
    }
  fields_read_by(p->left, true, read, depth + 1);
  fields_read_by(p->right, true, read, depth + 1);
}

}  // namespace

Err action_query_allowed(const CatalogueItem* item, QueryPart* root) {
  // CREATE TABLE (kind 3) and DROP TABLE (kind 6) change the design.
  if (item->kind == kItemKindMakeTable || item->kind == kItemKindNotTable) return record_design_refused(item->catalogue);
  ActionFields fields;
  QB_TRY(action_query_fields(item, root, &fields));
  if (const uint32_t right = action_query_right(item->kind)) {
    QB_TRY(record_right_refused(fields.table, right));
    for (TableDesc* table : fields.also) QB_TRY(record_right_refused(table, right));
  }
  for (FieldDesc* f : fields.written)
    if (!record_field_writable(f)) return record_field_refused(f);
  for (FieldDesc* f : fields.read)
    if (!record_field_readable(f)) return record_field_unseen(f);
  return Err();
}

namespace {

Err run_here(CatalogueItem* item, QueryPart* root, int32_t* count) {
  QB_TRY(action_query_allowed(item, root));
  switch (item->kind) {
    case 0:
    case 1: return Err();  // a SELECT (or SELECT SUBVIEW) changes nothing
    case 2: return run_insert(root, count);
    case 3: return run_create(root);
    case 4: return run_update(root, count);
    case 5: return run_delete(root, count);
    case 6: return run_drop(root);
    default: return err_make(0, "ErAct", static_cast<int>(item->kind));
  }
}

}  // namespace

std::string action_query_done_text(int32_t kind, int32_t count) {
  const char* token = kind == kItemKindAppend   ? "ActAdded"
                      : kind == kItemKindUpdate ? "ActChanged"
                      : kind == kItemKindDelete ? "ActDeleted"
                                                : nullptr;
  if (!token || count < 0) return {};
  char said[128];
  std::snprintf(said, sizeof said, msgs_lookup(token), int(count));
  return said;
}

uint32_t action_query_right(int32_t kind) {
  switch (kind) {
    case kItemKindAppend: return kPwAdd;
    case kItemKindUpdate: return kPwUpdate;
    case kItemKindDelete: return kPwDelete;
    default: return 0;
  }
}

Err action_query_fields(const CatalogueItem* item, QueryPart* root, ActionFields* out) {
  *out = ActionFields{};
  if (!item || !root) return Err();
  // A SELECT reads what its parts read and what its columns show.
  if (item->kind == kItemKindSelect || item->kind == kItemKindJoin) {
    fields_read_by(root, true, &out->read, 0);
    return Err();
  }
  if (!action_query_right(item->kind)) return Err();
  const bool through_query = query_action_through_query(root);
  if (through_query) {
    std::vector<TableDesc*> tables;
    QB_TRY(query_action_tables(root, item->kind, &tables));
    out->table = tables.front();
    out->also.assign(tables.begin() + 1, tables.end());
    // The rows the statement may change are the query's: what its own
    // conditions read chooses them too.
    fields_read_by(part_of_list(query_action_leaf(root)->fields), false, &out->read, 0);
  } else if (item->kind != kItemKindAppend && joined_action_over_join(root))
    QB_TRY(joined_action_target(root, item->kind, &out->table));
  else
    QB_TRY(target_table(root->left, &out->table));
  // The SET targets and INSERT columns: what each item writes is its base
  // field; its value's code is read.  A DELETE's list writes nothing.
  TableDesc* items = item->kind == kItemKindDelete ? nullptr : root->fields;
  for (FieldDesc* f = items ? items->fields : nullptr; f; f = f->next) {
    if (FieldDesc* target = field_base_field(f); target && target != f) out->written.push_back(target);
    fields_of_code(f->code, &out->read);
  }
  fields_of_code(root->condition, &out->read);
  fields_read_by(root->left, false, &out->read, 0);
  fields_read_by(root->right, true, &out->read, 0);
  return Err();
}

Err action_query_run_item(CatalogueItem* item) {
  CompiledView* compiled = nullptr;
  QB_TRY(cat_query_open(item, &compiled));
  return cat_query_release(item, action_query_run(item, compiled->root));
}

namespace {

// A statement whose view has been built (a script's Execute opens it)
// reads a stored query through a fresh copy of the query's tree that the
// planner put in its place.  Its records are chosen through the query
// itself, so it is compiled again from its text, unplanned, and run so.
Err run_unplanned(CatalogueItem* item, int32_t* count) {
  std::string text;
  QB_TRY(cat_query_get_sql(item, kModeStored, &text));
  CatalogueItem* fresh = nullptr;
  QB_TRY(cat_create_temp_item(item->catalogue, nullptr, &fresh));
  fresh->kind = item->kind;
  Err e = cat_query_set_sql(fresh, kModeStored, text);
  CompiledView* compiled = nullptr;
  if (!e) e = cat_query_open(fresh, &compiled);
  if (e) return cat_query_discard(fresh, e);
  return cat_query_release(fresh, run_here(fresh, compiled->root, count));
}

bool reads_expanded_query(const CatalogueItem* item, const QueryPart* root) {
  return (item->kind == kItemKindAppend || item->kind == kItemKindUpdate || item->kind == kItemKindDelete) &&
         root->left && root->left->expanded_from != 0 && cat_item_has_sql_text(item);
}

}  // namespace

Err action_query_run(CatalogueItem* item, QueryPart* root, int32_t* count) {
  int32_t changed = 0;
  if (count) *count = 0;
  if (!item || !root) return internal_fault("An action without a statement");
  bool ran = false;
  QB_TRY(run_on_server(item, &changed, &ran));
  Err e = ran                                  ? Err()
          : reads_expanded_query(item, root) ? run_unplanned(item, &changed)
                                               : run_here(item, root, &changed);
  if (count) *count = e ? 0 : changed;
  return e;
}
