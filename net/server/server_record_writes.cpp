#include "net/server/server_record_writes.h"

#include <cstring>
#include <string>

#include "catalogue/database/db_error.h"
#include "fields/field_desc.h"
#include "storage/records/field_values.h"
#include "storage/files/file_drivers.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/store_cursor.h"
#include "storage/trees/tree.h"
#include "storage/trees/tree_file.h"
#include "net/layer.h"

namespace qb::net {

namespace {

// The store's own undoing of a write: never a client's to ask for.
constexpr uint32_t kNotFromClients = kStoreKeepCursors;

// Reads the stored record with the key into the cursor's record buffer as
// its old values, through a cursor of its own so that the client's cursor
// stays where it stands.  *found false leaves the buffer unread.
Err load_stored(RecordCursor* c, const KeyRef& key, bool* found) {
  RecordBuffer* b = c->record;
  recbuf_mark_all_unread(b);
  *found = false;
  RecordCursor* reader = nullptr;
  QB_TRY(cursor_open_on_table(c->table, nullptr, kLockNone, table_cursor_kind(c->table), &reader));
  Err e = reader->store ? store_cursor_seek_key(reader->store, key, 0, found) : record_damaged_error();
  if (!e && *found) e = recbuf_read_entry(reader->store, b);
  return cursor_close(reader, e);
}

// Puts an image into a buffer's entry copy and unpacks it as old values.
Err load_image(RecordBuffer* b, const ByteBuffer* image) {
  ByteBuffer* entry = nullptr;
  QB_TRY(recbuf_entry_copy(b, &entry));
  QB_TRY(buffer_ensure(entry, image->length));
  if (image->length) std::memcpy(buffer_bytes(entry), buffer_bytes(image), image->length);
  entry->key_length = image->key_length;
  entry->offset = 0;
  entry->flags = 0;
  return recbuf_unpack_entry(b);
}

// The image's values become edits of the stored record in the cursor's
// buffer, as a user's edits would be.  Calculated fields are worked out
// again from the stored ones as they are read.
Err put_edits(RecordCursor* c, const ByteBuffer* image) {
  RecordBuffer* fresh = nullptr;
  QB_TRY(recbuf_create(c->table, &fresh));
  Err e = load_image(fresh, image);
  for (FieldDesc* f = field_first(c->table); !e && f; f = f->next) {
    if (f->type == kTypeFormula || recbuf_slot(c->record, f) < 0) continue;
    TypedValue v;
    e = field_get_value_ex(f, fresh, 0, &v);
    if (!e) e = recbuf_store_copy(f, c->record, &v);
  }
  return recbuf_free(&fresh, e);
}

// The image becomes the cursor's packed one, the image being stored.
Err take_packed(RecordCursor* c, ByteBuffer* image) {
  if (!c->packed) QB_TRY(buffer_create(0, &c->packed));
  buffer_swap(image, c->packed);
  c->packed->key_length = image->key_length;
  c->packed->flags = image->flags;
  return {};
}

// Whether a stored record of the cursor's table holds the identifier.
// The identifier need not lead the key (a table with key fields of its own
// keys by them first), so the table is read through.
Err identifier_held(RecordCursor* c, int32_t identifier, bool* held) {
  *held = false;
  RecordCursor* reader = nullptr;
  QB_TRY(cursor_open_on_table(c->table, nullptr, kLockNone, table_cursor_kind(c->table), &reader));
  Err e;
  for (int32_t request = kMoveFirst; !e && !*held; request = kMoveNext) {
    int32_t position = request;
    e = cursor_locate(reader, &position, nullptr, nullptr);
    if (e || position < 0) break;
    *held = recbuf_identifier(c->table, reader->record) == identifier;
  }
  return cursor_close(reader, e);
}

}  // namespace

Err server_store_record(RecordCursor* c, const KeyRef* old_key, ByteBuffer* image, int32_t surrogate,
                        uint32_t flags, uint32_t* identifier_out) {
  RecordBuffer* b = c->record;
  if (identifier_out) *identifier_out = 0;
  if (!b || !c->store) return record_damaged_error();
  bool stored = false;
  if (old_key) QB_TRY(load_stored(c, *old_key, &stored));
  const int32_t old_identifier = stored ? recbuf_identifier(c->table, b) : 0;
  // A replace holds the stored values and the new ones as edits; an add
  // (or a replace of a record no longer there) holds the new ones only.
  QB_TRY(stored ? put_edits(c, image) : load_image(b, image));
  QB_TRY(take_packed(c, image));
  FieldDesc* numbered = identifier_out && !old_key ? table_surrogate_field(c->table) : nullptr;
  if (numbered && recbuf_identifier(c->table, b) <= 0) {
    uint32_t next = 0;
    QB_TRY(c->file->next_surrogate(static_cast<uint32_t>(c->table_number), 1, &next));
    TypedValue value;
    value.word = static_cast<int32_t>(next);
    QB_TRY(recbuf_store_value(numbered, b, &value));
    // The image stored is the record with its number.
    QB_TRY(database_file_driver().pack(b, c->packed, 0));
    surrogate = value.word;
    *identifier_out = next;
  }
  // The automatic ID is each record's own: one the station set to the ID
  // of another record is refused (the key need not hold it, so the tree
  // would not).  One just numbered here is new.
  if (const int32_t wanted = recbuf_identifier(c->table, b);
      wanted > 0 && wanted != old_identifier && (!identifier_out || *identifier_out == 0)) {
    // The table's counter is above every identifier stored: one above it
    // is nobody's, and needs no reading through.
    uint32_t next = 0;
    QB_TRY(c->file->next_surrogate(static_cast<uint32_t>(c->table_number), 0, &next));
    bool held = false;
    if (static_cast<uint32_t>(wanted) < next) QB_TRY(identifier_held(c, wanted, &held));
    if (held) {
      recbuf_mark_all_unread(b);
      return err_make(kDbErrDuplicateKey, "ErDupKey", std::to_string(wanted).c_str());
    }
  }
  // A record's own identifier raises its table's counter, as a store here
  // does, whatever the station sent: an identifier set above the counter
  // over the network left the file failing its check, and the table's next
  // new record would have taken that identifier again.
  if (const int32_t held = recbuf_identifier(c->table, b); surrogate == kSurrogateKeep && held > 0) surrogate = held;
  const KeyRef new_key = key_ref_for_table(c->table, &c->packed->data, 0, c->packed->key_length);
  Err e = store_cursor_store(c->store, old_key, &new_key, c->packed, surrogate, c, flags & ~kNotFromClients);
  recbuf_mark_all_unread(b);
  return e;
}

Err server_delete_record(RecordCursor* c, const KeyRef& key, uint32_t flags) {
  RecordBuffer* b = c->record;
  if (!b || !c->store) return record_damaged_error();
  // The record as stored is what the relations check before it goes.
  bool stored = false;
  QB_TRY(load_stored(c, key, &stored));
  Err e = store_cursor_delete(c->store, key, c, flags & ~kNotFromClients);
  recbuf_mark_all_unread(b);
  return e;
}

}  // namespace qb::net
