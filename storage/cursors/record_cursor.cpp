// Record cursors: opening, references and closing, positions, reading and
// seeking.
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/cursor_subview_hook.h"
#include "storage/cursors/cursor_sync_hook.h"

#include <new>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/trees/db_tree_file.h"
#include "storage/records/record_codec.h"
#include "storage/records/record_image_test.h"
#include "storage/cursors/store_cursor.h"
#include "storage/files/file_drivers.h"
#include "storage/trees/tree.h"
#include "host/base/bytes.h"
#include "host/base/hook_missing.h"

namespace {

RecordCursor* g_open = nullptr;  // every cursor that exists

// The database of a table node is its catalogue's primary handle.
Err handle_database(const TableDesc* table, CursorDatabase* out) {
  DatabaseHandle* h = dbhandle_of_table(table);
  if (!h || !h->file) return Err();
  DatabaseFile* f = h->file;
  out->file_type = f->kind;
  out->read_only = f->read_only();
  out->file_flags = f->flags;
  out->name = f->name.c_str();
  out->remote = f->remote != nullptr;
  if (file_type_is_database(f->kind)) QB_TRY(tree_file_of(f, &out->file));
  return Err();
}

CursorDatabaseResolver g_resolver = handle_database;

void list_unlink(RecordCursor* c) {
  for (RecordCursor** p = &g_open; *p; p = &(*p)->next_open) {
    if (*p == c) {
      *p = c->next_open;
      c->next_open = nullptr;
      return;
    }
  }
}

bool is_plain_local(const RecordCursor* c) { return !c->part && c->store && file_type_is_database(c->file_type); }

// The range of the cursor's bounds (marks 0 and 1 of its store cursor):
// the offset of its first record and its record count.
Err cursor_range(RecordCursor* c, int32_t* offset_out, int32_t* count_inout) {
  *offset_out = 0;
  if (!c->store || c->store->marks[0] == kMarkUnset) return Err();
  int32_t start = 0, end = 0;
  QB_TRY(store_cursor_mark_position(c->store, 0, &start));
  if (c->store->marks[1] == kMarkUnset)
    end = *count_inout;
  else
    QB_TRY(store_cursor_mark_position(c->store, 1, &end));
  *offset_out = start;
  *count_inout = end > start ? end - start : 0;
  return Err();
}

// Reads the record at the request through the driver into the buffer.
Err read_through_driver(RecordCursor* c, int32_t request, void* context) {
  RecordBuffer* b = c->record;
  recbuf_mark_all_unread(b);
  ByteBuffer* entry;
  QB_TRY(recbuf_entry_copy(b, &entry));
  if (!c->driver || !c->driver->read) return record_damaged_error();
  uint32_t count = 0;
  int32_t r = request;
  QB_TRY(c->driver->read(c, &r, &count, context, entry));
  c->count = static_cast<int32_t>(count);
  if (buffer_has_record(entry)) {
    c->position = r;
    return c->driver->unpack ? c->driver->unpack(b, entry) : Err();
  }
  c->position = kPositionNone;
  if (file_type_is_database(c->file_type)) recbuf_set_nulls(b);
  return Err();
}

}  // namespace

// ---- Where a table's records live ----

void cursor_set_database_resolver(CursorDatabaseResolver resolver) {
  g_resolver = resolver ? resolver : handle_database;
}

Err cursor_database_of(const TableDesc* table, CursorDatabase* out) {
  *out = CursorDatabase{};
  if (!table) return Err();
  return g_resolver(table, out);
}

RecordCursor* cursor_open_list() { return g_open; }

// ---- Opening and closing ----

Err cursor_create(TableDesc* table, int32_t lock_mode, RecordCursor** cursor_out) {
  *cursor_out = nullptr;
  auto* c = new (std::nothrow) RecordCursor;
  if (!c) return err_make(1, "flex2");
  c->table = table;
  c->table_number = table ? table->table_number : -1;
  c->count = c->position = table && tabledesc_has_catalogue(table) ? tabledesc_record_count(table) : 0;
  c->lock_mode = lock_mode;
  if (Err e = recbuf_create(table, &c->record)) {
    delete c;
    return e;
  }
  c->record->owner = c;
  c->next_open = g_open;
  g_open = c;
  *cursor_out = c;
  return Err();
}

Err cursor_open(TreeFile* file, int32_t number, TableDesc* table, RecordBuffer* parameters, int32_t lock_mode,
                int32_t kind, void* query, RecordCursor** cursor_out) {
  *cursor_out = nullptr;
  if (parameters) {
    for (FieldDesc* f = field_first(parameters->table); f; f = f->next) {
      const TypedValue* v = recbuf_current_value(f, parameters);
      if (recbuf_slot(parameters, f) >= 0 && (!v || value_is_null(recbuf_current_type(f, parameters), *v)))
        return err_make(1, "ErParNull");
    }
    ByteBuffer* entry;
    QB_TRY(recbuf_entry_copy(parameters, &entry));
    QB_TRY(recbuf_pack(parameters, entry, false));
  }
  RecordCursor* c;
  QB_TRY(cursor_create(table, kLockNone, &c));
  c->table_number = number;
  Err e;
  CursorDatabase db;
  bool foreign = false;
  if (file) {
    e = cursor_database_of(table, &db);
    c->file = file;
    c->file_type = db.file_type >= 0 ? db.file_type : 0xC27;
    c->driver = file_driver_for_type(c->file_type);
  } else if (table) {
    // A text or foreign file has no record store: its driver reads it.
    e = cursor_database_of(table, &db);
    const FileDriver* d = db.file_type >= 0 && !file_type_is_database(db.file_type)
                              ? file_driver_for_type(db.file_type) : nullptr;
    if (!e && d && d->read) {
      foreign = true;
      c->file_type = db.file_type;
      c->driver = d;
    }
  }
  const bool plain = number >= 0 && number <= 0xFFFF;
  // A query's cursor is a node of the record-set layer, which opens it.
  if (!e && ((!file && !foreign) || !plain)) e = record_damaged_error();
  if (!e && (lock_mode == kLockShared || lock_mode == kLockExclusive)) {
    e = table_lock_account(table, kLockNone, lock_mode);
    if (!e) c->lock_mode = lock_mode;
  }
  if (!e && file_type_is_database(c->file_type)) e = store_cursor_open(file, static_cast<uint32_t>(number), &c->store);
  if (e) return cursor_close(c, e);
  *cursor_out = c;
  return Err();
}

namespace {

Err no_query_cursors(TableDesc*, RecordBuffer*, int32_t, RecordCursor** cursor_out) {
  *cursor_out = nullptr;
  return hook_missing("cursor_set_query_opener");
}

QueryCursorOpener g_query_opener = no_query_cursors;

}  // namespace

void cursor_set_query_opener(QueryCursorOpener opener) { g_query_opener = opener ? opener : no_query_cursors; }
bool cursor_set_query_opener_installed() { return g_query_opener != no_query_cursors; }

namespace {

QueryReaderOpener g_reader_opener = nullptr;

}  // namespace

void cursor_set_reader_opener(QueryReaderOpener opener) { g_reader_opener = opener; }
bool cursor_set_reader_opener_installed() { return g_reader_opener != nullptr; }

Err cursor_open_reader(TableDesc* table, const TableDesc* written, RecordCursor** cursor_out) {
  if (table && table->query && g_reader_opener) return g_reader_opener(table, nullptr, written, cursor_out);
  return cursor_open_on_table(table, nullptr, kLockNone, table_cursor_kind(table), cursor_out);
}

Err cursor_open_on_table(TableDesc* table, RecordBuffer* parameters, int32_t lock_mode, int32_t kind,
                         RecordCursor** cursor_out) {
  if (table && table->query) return g_query_opener(table, parameters, lock_mode, cursor_out);
  CursorDatabase db;
  QB_TRY(cursor_database_of(table, &db));
  QB_TRY(cursor_open(db.file, table->table_number, table, parameters, lock_mode, kind, nullptr, cursor_out));
  ++(*cursor_out)->references;
  return Err();
}

int32_t table_cursor_kind(const TableDesc*) { return kCursorKindTable; }

Err cursor_open_locked(TableDesc* table, RecordBuffer* parameters, int32_t lock_mode, RecordCursor** cursor_out) {
  RecordCursor* c;
  QB_TRY(cursor_open_on_table(table, parameters, kLockNone, table_cursor_kind(table), &c));
  if (lock_mode == kLockShared || lock_mode == kLockExclusive) {
    if (Err e = cursor_change_state(c, lock_mode == kLockShared ? kStateLockShared : kStateLockExclusive)) {
      *cursor_out = nullptr;
      return cursor_close(c, e);
    }
  }
  *cursor_out = c;
  return Err();
}

Err cursor_reopen(RecordCursor* cursor, int32_t lock_mode, RecordCursor** cursor_out) {
  return cursor_open_locked(cursor->table, nullptr, lock_mode, cursor_out);
}

RecordCursor* cursor_root(RecordCursor* c) {
  while (c && c->parent) c = c->parent;
  return c;
}

void cursor_add_ref(RecordCursor* c) { ++cursor_root(c)->references; }

Err cursor_close(RecordCursor* c, Err pending) {
  if (!c) return pending;
  RecordCursor* first = c->first_child;
  RecordCursor* second = c->second_child;
  RecordCursor* linked = !c->first_child ? c->linked : nullptr;
  if (--c->references > 0) return pending;
  if (c->lock_mode == kLockShared || c->lock_mode == kLockExclusive) {
    Err e = table_lock_account(c->table, c->lock_mode, kLockNone);
    if (!pending) pending = e;
    c->lock_mode = kLockNone;
  }
  pending = store_cursor_free(&c->store, std::move(pending));
  pending = recbuf_free(&c->record, std::move(pending));
  pending = recbuf_free(&c->saved_record, std::move(pending));
  pending = buffer_free(&c->packed, std::move(pending));
  list_unlink(c);
  delete c;
  if (first) pending = cursor_close(first, std::move(pending));
  if (second) pending = cursor_close(second, std::move(pending));
  if (linked) pending = cursor_close(linked, std::move(pending));
  return pending;
}

Err cursor_close_pair(RecordCursor* c, Err pending) { return cursor_close(cursor_root(c), std::move(pending)); }

// ---- Reading ----

bool cursor_has_record(const RecordCursor* c) {
  // A field list that is no table of a catalogue always has its record.
  if (!c->table || (!c->table->item && !tabledesc_has_catalogue(c->table))) return true;
  if (c->part) return c->linked && recbuf_whole_record(c->linked->record);
  return recbuf_whole_record(c->record);
}

namespace {

// The position as cursor_get_position gives it; with `counted`, the store
// cursor has just read through the database driver, which gave the
// table's record count with the record, and nothing has changed since.
Err position_of(RecordCursor* c, bool counted, int32_t* position_out, int32_t* count_out, int32_t* record_out,
                uint32_t* flags_out) {
  uint32_t flags = kPositionCurrent;
  // (The edit states of a tree of cursors are looked at only when asked for.)
  if (flags_out && cursor_in_edit_state(c, false, true)) flags |= kPositionEditing;
  if (c->state == kStateHolding || c->state == kStateEditing || c->state == kStateNewBlankChanged ||
      c->state == kStateNewCopyChanged || c->state == kStateFieldChanged)
    flags |= kPositionHolding;
  int32_t count = c->count;
  int32_t position = c->position;
  if (is_plain_local(c)) {
    int32_t record = c->store->record;
    uint32_t stored = static_cast<uint32_t>(c->count), extra = 0;
    uint32_t store_flags = (c->store->slot & kCursorBetween) ? 1 : 0;
    if (!counted) QB_TRY(store_cursor_position(c->store, &record, &stored, &extra, &store_flags));
    c->position = record;
    c->count = count = static_cast<int32_t>(stored);
    c->at_end = store_flags & 1;
    int32_t offset = 0;
    QB_TRY(cursor_range(c, &offset, &count));
    if (cursor_state_is_new(c->state)) {
      position = kPositionNew;
    } else {
      position = record - offset;
      if (position < 0 || position >= count) position = kPositionNone;
    }
  }
  if (c->at_end) flags |= kPositionAtEnd;
  if (position_out) *position_out = position;
  if (count_out) *count_out = count;
  if (record_out) *record_out = c->position;
  if (flags_out) *flags_out = flags;
  return Err();
}

}  // namespace

Err cursor_get_position(RecordCursor* c, int32_t* position_out, int32_t* count_out, int32_t* record_out,
                        uint32_t* flags_out) {
  // A driver that finds its records as they are read knows its whole
  // count only when asked for it.
  if (count_out && c->driver && c->driver->count) QB_TRY(c->driver->count(c, &c->count));
  return position_of(c, false, position_out, count_out, record_out, flags_out);
}

Err cursor_locate(RecordCursor* c, int32_t* position, int32_t* count_out, int32_t* record_out) {
  return cursor_locate_local(c, position, count_out, record_out);
}

namespace {

// A step to the next or previous record of a plain table of a database
// file, read without bounds and outside an edit: what the general path
// below does in that case, without its questions (the read gives the
// count; there is no range start to take off).
Err step_plain(RecordCursor* c, int32_t* position, int32_t* count_out, int32_t* record_out) {
  QB_TRY(read_through_driver(c, *position, nullptr));
  const int32_t record = c->store->record;
  c->position = record;
  c->at_end = (c->store->slot & kCursorBetween) ? 1 : 0;
  *position = record >= 0 && record < c->count ? record : kPositionNone;
  if (count_out) *count_out = c->count;
  if (record_out) *record_out = c->position;
  return Err();
}

}  // namespace

Err cursor_locate_local(RecordCursor* c, int32_t* position, int32_t* count_out, int32_t* record_out) {
  const int32_t p = *position;
  if ((p == kMoveNext || p == kMovePrevious) && c->state < kStateEditing && is_plain_local(c) &&
      c->driver == &database_file_driver() && c->store->marks[0] == kMarkUnset && c->store->marks[1] == kMarkUnset)
    return step_plain(c, position, count_out, record_out);
  if (p != kMoveCurrent && c->state >= kStateEditing) QB_TRY(cursor_change_state(c, kStateReading));
  bool read = true;
  if (p == kMoveCurrent && c->store && !c->part) {
    if (c->state == kStateIdle || c->state == kStateReading)
      c->state = store_cursor_state(c->store);
    if (c->state != kStateIdle && c->state != kStateReading) read = false;
  }
  if (read) {
    // The range's records are counted from its start.
    int32_t request = p;
    if (p >= 0 && is_plain_local(c)) {
      int32_t offset = 0, count = c->count;
      QB_TRY(cursor_range(c, &offset, &count));
      request = p + offset;
    }
    QB_TRY(read_through_driver(c, request, nullptr));
  }
  // A read through the database driver counted the records as it read.
  const bool counted = read && c->driver == &database_file_driver();
  return position_of(c, counted, position, count_out, record_out, nullptr);
}

Err cursor_locate_passing(RecordCursor* c, int32_t* position, const RecordImageTest& test) {
  const int32_t p = *position;
  if ((p != kMoveNext && p != kMovePrevious) || test.empty() || !is_plain_local(c) ||
      c->driver != &database_file_driver() || !c->driver->unpack || c->state >= kStateEditing)
    return cursor_locate_local(c, position, nullptr, nullptr);
  RecordBuffer* b = c->record;
  recbuf_mark_all_unread(b);
  ByteBuffer* entry;
  QB_TRY(recbuf_entry_copy(b, &entry));
  uint32_t count = 0;
  int32_t r = p;
  QB_TRY(record_stored_damage(
      store_cursor_read_passing(c->store, &r, &count, entry, RecordImageTest::may_pass_fn, &test)));
  c->count = static_cast<int32_t>(count);
  if (buffer_has_record(entry)) {
    c->position = r;
    QB_TRY(c->driver->unpack(b, entry));
  } else {
    c->position = kPositionNone;
    recbuf_set_nulls(b);
  }
  return position_of(c, true, position, nullptr, nullptr, nullptr);
}

Err cursor_stored_record_count(RecordCursor* c, bool* known_out, int32_t* count_out) {
  *known_out = false;
  *count_out = 0;
  if (!is_plain_local(c) || c->driver != &database_file_driver() || c->state >= kStateEditing ||
      c->store->marks[0] != kMarkUnset || c->store->marks[1] != kMarkUnset)
    return Err();
  // A served table's blocks are the server's: only a file of our own.
  CursorDatabase db;
  QB_TRY(cursor_database_of(c->table, &db));
  if (db.remote || db.file != c->file) return Err();
  uint32_t count = 0;
  QB_TRY(store_cursor_record_count(c->store, &count));
  if (count > static_cast<uint32_t>(INT32_MAX)) return record_damaged_error();
  *known_out = true;
  *count_out = static_cast<int32_t>(count);
  return Err();
}

Err cursor_locate_from_end(RecordCursor* c, int32_t* position, int32_t* count_out, int32_t* record_out,
                           bool reversed) {
  if (reversed && *position >= 0) {
    int32_t count = 0;
    QB_TRY(cursor_get_position(c, nullptr, &count, nullptr, nullptr));
    *position = count - 1 - *position;
    if (*position < 0) *position = kPositionNone;
  } else if (reversed && (*position == kMoveFirst || *position == kMoveLast)) {
    *position = *position == kMoveFirst ? kMoveLast : kMoveFirst;
  } else if (reversed && (*position == kMoveNext || *position == kMovePrevious)) {
    *position = *position == kMoveNext ? kMovePrevious : kMoveNext;
  }
  QB_TRY(cursor_locate_local(c, position, count_out, record_out));
  if (reversed && *position >= 0) {
    const int32_t count = count_out ? *count_out : c->count;
    *position = count - 1 - *position;
  }
  return Err();
}

// ---- Keys ----

Err cursor_seek_key(RecordCursor* c, const KeyRef* key, int mode, bool* found_out) {
  bool found = false;
  if (!c->store && c->driver && c->driver->seek) {
    QB_TRY(c->driver->seek(c, key, mode, &found));
    if (found_out) *found_out = found;
    return Err();
  }
  if (!c->store) return record_damaged_error();
  if (key) {
    QB_TRY(store_cursor_seek_key(c->store, *key, mode, &found));
  } else {
    c->store->leaf = kLeafUnknown;
    c->store->record = 0;
    c->store->slot = kCursorAtEdge | kCursorBetween;
  }
  if (found_out) *found_out = found;
  return Err();
}

namespace {

// The key image of a buffer whose table is keyed by one Integer field: that
// field's word, as the codec packs it, written without the codec's pass
// over the fields.  False when the general packing must do it (no value
// held, or one of another type, which the codec reports).
bool pack_word_key(RecordBuffer* keys, ByteBuffer* image, Err* e) {
  const FieldDesc* field = key_single_integer_field(keys->table);
  if (!field) return false;
  auto* f = const_cast<FieldDesc*>(field);
  // What recbuf_pack asks first: a damaged record is no key to seek.
  if ((*e = recbuf_find_all(keys))) return true;
  const TypedValue* v = recbuf_current_value(f, keys);
  if (!v || recbuf_current_type(f, keys) != kTypeInteger) return false;
  if (flex_size(&image->data) < 4 && (*e = flex_extend(&image->data, 4))) return true;
  put_le32(reinterpret_cast<uint8_t*>(image->data.bytes()), static_cast<uint32_t>(v->word));
  image->capacity = static_cast<uint32_t>(flex_size(&image->data));
  image->flags = 0;
  image->offset = 0;
  image->key_length = 4;
  image->length = 4;
  return true;
}

}  // namespace

Err cursor_seek_record(RecordCursor* c, RecordBuffer* keys, int mode, bool* found_out) {
  if (!keys) return cursor_seek_key(c, nullptr, mode, found_out);
  ByteBuffer* image = buffer_pool_take();
  if (!image) return err_make(1, "flex2");
  Err e;
  if (!pack_word_key(keys, image, &e)) e = recbuf_pack(keys, image, true);
  if (!e) {
    const KeyRef key = key_ref_for_table(c->table, &image->data, 0, image->key_length);
    e = cursor_seek_key(c, &key, mode, found_out);
  }
  buffer_pool_give(image);
  return e;
}

namespace {
CursorSyncHook g_sync_hook = nullptr;
SubviewOpener g_subview_opener = nullptr;
}  // namespace

void cursor_set_subview_opener(SubviewOpener opener) { g_subview_opener = opener; }
bool cursor_set_subview_opener_installed() { return g_subview_opener != nullptr; }

Err cursor_open_subview(RecordCursor* running, int32_t table_number, RecordCursor** cursor_out, bool strict) {
  *cursor_out = nullptr;
  if (!running) return Err();
  // A cursor over one table is its own table's only record set; one whose
  // records are made of records of other tables (a query's rows) asks the
  // record-set layer.
  if (!running->driver || !running->driver->field_value) {
    // A table of a database another station serves: the server keeps no
    // record set of ours to search, so the subview is a cursor of its own
    // onto that table of the same database, or none there at all
    // ("ErNoSlave").  It is not made the running cursor's child: a child
    // hands its stores to its tree's root, and a served table's cursor has
    // no tree to take them.
    CursorDatabase db;
    if (running->table) QB_TRY(cursor_database_of(running->table, &db));
    if (db.remote) {
      const DatabaseCatalogue* catalogue = tabledesc_catalogue(running->table);
      TableDesc* table = catalogue ? cat_find_table(catalogue, table_number) : nullptr;
      if (!table) return err_make(0, "ErNoSlave");
      return cursor_open_on_table(table, nullptr, kLockNone, table_cursor_kind(table), cursor_out);
    }
    if (running->table_number != table_number) return Err();
    if (strict) return err_make(0, "ErQ3");
    cursor_add_ref(running);
    *cursor_out = running;
    return Err();
  }
  if (!g_subview_opener) return hook_missing("cursor_set_subview_opener");
  return g_subview_opener(running, table_number, strict, cursor_out);
}

void cursor_set_sync_hook(CursorSyncHook hook) { g_sync_hook = hook; }
bool cursor_set_sync_hook_installed() { return g_sync_hook != nullptr; }

Err cursor_sync_to(RecordCursor* c, RecordCursor* other, int mode, bool* found_out) {
  if (found_out) *found_out = false;
  if (other == c) return Err();
  bool handled = false;
  if (g_sync_hook) QB_TRY(g_sync_hook(c, other, mode, found_out, &handled));
  if (handled) return Err();
  const bool same_table = other && other->file == c->file && other->table_number == c->table_number &&
                          other->record && other->record->table == c->table;
  if (!same_table || !cursor_has_record(other)) return cursor_seek_key(c, nullptr, mode, found_out);
  return cursor_seek_record(c, other->record, mode, found_out);
}

namespace {

// A pool buffer lent for one call.
struct LentBuffer {
  ByteBuffer* b = buffer_pool_take();
  ~LentBuffer() {
    if (b) buffer_pool_give(b);
  }
};

// Reads the store cursor's current record into the entry copy; false when
// there is none.
Err read_current(RecordCursor* c, bool* read_out) {
  ByteBuffer* entry;
  QB_TRY(recbuf_entry_copy(c->record, &entry));
  int32_t request = kMoveCurrent;
  uint32_t count = 0;
  QB_TRY(c->driver->read(c, &request, &count, nullptr, entry));
  c->count = static_cast<int32_t>(count);
  if (buffer_has_record(entry)) c->position = request;
  *read_out = buffer_has_record(entry);
  return Err();
}

void blank_record(RecordBuffer* b) {
  recbuf_mark_all_unread(b);
  recbuf_set_nulls(b);
}

}  // namespace

Err recbuf_lookup_by_key(RecordBuffer* b, bool* found_out) {
  RecordCursor* c = b->owner;
  if (found_out) *found_out = false;
  if (!c || !c->store || !c->driver || !c->driver->read) return Err();
  if (recbuf_keys_null(b, false)) {
    if (!c->parent) {
      int32_t reached = c->state;
      QB_TRY(store_cursor_change_state(c->store, nullptr, b, kStateNewRoot, &reached));
      c->state = reached;
    }
    blank_record(b);
    recbuf_mark_all_loaded(b);
    return Err();
  }
  LentBuffer key_image;
  if (!key_image.b) return err_make(1, "flex2");
  QB_TRY(recbuf_pack(b, key_image.b, true));
  const KeyRef key = key_ref_for_table(c->table, &key_image.b->data, 0, key_image.b->key_length);
  bool found = false, read = false;
  QB_TRY(store_cursor_seek_key(c->store, key, 1, &found));
  QB_TRY(read_current(c, &read));
  c->state = read ? kStateReading : kStateIdle;
  store_cursor_reset_state(c->store, kStateReading);
  if (found_out) *found_out = found;
  if (read && (!found_out || found)) return c->driver->unpack(b, b->entry);
  c->state = kStateIdle;
  blank_record(b);
  return Err();
}

Err recbuf_seek_own_key(RecordBuffer* b, uint32_t flags, bool* found_out) {
  RecordCursor* c = b->owner;
  *found_out = false;
  if (!c || !c->store || !c->driver || !c->driver->pack || !c->driver->read) return record_damaged_error();
  LentBuffer image;
  if (!image.b) return err_make(1, "flex2");
  QB_TRY(c->driver->pack(b, image.b, flags));
  const KeyRef key = key_ref_for_table(c->table, &image.b->data, 0, image.b->key_length);
  QB_TRY(key_check_length(key));
  QB_TRY(store_cursor_seek_key(c->store, key, 1, found_out));
  if (!*found_out) return Err();
  // The entry copy is about to change under the values that borrow it.
  QB_TRY(recbuf_detach_texts(b));
  bool read = false;
  QB_TRY(read_current(c, &read));
  c->state = read ? kStateReading : kStateIdle;
  return Err();
}
