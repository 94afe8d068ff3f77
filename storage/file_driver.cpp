// The driver table and the record store's driver.
#include "storage/file_driver.h"

#include <cstring>

#include "storage/record_buffer.h"
#include "storage/record_codec.h"
#include "storage/record_cursor.h"
#include "storage/store_cursor.h"

namespace {

Err db_read(RecordCursor* c, int32_t* request, uint32_t* count_out, void* context, ByteBuffer* entry) {
  if (!c->store) {
    buffer_set_empty(entry);
    return record_damaged_error();
  }
  uint32_t stamp = 0;
  return store_cursor_read(c->store, request, count_out, &stamp, context, entry);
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
  }
  return recbuf_unpack_entry(b);
}

Err db_pack(RecordBuffer* b, ByteBuffer* entry, uint32_t) { return recbuf_pack(b, entry, false); }

Err db_write(RecordCursor* c, ByteBuffer* entry, uint32_t flags) {
  if (!c->store) return record_damaged_error();
  const KeyRef key = key_ref_for_table(c->table, &entry->data, 0, entry->key_length);
  int32_t surrogate = kSurrogateKeep;
  if (FieldDesc* id = table_surrogate_field(c->table)) {
    const TypedValue* v = recbuf_current_value(id, c->record);
    if (v && !value_is_null(kTypeInteger, *v) && v->word > 0) surrogate = v->word;
  }
  return store_cursor_store(c->store, nullptr, &key, entry, surrogate, nullptr, flags);
}

const FileDriver kDatabaseDriver = {nullptr, db_read, db_unpack, db_pack, db_write};

// The file types that have a row, in the order of the table; the text and
// foreign formats get their drivers from the import layer.
struct DriverRow {
  int32_t file_type;
  const FileDriver* driver;
};
const DriverRow kDriverRows[] = {
    {0xC27, &kDatabaseDriver}, {0xC29, &kDatabaseDriver}, {0xFFF, nullptr},     {0xDFE, nullptr},
    {0xC28, nullptr},          {0xDB8, nullptr},          {0xC7E, nullptr},     {0xCD8, nullptr},
    {0xCD9, nullptr},          {0xCE8, nullptr},          {0x42F81, nullptr},   {0x42F82, nullptr},
    {0x42F83, nullptr},        {0x42F84, nullptr},        {0x42F85, nullptr},
};

}  // namespace

const FileDriver* file_driver_for_type(int32_t file_type) {
  for (const DriverRow& row : kDriverRows)
    if (row.file_type == file_type) return row.driver;
  return nullptr;
}

const FileDriver* database_file_driver() { return &kDatabaseDriver; }
