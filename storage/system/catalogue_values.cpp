// Table 0 of the catalogue rows: numbered values, and the rows built from
// the catalogue (its items and its layout directory).
#include <climits>
#include <cstring>
#include <optional>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/records/record_compress.h"
#include "storage/remote/remote_files.h"
#include "storage/remote/sent_rows.h"
#include "storage/system/system_rows.h"
#include "storage/system/system_tables.h"
#include "storage/system/system_tables.h"
#include "storage/files/update_bracket.h"

namespace {

constexpr uint32_t kContentKindAny = 0xFFF;

// Positions the cursor on the row of that ID; *found when there is one.
Err find_value_row(SystemRowCursor& rows, DatabaseHandle* h, uint32_t id, bool* found) {
  QB_TRY(rows.open(h, 0));
  // The column constants count from 1 and the row's values from 0, hence the - 1 wherever a column
  // is named.
  rows.row().set_word(kSysValueId - 1, kTypeInteger, static_cast<int32_t>(id));
  return rows.seek(found);
}

// Stores or deletes by length alone. The ID is set before the branch because both the removal and
// the store go by it.
Err write_value_row(DatabaseHandle* h, uint32_t id, const void* bytes, uint32_t length, uint32_t content) {
  SystemRowCursor rows;
  QB_TRY(rows.open(h, 0));
  rows.row().set_word(kSysValueId - 1, kTypeInteger, static_cast<int32_t>(id));
  if (length == 0) {
    bool found = false;
    QB_TRY(rows.remove(&found));
    // Deleting a row that is not there succeeds but is not counted, since the file's design did
    // not change.
    if (found) ++h->file->design_writes;
    return {};
  }
  QB_TRY(rows.row().set_bytes(kSysValueData - 1, kTypeFile, bytes, length, content));
  QB_TRY(rows.store());
  ++h->file->design_writes;
  return {};
}

}  // namespace

DatabaseHandle* catalogue_rows_handle(const DatabaseCatalogue* catalogue) {
  DatabaseHandle* h = catalogue ? dbhandle_from_link(cat_primary_handle(catalogue)) : nullptr;
  return h && file_type_is_database(h->file->kind) ? h : nullptr;
}

namespace {

// Fetches one row by its packed key, unpacks the image with the table's description and copies the
// value out. With no service, table, row or bytes it returns without touching the outputs, so the
// caller must have set the length to 0 first.
Err served_read_value_row(DatabaseHandle* h, uint32_t id, FlexAnchor* block, long* length) {
  const RemoteFileServices& s = remote_file_services();
  if (!s.read_row_at) return {};
  TableDesc* node = nullptr;
  // The description is chosen by the file's version, and the image is unpacked by it further down.
  QB_TRY(h->system_tables.table(0, h->file->header.version, h->catalogue, &node));
  if (!node) return {};
  SentRow key;
  QB_TRY(sent_value_key(h, id, &key));
  std::vector<uint8_t> image;
  bool found = false;
  QB_TRY(s.read_row_at(h->file->remote, 0, key.bytes, &image, &found));
  if (!found) return {};
  RecordValues row(node);
  QB_TRY(system_row_unpack(node, image, &row));
  const TypedValue& v = row.value(kSysValueData - 1);
  if (v.text.length <= 0) return {};
  // `v` lies inside the local `row`, which ends with this function, so the bytes need a block of
  // their own. The length is set last, so a failed allocation still reports 0.
  QB_TRY(flex_alloc(v.text.length, block));
  std::memcpy(block->bytes(), v.text.bytes(), static_cast<size_t>(v.text.length));
  *length = v.text.length;
  return {};
}

}  // namespace

Err database_read_row(DatabaseHandle* h, uint32_t id, FlexAnchor* block, long* length) {
  *length = 0;
  // A served database's row, as its server holds it.
  if (h->file->remote) return served_read_value_row(h, id, block, length);
  if (!file_type_is_database(h->file->kind)) return {};
  // The catalogue row read is what its next store compares with
  // (catalogue_write_query_row).
  std::optional<CompressOwnSlot> own_slot;
  // The slot has to be in place before the cursor reads the row, and being declared ahead of the
  // cursor it also outlives it. For other IDs the optional stays empty.
  if (id == kRowCatalogue) own_slot.emplace(h->file);
  SystemRowCursor rows;
  bool found = false;
  QB_TRY(find_value_row(rows, h, id, &found));
  if (!found) return {};
  const TypedValue& v = rows.row().value(kSysValueData - 1);
  if (v.text.length <= 0) return {};
  QB_TRY(flex_alloc(v.text.length, block));
  std::memcpy(block->bytes(), v.text.bytes(), static_cast<size_t>(v.text.length));
  *length = v.text.length;
  return {};
}

Err database_write_row(DatabaseHandle* h, uint32_t id, const uint8_t* data, long length) {
  if (!file_type_is_database(h->file->kind)) return {};
  // Checked before the cast to unsigned, where a length of -1 would turn into 4294967295. A length
  // of 0 passes and deletes the row.
  if (length < 0 || length > INT32_MAX) return err_make(1, "ErBadRec");
  return write_value_row(h, id, data, static_cast<uint32_t>(length), kContentKindAny);
}

void catalogue_empty_value(TypedValue* value) {
  value_init_text(value);
  value->text.content_type = kContentKindAny;
}

Err catalogue_read_value(DatabaseCatalogue* catalogue, uint32_t id, TypedValue* value) {
  // Emptied first, so that each early return below leaves the caller a valid empty value.
  catalogue_empty_value(value);
  DatabaseHandle* h = catalogue_rows_handle(catalogue);
  if (!h) return {};
  SystemRowCursor rows;
  bool found = false;
  QB_TRY(find_value_row(rows, h, id, &found));
  if (!found) return {};
  return value_copy_text(value, &rows.row().value(kSysValueData - 1));
}

Err catalogue_write_value(DatabaseCatalogue* catalogue, uint32_t id, const TypedValue* value,
                          uint32_t store_flags) {
  DatabaseHandle* h = catalogue_rows_handle(catalogue);
  if (!h) return {};
  // A negative length counts as 0 and so deletes the row. Unlike database_write_row, this keeps
  // the value's own content kind.
  const uint32_t length = value->text.length > 0 ? static_cast<uint32_t>(value->text.length) : 0;
  return write_value_row(h, id, value->text.bytes(), length, value->text.content_type);
}

namespace {

// Where the stored row of that ID carries its value's bytes.
Err value_row_bytes_at(DatabaseHandle* h, uint32_t id, uint32_t* at) {
  SystemRowCursor rows;
  QB_TRY(rows.open(h, 0));
  rows.row().set_word(kSysValueId - 1, kTypeInteger, static_cast<int32_t>(id));
  QB_TRY(rows.row().set_bytes(kSysValueData - 1, kTypeFile, nullptr, 0, kContentKindAny));
  return rows.bytes_at(kSysValueData - 1, at);
}

}  // namespace

// Works in two passes: a trial row gives the offset of the bytes, then the chunks are written
// behind that much room and the row is stored around them. Once the block exists, errors are
// carried in `e` instead of returned, so that the block is released at the end.
Err catalogue_write_query_row(DatabaseCatalogue* catalogue, uint32_t store_flags) {
  DatabaseHandle* h = catalogue_rows_handle(catalogue);
  if (!h) return {};
  const uint32_t options = cat_file_row_options(h->file->header.version);
  // The row is large and rewritten after small changes: its coded stream
  // is kept in the file's own slot, where reading other large records
  // leaves it.
  CompressOwnSlot own_slot(h->file);
  // The block is built where the packed row carries its bytes, behind room
  // for the row's head, and becomes the stored entry without a copy.
  uint32_t lead = 0;
  QB_TRY(value_row_bytes_at(h, kRowCatalogue, &lead));
  FlexAnchor block;
  long length = 0;
  Err e = cat_write_all_chunks_behind(catalogue, &block, lead, &length, options);
  // Head and bytes together must fit a signed 32-bit length. With a lead of 32, a length of
  // 2147483615 passes and 2147483616 is refused. Subtracting avoids the overflow that adding could
  // cause where long has 32 bits.
  if (!e && length > INT32_MAX - static_cast<long>(lead)) e = err_make(1, "ErBadRec");
  // No chunks means the row is deleted. write_value_row does its own counting of design writes, so
  // the count below belongs to the other branch.
  if (!e && length == 0) e = write_value_row(h, kRowCatalogue, nullptr, 0, kContentKindAny);
  if (!e && length > 0) {
    SystemRowCursor rows;
    e = rows.open(h, 0);
    if (!e) {
      rows.row().set_word(kSysValueId - 1, kTypeInteger, static_cast<int32_t>(kRowCatalogue));
      // The row points into `block` from `lead` on and owns nothing, so the block must stay
      // allocated until store_in has run.
      rows.row().borrow_bytes(kSysValueData - 1, kTypeFile, &block, lead, static_cast<uint32_t>(length),
                              kContentKindAny);
      e = rows.store_in(&block);
    }
    if (!e) ++h->file->design_writes;
  }
  return flex_free_pass(&block, e);
}

Err catalogue_write_layout_directory(DatabaseCatalogue* catalogue) {
  DatabaseHandle* h = catalogue_rows_handle(catalogue);
  // A read-only file is no error here: the call succeeds and writes nothing.
  if (!h || h->file->read_only()) return {};
  // Has to come before the directory is built from the catalogue. If it fails, the stored
  // directory row is left as it was.
  QB_TRY(catalogue_merge_stored_layouts(catalogue));
  FlexAnchor block;
  long length = 0;
  Err e = cat_write_layout_directory(catalogue, &block, &length);
  if (!e)
    e = database_write_row(h, kRowLayoutDirectory, reinterpret_cast<const uint8_t*>(block.bytes()), length);
  return flex_free_pass(&block, e);
}

Err catalogue_write_all(DatabaseCatalogue* catalogue) {
  DatabaseHandle* h = catalogue_rows_handle(catalogue);
  if (!h) return {};
  // No return may stand between here and the end of the bracket. Each step runs only while `e` is
  // clear, and the closing call gets the first error.
  blockfile_begin_update();
  Err e = cat_reserve_table_slots(&h->link, catalogue);
  // The error test is part of the loop condition, so the first table that fails ends the walk and
  // the items' row and directory are skipped.
  for (TableDesc* t = cat_next_real_table(catalogue, nullptr); t && !e; t = cat_next_real_table(catalogue, t))
    e = catalogue_write_fields(catalogue, t, true, true);
  if (!e) e = catalogue_write_query_row(catalogue, 0);
  if (!e) e = catalogue_write_layout_directory(catalogue);
  return blockfile_end_update(e);
}
