// The record operations of the database driver (&C27, &C29): reading through
// the store cursor, unpacking and packing with the record codec, writing
// through the tree.
#include "storage/files/file_drivers.h"

#include <cstring>

#include "storage/records/record_buffer.h"
#include "storage/records/record_codec.h"
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/store_cursor.h"

namespace {

Err db_read(RecordCursor* c, int32_t* request, uint32_t* count_out, void* context, ByteBuffer* entry) {
  if (!c->store) {
    buffer_set_empty(entry);
    return record_damaged_error();
  }
  uint32_t stamp = 0;
  return record_stored_damage(store_cursor_read(c->store, request, count_out, &stamp, context, entry));
}

Err db_unpack(RecordBuffer* b, ByteBuffer* entry) {
  if (!entry) {
    recbuf_mark_all_unread(b);
    recbuf_set_nulls(b);
    return Err();
  }
  if (entry != b->entry) {
    // An image from elsewhere is copied into the entry copy, which the
    // unpacked texts borrow from.
    if (!buffer_has_record(entry)) return record_damaged_error();
    ByteBuffer* copy;
    QB_TRY(recbuf_entry_copy(b, &copy));
    QB_TRY(buffer_ensure(copy, entry->length));
    if (entry->length) std::memcpy(buffer_bytes(copy), buffer_bytes(entry), entry->length);
    copy->offset = 0;
    copy->key_length = entry->key_length;
    copy->flags = entry->flags;
    return recbuf_unpack_entry(b);
  }
  // The record the cursor read from the file: its fields are found as
  // they are read (field_get_value reports damage met on the way).
  return record_stored_damage(recbuf_unpack_on_need(b));
}

Err db_pack(RecordBuffer* b, ByteBuffer* entry, uint32_t) { return recbuf_pack(b, entry, false); }

// Stores the image packed last (the cursor's `packed`) as a new record.
Err db_write(RecordCursor* c, uint32_t, uint32_t flags) {
  ByteBuffer* entry = c->packed;
  if (!c->store || !buffer_has_record(entry)) return record_damaged_error();
  const KeyRef key = key_ref_for_table(c->table, &entry->data, 0, entry->key_length);
  const int32_t identifier = recbuf_identifier(c->table, c->record);
  const int32_t surrogate = identifier > 0 ? identifier : kSurrogateKeep;
  // The writing cursor goes with the change notices (storage/handles/database_handle.h).
  return store_cursor_store(c->store, nullptr, &key, entry, surrogate, c, flags);
}

}  // namespace

void record_install_database_driver() {
  FileDriver& d = database_file_driver();
  d.read = db_read;
  d.unpack = db_unpack;
  d.pack = db_pack;
  d.write = db_write;
}
