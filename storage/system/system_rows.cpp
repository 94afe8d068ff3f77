/*
 * Reads and writes rows of the built-in system tables through a cursor on the file's tree. open()
 * has to come first, as it sets up the table description, the row of values and the cursor that
 * the other calls use. The caller fills in the row; seeking and removing pack its key, storing
 * packs all of it. Reading unpacks the record under the cursor into that same row, so it replaces
 * whatever the caller had set. Rows held by a server arrive as packed images instead and are
 * handed to a callback one at a time.
 */
#include "storage/system/system_rows.h"

#include "storage/records/byte_buffer.h"
#include <cstring>
#include "storage/files/blockfile.h"
#include "storage/remote/remote_files.h"
#include "storage/handles/database_handle.h"
#include "storage/trees/db_tree_file.h"
#include "storage/trees/key_ref.h"
#include "storage/cursors/store_cursor.h"
#include "storage/system/system_tables.h"
#include "storage/trees/tree.h"
#include "storage/files/update_bracket.h"

namespace {

RecordCodecOptions codec_options(bool key_only) {
  RecordCodecOptions o;
  o.key_only = key_only;
  return o;
}

}  // namespace

// A destructor has no way to return an error, so those from freeing are dropped.
SystemRowCursor::~SystemRowCursor() {
  store_cursor_free(&cursor_, Err()).ignore();
  buffer_free(&entry_, Err()).ignore();
}

Err SystemRowCursor::open(DatabaseHandle* handle, int32_t table) {
  handle_ = handle;
  table_number_ = table;
  DatabaseFile* file = handle->file;
  if (!system_table_is_builtin(table) || !file_type_is_database(file->kind)) return err_make(1, "ErBadRec");
  // The columns depend on the file's version at this moment; a cursor opened before a version
  // change goes on using the old ones.
  QB_TRY(handle->system_tables.table(table, file->header.version, handle->catalogue, &table_));
  row_ = std::make_unique<RecordValues>(table_);
  QB_TRY(tree_file_of(file, &tree_));
  QB_TRY(buffer_create(0, &entry_));
  QB_TRY(store_cursor_open(tree_, static_cast<uint32_t>(table), &cursor_));
  return index_record_count(tree_, static_cast<uint32_t>(table), &count_);
}

Err SystemRowCursor::read(int32_t request) {
  uint32_t stamp = 0;
  QB_TRY(record_stored_damage(store_cursor_read(cursor_, &request, &count_, &stamp, nullptr, entry_)));
  // An entry without a record means the cursor has run off the end. The row is then cleared, so
  // callers see nulls rather than the row before.
  at_end_ = !buffer_has_record(entry_);
  if (at_end_) {
    row_->clear();
    return {};
  }
  // A row that does not unpack leaves nulls behind; the error says why.
  row_->clear();
  return record_stored_damage(record_unpack(table_, *row_, codec_options(false), &entry_->data,
                                            static_cast<uint32_t>(entry_->offset), entry_->length));
}

// The buffer takes over the packed block, whether it was made in the caller's image or in the
// local anchor. The key length is kept with it, since callers take the key from the front of the
// block.
Err SystemRowCursor::pack(ByteBuffer* buffer, bool key_only, FlexAnchor* image) {
  FlexAnchor packed;
  FlexAnchor* into = image ? image : &packed;
  uint32_t key_length = 0, length = 0;
  QB_TRY(record_pack(table_, *row_, codec_options(key_only), into, &key_length, &length));
  buffer_adopt(buffer, into, length);
  buffer->key_length = key_length;
  return {};
}

Err SystemRowCursor::bytes_at(int position, uint32_t* at) {
  return record_pack_bytes_at(table_, *row_, codec_options(false), position, at);
}

// Reads the row where the cursor stops even when the key is not found. The field row code relies
// on this: it seeks a key below a table's rows and goes on from where it lands.
Err SystemRowCursor::seek(bool* found) {
  *found = false;
  OwnedBuffer key;
  QB_TRY(buffer_create(0, &key.buffer));
  QB_TRY(pack(key.buffer, true));
  const KeyRef ref = key_ref_for_table(table_, &key.buffer->data, 0, key.buffer->key_length);
  QB_TRY(key_check_length(ref));
  QB_TRY(store_cursor_seek_key(cursor_, ref, 0, found));
  return read(kMoveCurrent);
}

Err SystemRowCursor::first() { return read(kMoveFirst); }

Err SystemRowCursor::next() { return read(kMoveNext); }

Err SystemRowCursor::store() { return store_in(nullptr); }

Err SystemRowCursor::store_in(FlexAnchor* image) {
  OwnedBuffer entry;
  QB_TRY(buffer_create(0, &entry.buffer));
  // The result is tested only after the loop below, so that borrowed values are reset when packing
  // fails as well.
  Err packed = pack(entry.buffer, false, image);
  // Values borrowing the image now point into a block the entry holds (or,
  // on failure, into one the caller still holds): none outlives this.
  if (image)
    for (int i = 0; i < row_->count(); ++i) {
      TypedValue& v = row_->value(i);
      if (field_type_is_text_form(row_->type(i)) && !v.text.owns() && v.text.anchor_ref() == image) {
        value_init_text(&v);
        value_set_null(row_->type(i), &v);
      }
    }
  QB_TRY(packed);
  const KeyRef key = key_ref_for_table(table_, &entry.buffer->data, 0, entry.buffer->key_length);
  QB_TRY(key_check_length(key));
  blockfile_begin_update();
  Err e = store_cursor_store(cursor_, &key, &key, entry.buffer, kSurrogateKeep, nullptr, kStoreMissing);
  return blockfile_end_update(e);
}

// A missing row is no error: found stays false and no update is begun. The row's values are left
// as the caller set them, as nothing is read back.
Err SystemRowCursor::remove(bool* found) {
  *found = false;
  OwnedBuffer key;
  QB_TRY(buffer_create(0, &key.buffer));
  QB_TRY(pack(key.buffer, true));
  const KeyRef ref = key_ref_for_table(table_, &key.buffer->data, 0, key.buffer->key_length);
  QB_TRY(key_check_length(ref));
  QB_TRY(store_cursor_seek_key(cursor_, ref, 0, found));
  if (!*found) return {};
  blockfile_begin_update();
  Err e = store_cursor_delete(cursor_, ref, nullptr, 0);
  return blockfile_end_update(e);
}

Err system_row_unpack(const TableDesc* table, const std::vector<uint8_t>& image, RecordValues* row) {
  FlexAnchor data;
  // The extra byte means that even an empty image asks for a block of one byte.
  QB_TRY(flex_alloc(static_cast<long>(image.size()) + 1, &data));
  if (!image.empty()) std::memcpy(data.bytes(), image.data(), image.size());
  Err e = record_unpack(table, *row, codec_options(false), &data, 0, static_cast<uint32_t>(image.size()));
  return flex_free_pass(&data, e);
}

// served stays false, without error, when the file is not remote, the server cannot read rows or
// the table has no description. Once the images are fetched it is true, even if unpacking or the
// callback then fails.
Err system_rows_of_served(DatabaseHandle* handle, int32_t table, bool* served,
                          const std::function<Err(RecordValues& row, bool* more)>& each) {
  *served = false;
  const RemoteFileServices& s = remote_file_services();
  if (!handle->file || !handle->file->remote || !s.read_rows) return {};
  TableDesc* node = nullptr;
  QB_TRY(handle->system_tables.table(table, handle->file->header.version, handle->catalogue, &node));
  if (!node) return {};
  std::vector<std::vector<uint8_t>> images;
  QB_TRY(s.read_rows(handle->file->remote, table, &images));
  *served = true;
  for (const std::vector<uint8_t>& image : images) {
    // Each row lives for one call only, so the callback must not keep a reference to it. It clears
    // more to stop early, which counts as success.
    RecordValues row(node);
    QB_TRY(system_row_unpack(node, image, &row));
    bool more = true;
    QB_TRY(each(row, &more));
    if (!more) break;
  }
  return {};
}
