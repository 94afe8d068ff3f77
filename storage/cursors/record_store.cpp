// Record cursors: storing new and changed records, deleting, deleting all,
// flushing, and the checks a record passes before it is stored.
#include <cstdio>
#include <vector>

#include "catalogue/passwords/passwd_block.h"
#include "storage/cursors/cursor_states.h"
#include "storage/records/field_checks.h"
#include "storage/records/field_values.h"
#include "storage/records/record_codec.h"
#include "storage/cursors/record_cursor.h"
#include "storage/passwords/record_rights.h"
#include "storage/remote/request_link.h"
#include "storage/trees/tree.h"
#include "storage/files/update_bracket.h"

namespace {

RecordCheck g_check = nullptr;

// A cursor whose edit states say what a store means: a database's, or one
// whose driver changes records itself (it keeps the states).
// A cursor whose records are made of records of other tables (a query's
// result) has no record of its own to write: its driver stores the edits
// it handed to those tables when the cursor goes back to reading.
bool stores_through_driver(const RecordCursor* c) {
  return c->driver && c->driver->set_mode && !c->driver->replace;
}

bool keeps_states(const RecordCursor* c) {
  return file_type_is_database(c->file_type) || (c->driver && c->driver->replace);
}

// A record buffer as the field checks read it: the current values, a field
// not read as its null.
class BufferCheckRecord : public FieldCheckRecord {
 public:
  explicit BufferCheckRecord(RecordBuffer* b) : b_(b) {}
  Err field_value(FieldDesc* field, FieldType* type_out, const TypedValue** value_out) override {
    if (const TypedValue* v = recbuf_current_value(field, b_)) {
      *type_out = recbuf_current_type(field, b_);
      *value_out = v;
      return Err();
    }
    *type_out = field->type == kTypeFormula ? field_value_type(field) : field->type;
    value_init_text(&null_);
    value_set_null(*type_out, &null_);
    *value_out = &null_;
    return Err();
  }
  RecordBuffer* buffer() override { return b_; }

 private:
  RecordBuffer* b_;
  TypedValue null_;
};

// Every stored field of the record passes its checks: filled in when it
// must be, and its check expression.
Err check_fields(RecordCursor*, RecordBuffer* b) {
  BufferCheckRecord record(b);
  for (FieldDesc* f = field_first(b->table); f; f = f->next)
    if (recbuf_slot(b, f) >= 0 && f->type != kTypeFormula) QB_TRY(field_validate(f, record, false));
  return Err();
}

// The tree's flags of a cursor operation, with the whole-table lock check
// unless the cursor holds such a lock itself.
uint32_t store_flags(const RecordCursor* c, uint32_t flags) {
  uint32_t f = flags & (kStoreSequential | kStoreMissing | kStoreDuplicate | kStoreReplace | kStoreToBatch |
                        kStoreKeepCursors);
  if (c->lock_mode == kLockNone) f |= kStoreCheckTableLock;
  return f;
}

// Runs `work` inside an update bracket when the flags ask for one, then
// flushes when they ask for that.
template <class Work>
Err bracketed(RecordCursor* c, uint32_t flags, Work work) {
  const bool bracket = (flags & (kCursorBracket | kCursorFlush)) != 0;
  if (bracket) blockfile_begin_update();
  Err e = work(flags & ~kCursorFlush);
  if (bracket) e = blockfile_end_update(std::move(e));
  if (!e && (flags & kCursorFlush)) e = cursor_flush_database(c, Err());
  return e;
}

// After a store: the stored image becomes the entry copy, unpacked again.
Err take_stored_image(RecordCursor* c) {
  RecordBuffer* b = c->record;
  ByteBuffer* entry;
  QB_TRY(recbuf_entry_copy(b, &entry));
  buffer_swap(entry, c->packed);
  entry->key_length = c->packed->key_length;
  entry->flags = 0;
  return c->driver && c->driver->unpack ? c->driver->unpack(b, entry) : recbuf_unpack_entry(b);
}

Err packed_image(RecordCursor* c) {
  if (!c->packed) QB_TRY(buffer_create(kEntryCopySize, &c->packed));
  if (!c->driver || !c->driver->pack) return record_damaged_error();
  return c->driver->pack(c->record, c->packed, 0);
}

// Makes sure that the buffer holds every old value of the current record,
// keeping its edits.
Err read_whole_record(RecordCursor* c) {
  RecordBuffer* b = c->record;
  if (recbuf_whole_record(b) || !c->store) return Err();
  ByteBuffer* entry;
  QB_TRY(recbuf_entry_copy(b, &entry));
  int32_t request = kMoveCurrent;
  uint32_t count = 0;
  // The new values stay in their slots; only their bits need keeping.
  std::vector<uint8_t> edits(b->states, b->states + b->slot_count);
  QB_TRY(c->driver->read(c, &request, &count, nullptr, entry));
  if (!buffer_has_record(entry)) return record_damaged_error();
  QB_TRY(c->driver->unpack(b, entry));
  for (uint32_t i = 0; i < b->slot_count; ++i) b->states[i] |= edits[i] & kSlotNew;
  return Err();
}

// Whether any field the buffer holds has a value (a Formula's is worked
// out, so it does not count).
bool holds_a_value(RecordBuffer* b) {
  for (FieldDesc* f = field_first(b->table); f; f = f->next) {
    if (f->type == kTypeFormula || recbuf_slot(b, f) < 0) continue;
    const TypedValue* v = recbuf_current_value(f, b);
    if (v && !value_is_null(recbuf_current_type(f, b), *v)) return true;
  }
  return false;
}

// Stores the buffer as a new record; with `read_back` the stored image
// becomes the buffer's record (a bulk store skips that: nothing reads it).
Err insert_record(RecordCursor* c, uint32_t flags, bool read_back) {
  RecordBuffer* b = c->record;
  const bool stores_empty = c->table && c->table->item && (c->table->item->item_flags() & 2);
  // A new record dropped by cursor_delete, or one whose keys are all
  // null, is not stored.  A table without a record store here (a served
  // one) has its new record's identifier given as its driver writes it:
  // there a null identifier leaves out only a record with no value at all.
  // Taken for an empty one, every record added to a served table was
  // dropped without a word.
  const bool identified_on_write = !c->store && table_surrogate_field(c->table) != nullptr && holds_a_value(b);
  if (!recbuf_whole_record(b) || (recbuf_keys_null(b, false) && !stores_empty && !identified_on_write)) return Err();
  QB_TRY(record_right_refused(c->table, c->moving_records ? kPwUpdate : kPwAdd));
  if (!c->moving_records) QB_TRY(record_fields_refused(b, true));
  // A Formula field whose formula gives another type than it declares is
  // refused ("ErFTypeS"), not stored as a null; one that agrees is stored
  // worked out.
  QB_TRY(field_check_formula_type(b, false, false));
  QB_TRY((g_check ? g_check : check_fields)(c, b));
  QB_TRY(packed_image(c));
  if (!c->driver->write) return err_make(1, "ReadOnly");
  QB_TRY(c->driver->write(c, 0, store_flags(c, flags)));
  return read_back ? take_stored_image(c) : Err();
}

// The next surrogate number for a bulk store's record whose table has a
// surrogate field and whose value is still null.
Err bulk_surrogate(RecordCursor* c) {
  FieldDesc* id = table_surrogate_field(c->table);
  if (!id || !c->file) return Err();
  const TypedValue* v = recbuf_current_value(id, c->record);
  if (v && !value_is_null(kTypeInteger, *v)) return Err();
  uint32_t value = 0;
  QB_TRY(c->file->next_surrogate(static_cast<uint32_t>(c->table_number), 1, &value));
  TypedValue next;
  next.word = static_cast<int32_t>(value);
  return recbuf_store_value(id, c->record, &next);
}

Err update_record(RecordCursor* c, uint32_t flags) {
  RecordBuffer* b = c->record;
  if (!c->store || !file_type_is_database(c->file_type)) return err_make(1, "ReadOnly");
  QB_TRY(record_right_refused(c->table, kPwUpdate));
  QB_TRY(read_whole_record(c));
  QB_TRY(record_fields_refused(b, false));
  QB_TRY(field_check_formula_type(b, false, false));
  QB_TRY((g_check ? g_check : check_fields)(c, b));
  const int32_t identifier = recbuf_identifier(c->table, b);
  const int32_t surrogate = identifier > 0 ? identifier : kSurrogateKeep;
  ByteBuffer* entry = b->entry;
  KeyRef old_key, new_key;
  const bool has_old = !recbuf_keys_null(b, true) && buffer_has_record(entry);
  if (has_old) {
    old_key = key_ref_for_table(c->table, &entry->data, static_cast<uint32_t>(entry->offset), entry->key_length);
  }
  const bool has_new = !recbuf_keys_null(b, false);
  if (has_new) {
    QB_TRY(packed_image(c));
    new_key = key_ref_for_table(c->table, &c->packed->data, 0, c->packed->key_length);
  }
  if (!has_old && !has_new) return Err();
  QB_TRY(store_cursor_store(c->store, has_old ? &old_key : nullptr, has_new ? &new_key : nullptr,
                            has_new ? c->packed : nullptr, surrogate, c, store_flags(c, flags)));
  if (!has_new) {
    recbuf_mark_all_unread(b);
    return Err();
  }
  return take_stored_image(c);
}

Err delete_record(RecordCursor* c, uint32_t flags) {
  RecordBuffer* b = c->record;
  if (!c->store || !file_type_is_database(c->file_type)) return err_make(1, "ReadOnly");
  QB_TRY(record_right_refused(c->table, c->moving_records ? kPwUpdate : kPwDelete));
  QB_TRY(read_whole_record(c));
  if (recbuf_keys_null(b, true) || !buffer_has_record(b->entry)) return Err();
  ByteBuffer* entry = b->entry;
  const KeyRef key =
      key_ref_for_table(c->table, &entry->data, static_cast<uint32_t>(entry->offset), entry->key_length);
  return store_cursor_delete(c->store, key, c, store_flags(c, flags) & ~kStoreCheckTableLock);
}

// The state reached after a store: reading, without storing again.
Err settle(RecordCursor* c) {
  // A driver that changes records itself keeps the state word here.
  if (!c->store && c->driver && c->driver->replace) c->state = kStateReading;
  QB_TRY(cursor_set_node_state(c, nullptr, kStateReading));
  cursor_propagate_state(c);
  return Err();
}

bool state_stores(int32_t state, bool existing) {
  if (existing) return state == kStateEditing || state == kStateFieldChanged;
  return state == kStateNewBlankChanged || state == kStateNewCopyChanged;
}

}  // namespace

void cursor_set_record_check(RecordCheck check) { g_check = check; }
bool cursor_set_record_check_installed() { return g_check != nullptr; }

Err cursor_store_new(RecordCursor* cursor, uint32_t flags) {
  RecordCursor* c = cursor_root(cursor);
  if (stores_through_driver(c)) return c->driver->set_mode(c, nullptr, kStateReading);
  if ((flags & kCursorByState) && keeps_states(c)) {
    if (state_stores(c->state, true)) return cursor_store_changed(c, flags);
    if (!state_stores(c->state, false)) return Err();
  }
  QB_TRY(bracketed(c, flags, [&](uint32_t f) { return insert_record(c, f, true); }));
  return settle(c);
}

Err cursor_store_bulk(RecordCursor* cursor, uint32_t flags) {
  RecordCursor* c = cursor_root(cursor);
  if (!cursor_state_is_new(c->state) || !keeps_states(c)) return err_make(1, "ErBadRec");
  QB_TRY(bulk_surrogate(c));
  QB_TRY(bracketed(c, flags, [&](uint32_t f) { return insert_record(c, f, false); }));
  // The next record starts blank: its fields' values are nulls again (the
  // new values stay in their slots until they are overwritten).
  recbuf_clear_bit2(c->record);
  return Err();
}

Err cursor_store_changed(RecordCursor* cursor, uint32_t flags) {
  RecordCursor* c = cursor_root(cursor);
  if (stores_through_driver(c)) return c->driver->set_mode(c, nullptr, kStateReading);
  if ((flags & kCursorByState) && keeps_states(c)) {
    if (state_stores(c->state, false)) return cursor_store_new(c, flags);
    if (!state_stores(c->state, true)) return Err();
  }
  if (c->driver && c->driver->replace) {
    QB_TRY(record_right_refused(c->table, kPwUpdate));
    QB_TRY((g_check ? g_check : check_fields)(c, c->record));
    QB_TRY(c->driver->replace(c, flags));
    return settle(c);
  }
  QB_TRY(bracketed(c, flags, [&](uint32_t f) { return update_record(c, f); }));
  return settle(c);
}

Err cursor_delete(RecordCursor* c, uint32_t flags) {
  if (c->driver && c->driver->remove) {
    QB_TRY(record_right_refused(c->table, kPwDelete));
    return c->driver->remove(c, flags);
  }
  if (cursor_state_is_new(c->state)) {
    c->record->flags &= ~kBufferWholeRecord;
    return Err();
  }
  if ((flags & kCursorByState) && keeps_states(c) && !state_stores(c->state, true)) return Err();
  QB_TRY(bracketed(c, flags, [&](uint32_t f) { return delete_record(c, f); }));
  QB_TRY(settle(c));
  c->record->flags &= ~kBufferWholeRecord;
  return Err();
}

Err cursor_delete_all_records(RecordCursor* c) {
  QB_TRY(record_right_refused(c->table, kPwDelete));
  if (c->driver && c->driver->remove_all) {
    bool done = false;
    Err all = c->driver->remove_all(c, &done);
    if (all || done) return cursor_flush_database(c, all);
  }
  // One update bracket for them all: Escape, a full disc or a refusal
  // part-way deletes nothing, and the file is written once, not once a
  // record.  The bracket works through the record trees only, so it may let
  // go of the blocks it holds as it grows.
  blockfile_begin_update();
  blockfile_update_may_spill();
  Err e;
  int32_t total = 0;
  for (int32_t i = 0;; ++i) {
    int32_t position = kMoveCurrent, count = 0;
    if ((e = cursor_locate(c, &position, &count, nullptr))) break;
    // Each pass deletes one record; a record that cannot be deleted (its
    // key fields all null) must not hold the loop for ever.
    if (position == kPositionNone || (i > 0 && i >= total)) break;
    if ((e = cursor_change_state(c, kStatePrepareDelete))) break;
    if ((e = cursor_delete(c, kCursorByState | kCursorBracket))) break;
    if ((e = cursor_change_state(c, kStateReading))) break;
    if (i == 0) total = count > 0 ? count : 1;
    if ((e = request_escape_check(static_cast<int>(int64_t{i} * 100 / total)))) break;
  }
  e = blockfile_end_update(std::move(e));
  Err done = request_escape_check(100);
  if (!e) e = done;
  done = request_escape_check(101);
  if (!e) e = done;
  return cursor_flush_database(c, e);
}

Err cursor_flush_database(RecordCursor* c, Err pending) {
  if (!c->file) return pending;
  Err e = c->file->flush();
  return pending ? pending : e;
}
