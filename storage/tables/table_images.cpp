/*
 * Moves packed records from one table's tree to another's without unpacking them, inside one
 * update bracket. The loop reads an entry, forms its key over the same bytes by the destination's
 * description, and gives both to a leaf builder when the destination allows one, else to a cursor
 * store. The serial counter is raised once the records are in. The copy does not compare the two
 * shapes itself, so the caller has to do that first.
 */
#include "storage/tables/table_images.h"

#include "storage/files/blockfile.h"
#include "storage/records/byte_buffer.h"
#include "storage/handles/database_handle.h"
#include "storage/trees/db_tree_file.h"
#include "storage/trees/key_ref.h"
#include "storage/trees/tree_build.h"
#include "storage/remote/request_link.h"
#include "storage/cursors/store_cursor.h"
#include "storage/files/update_bracket.h"

namespace {

// What decides a record's packed bytes and its key's order.
constexpr uint32_t kShapeFlags =
    kFieldKey | kFieldDescending | kFieldSurrogate | kFieldStored | kFieldTerritoryMask;

Err raise_serial(DatabaseHandle* from, uint32_t from_table, DatabaseHandle* to, uint32_t to_table) {
  uint32_t next = 0;
  QB_TRY(blockfile_next_surrogate(from->file, from_table, 0, &next));
  // A next number of 8 raises the destination to 7. At 0 or 1 there is nothing to carry over, and
  // testing that first keeps next - 1 from wrapping. The upper limit keeps the cast to int32_t
  // from going negative.
  if (next <= 1 || next - 1 > 0x7FFFFFFE) return Err();
  return blockfile_raise_surrogate(to->file, to_table, static_cast<int32_t>(next - 1));
}

Err copy(DatabaseHandle* from, uint32_t from_table, DatabaseHandle* to, uint32_t to_table,
         const TableDesc* destination, int32_t* copied) {
  TreeFile* source_tree = nullptr;
  TreeFile* target_tree = nullptr;
  QB_TRY(tree_file_of(from->file, &source_tree));
  QB_TRY(tree_file_of(to->file, &target_tree));
  OwnedCursor reader, writer;
  QB_TRY(store_cursor_open(source_tree, from_table, &reader.c));
  QB_TRY(store_cursor_open(target_tree, to_table, &writer.c));
  // The records come in the destination's key order (one stored shape):
  // an empty destination is built leaf by leaf rather than record by record.
  bool build = false;
  QB_TRY(tree_build_possible(target_tree, to_table, &build));
  TreeBuild* builder = nullptr;
  if (build) {
    watchers_refresh_windows(target_tree, static_cast<int32_t>(to_table));
    QB_TRY(tree_build_begin(target_tree, to_table, &builder));
  }
  OwnedBuffer entry;
  Err e = buffer_create(0, &entry.buffer);
  for (int32_t request = kMoveFirst; !e; request = kMoveNext) {
    uint32_t count = 0, stamp = 0;
    if ((e = store_cursor_read(reader.c, &request, &count, &stamp, nullptr, entry.buffer))) break;
    // The end of the source shows as a buffer without a record, not as an error.
    if (!buffer_has_record(entry.buffer)) break;
    ByteBuffer* b = entry.buffer;
    const KeyRef key = key_ref_for_table(destination, &b->data, static_cast<uint32_t>(b->offset), b->key_length);
    if (builder)
      e = tree_build_add(builder, key, b);
    else
      e = store_cursor_store(writer.c, nullptr, &key, b, kSurrogateKeep, nullptr, 0);
    if (e) break;
    ++*copied;
    // Record 50 of 200 reports 25 percent; the 64-bit product keeps large counts from overflowing.
    // An error from the poll ends the loop through its condition.
    e = request_escape_poll(count > 0 ? static_cast<int>(int64_t{*copied} * 100 / count) : 100);
  }
  // Reached after success and failure alike, which is why the loop breaks instead of returning: a
  // builder that was begun must be ended, and it is told the error. The pointer is null here when
  // the records went through the cursor.
  e = tree_build_end(&builder, std::move(e));
  QB_TRY(e);
  // The destination numbers new records past every identifier copied.
  QB_TRY(raise_serial(from, from_table, to, to_table));
  e = store_cursor_free(&writer.c, Err());
  return store_cursor_free(&reader.c, e);
}

}  // namespace

bool table_images_same_shape(const TableDesc* a, const TableDesc* b) {
  if (!a || !b) return false;
  const FieldDesc* f = a->fields;
  const FieldDesc* g = b->fields;
  for (; f && g; f = f->next, g = g->next)
    if (f->id != g->id || f->type != g->type || (f->flags & kShapeFlags) != (g->flags & kShapeFlags)) return false;
  // Both chains must run out together, or one table has fields the other lacks.
  return !f && !g;
}

bool table_images_name_files(const TableDesc* table) {
  for (const FieldDesc* f = table ? table->fields : nullptr; f; f = f->next)
    if (f->type == kTypeGraphic || f->type == kTypeFile) return true;
  return false;
}

Err table_copy_images(DatabaseHandle* from, int32_t from_table, DatabaseHandle* to, int32_t to_table,
                      const TableDesc* destination, int32_t* copied_out) {
  *copied_out = 0;
  if (!from || !to || !from->file || !to->file || from_table < 0 || to_table < 0) return err_make(1, "ErBadRec");
  blockfile_begin_update();
  Err e = copy(from, static_cast<uint32_t>(from_table), to, static_cast<uint32_t>(to_table), destination, copied_out);
  e = blockfile_end_update(std::move(e));
  // A failed copy reports no records, even if some were counted before the error.
  if (e) *copied_out = 0;
  return e;
}

// A missing file or negative table number is passed over without an error here, unlike in
// table_copy_images.
Err table_raise_serial_to(DatabaseHandle* from, int32_t from_table, DatabaseHandle* to, int32_t to_table) {
  if (!from || !to || !from->file || !to->file || from_table < 0 || to_table < 0) return Err();
  blockfile_begin_update();
  return blockfile_end_update(
      raise_serial(from, static_cast<uint32_t>(from_table), to, static_cast<uint32_t>(to_table)));
}
