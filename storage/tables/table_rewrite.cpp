#include "storage/tables/table_rewrite.h"

#include <algorithm>
#include <cstring>

#include "fields/typed_value.h"
#include "fields/value_text.h"
#include "storage/records/byte_buffer.h"
#include "storage/handles/database_handle.h"
#include "storage/trees/db_tree_file.h"
#include "storage/trees/key_ref.h"
#include "storage/records/record_values.h"
#include "storage/cursors/store_cursor.h"
#include "storage/trees/tree.h"
#include "storage/files/update_bracket.h"

namespace {

bool is_number(FieldType t) { return t == kTypeBoolean || t == kTypeInteger || t == kTypeReal; }

// Position of the field with that id in the chain, or -1.
int position_of(const TableDesc* table, uint32_t id) {
  int n = 0;
  for (const FieldDesc* f = table->fields; f; f = f->next, ++n)
    if (id && f->id == id) return n;
  return -1;
}

// Gives `out` position `np` the old value converted to the new field's type
// (left null when it does not convert).
Err convert(const RecordValues& old_row, int op, const FieldDesc* old_field, RecordValues* out, int np,
            const FieldDesc* new_field) {
  const FieldType from = old_row.type(op), to = out->type(np);
  const TypedValue& v = old_row.value(op);
  if (value_is_null(from, v)) return Err();
  if (from == to) {
    if (from == kTypeText || from == kTypeGraphic || from == kTypeFile)
      return out->set_bytes(np, to, v.text.bytes() ? v.text.bytes() + v.text.offset : "",
                            static_cast<uint32_t>(v.text.length), v.text.content_type);
    TypedValue copy;
    QB_TRY(value_copy(from, &copy, &v));
    switch (to) {
      case kTypeReal: out->set_real(np, copy.real); break;
      case kTypeDate: out->set_date(np, copy.date.year, copy.date.packed); break;
      case kTypeInterval: out->set_interval(np, copy.interval); break;
      default: out->set_word(np, to, copy.word); break;
    }
    return Err();
  }
  if (is_number(from) && is_number(to)) {
    TypedValue copy;
    QB_TRY(value_copy(from, &copy, &v));
    if (!value_convert(from, to, &copy)) return Err();
    if (to == kTypeReal) out->set_real(np, copy.real);
    else out->set_word(np, to, copy.word);
    return Err();
  }
  if (to == kTypeText && from != kTypeGraphic && from != kTypeFile) {
    FlexAnchor* anchor = nullptr;
    uint32_t offset = 0, content = 0;
    int32_t length = 0;
    QB_TRY(value_format(from, v, field_territory(old_field), &old_field->format, nullptr, &content, &anchor, &offset,
                        &length));
    if (!anchor || anchor->empty() || length <= 0) return Err();
    return out->set_bytes(np, kTypeText, anchor->bytes() + offset, static_cast<uint32_t>(length), kContentText);
  }
  if (from == kTypeText && to != kTypeGraphic && to != kTypeFile) {
    TypedValue parsed;
    FlexAnchor* text = const_cast<FlexAnchor*>(v.text.anchor_ref());
    if (value_parse(to, &parsed, field_territory(new_field), &new_field->format, kContentText, text, v.text.offset,
                    v.text.length))
      return Err();  // not a value of the new type: null
    if (value_is_null(to, parsed)) return Err();
    switch (to) {
      case kTypeReal: out->set_real(np, parsed.real); break;
      case kTypeDate: out->set_date(np, parsed.date.year, parsed.date.packed); break;
      case kTypeInterval: out->set_interval(np, parsed.interval); break;
      default: out->set_word(np, to, parsed.word); break;
    }
  }
  return Err();
}

// Packs the record read into `entry` in the new shape, into `out`.  A
// surrogate field the records did not have (a key that stops being
// unique) takes the table's next surrogate number, so that the records
// stay apart in the order they are read.
Err repack(TreeFile* tree, uint32_t table, const TableDesc* before, const TableDesc* after, ByteBuffer* entry,
           FlexAnchor* out, uint32_t* key_length, uint32_t* length) {
  RecordCodecOptions options;
  RecordValues old_row(before);
  QB_TRY(record_unpack(before, old_row, options, &entry->data, static_cast<uint32_t>(entry->offset), entry->length));
  RecordValues new_row(after);
  int np = 0;
  for (const FieldDesc* f = after->fields; f; f = f->next, ++np) {
    const int op = position_of(before, f->id);
    if (op < 0 || f->type == kTypeFormula) continue;
    const FieldDesc* old_field = before->fields;
    for (int i = 0; i < op; ++i) old_field = old_field->next;
    if (old_field->type == kTypeFormula) continue;
    QB_TRY(convert(old_row, op, old_field, &new_row, np, f));
  }
  np = 0;
  for (const FieldDesc* f = after->fields; f; f = f->next, ++np) {
    if (f->source || !(f->flags & kFieldSurrogate) || f->type != kTypeInteger) continue;
    if (!value_is_null(new_row.type(np), new_row.value(np))) continue;
    uint32_t number = 0;
    QB_TRY(tree->next_surrogate(table, 1, &number));
    new_row.set_word(np, kTypeInteger, static_cast<int32_t>(number));
  }
  return record_pack(after, new_row, options, out, key_length, length);
}

// The values of the record read into `entry` that the new shape would not
// keep, added to *lost.
Err count_losses(const TableDesc* before, const TableDesc* after, ByteBuffer* entry, int32_t* lost) {
  RecordCodecOptions options;
  RecordValues old_row(before);
  QB_TRY(record_unpack(before, old_row, options, &entry->data, static_cast<uint32_t>(entry->offset), entry->length));
  RecordValues new_row(after);
  int np = 0;
  for (const FieldDesc* f = after->fields; f; f = f->next, ++np) {
    const int op = position_of(before, f->id);
    if (op < 0) continue;
    const FieldDesc* old_field = before->fields;
    for (int i = 0; i < op; ++i) old_field = old_field->next;
    const FieldType from = old_row.type(op);
    if (old_field->type == kTypeFormula || value_is_null(from, old_row.value(op))) continue;
    if (f->type == kTypeFormula) {
      ++*lost;
      continue;
    }
    QB_TRY(convert(old_row, op, old_field, &new_row, np, f));
    const FieldType to = new_row.type(np);
    if (value_is_null(to, new_row.value(np))) {
      ++*lost;
      continue;
    }
    if (from != to && is_number(from) && is_number(to)) {
      // Back to the old type: a number that does not come back is lost.
      TypedValue back;
      QB_TRY(value_copy(to, &back, &new_row.value(np)));
      const TypedValue& was = old_row.value(op);
      const bool same = value_convert(to, from, &back) &&
                        (from == kTypeReal ? back.real == was.real : back.word == was.word);
      if (!same) ++*lost;
    }
  }
  return Err();
}

// An empty slot of no table to build the new tree in: one of the slot index
// that the file has (user tables only), else the first past them.
Err pick_scratch(TreeFile* tree, uint32_t slot_count, uint32_t table, uint32_t* scratch_out) {
  for (uint32_t t = kFirstUserTable; t < slot_count; ++t) {
    if (t == table) continue;
    const TableSlot* slot = nullptr;
    QB_TRY(tree->slot(t, &slot));
    if (slot->is_empty()) {
      *scratch_out = t;
      return Err();
    }
  }
  *scratch_out = std::max<uint32_t>(slot_count, kFirstUserTable);
  if (*scratch_out == table) ++*scratch_out;
  return Err();
}

// Reads every record of `table` in turn and stores it, packed anew, into
// the empty `scratch` tree: one record in memory at a time.
Err pack_into(TreeFile* tree, uint32_t table, uint32_t scratch, const TableDesc* before, const TableDesc* after) {
  OwnedCursor from, to;
  QB_TRY(store_cursor_open(tree, table, &from.c));
  QB_TRY(store_cursor_open(tree, scratch, &to.c));
  OwnedBuffer entry, packed_entry;
  QB_TRY(buffer_create(0, &entry.buffer));
  QB_TRY(buffer_create(0, &packed_entry.buffer));
  for (int32_t request = kMoveFirst;; request = kMoveNext) {
    uint32_t count = 0, stamp = 0;
    QB_TRY(store_cursor_read(from.c, &request, &count, &stamp, nullptr, entry.buffer));
    if (!buffer_has_record(entry.buffer)) break;
    FlexAnchor packed;
    uint32_t key_length = 0, length = 0;
    Err e = repack(tree, table, before, after, entry.buffer, &packed, &key_length, &length);
    if (!e) e = buffer_ensure(packed_entry.buffer, length);
    if (!e) {
      ByteBuffer* b = packed_entry.buffer;
      b->offset = 0;
      b->flags = 0;
      b->length = length;
      b->key_length = key_length;
      if (length) std::memcpy(buffer_bytes(b), packed.bytes(), length);
    }
    flex_free(&packed).ignore();
    QB_TRY(std::move(e));
    const KeyRef key = key_ref_for_table(after, &packed_entry.buffer->data, 0, key_length);
    QB_TRY(key_check_length(key));
    QB_TRY(store_cursor_store(to.c, nullptr, &key, packed_entry.buffer, kSurrogateKeep, nullptr, 0));
  }
  Err e = to.close(Err());
  return from.close(std::move(e));
}

Err rewrite(DatabaseHandle* handle, uint32_t table, const TableDesc* before, const TableDesc* after) {
  TreeFile* tree = nullptr;
  QB_TRY(tree_file_of(handle->file, &tree));
  const TableSlot* slot = nullptr;
  QB_TRY(tree->slot(table, &slot));
  if (slot->record_count == 0 && slot->root == kNoBlock) return Err();
  uint32_t scratch = 0;
  QB_TRY(pick_scratch(tree, handle->file->header.slot_count, table, &scratch));
  {
    // The new tree is kept as the table's own would be.
    const uint32_t flags = slot->flags;
    TableSlot* s = nullptr;
    QB_TRY(tree->slot_for_update(scratch, &s));
    s->flags = flags;
  }
  QB_TRY(pack_into(tree, table, scratch, before, after));
  // The new tree becomes the table's, keeping its surrogate counter; the
  // old one is freed and the scratch slot left empty as it was found.
  TableSlot* old_slot = nullptr;
  TableSlot* new_slot = nullptr;
  QB_TRY(tree->slot_for_update(scratch, &new_slot));
  QB_TRY(tree->slot_for_update(table, &old_slot));
  const TableSlot old_tree = *old_slot;
  *old_slot = *new_slot;
  old_slot->surrogate = old_tree.surrogate;
  *new_slot = old_tree;
  QB_TRY(index_empty(tree, scratch));
  QB_TRY(tree->slot_for_update(scratch, &new_slot));
  *new_slot = TableSlot{};
  store_touch_table(tree, static_cast<int32_t>(table));
  store_touch_table(tree, static_cast<int32_t>(scratch));
  return Err();
}

}  // namespace

Err table_rewrite_records(DatabaseHandle* handle, int32_t table, const TableDesc* before, const TableDesc* after) {
  if (!handle || !handle->file || table < 0) return Err();
  blockfile_begin_update();
  return blockfile_end_update(rewrite(handle, static_cast<uint32_t>(table), before, after));
}

Err table_rewrite_losses(DatabaseHandle* handle, int32_t table, const TableDesc* before, const TableDesc* after,
                         int32_t* lost) {
  *lost = 0;
  if (!handle || !handle->file || table < 0) return Err();
  TreeFile* tree = nullptr;
  QB_TRY(tree_file_of(handle->file, &tree));
  OwnedCursor from;
  QB_TRY(store_cursor_open(tree, static_cast<uint32_t>(table), &from.c));
  OwnedBuffer entry;
  QB_TRY(buffer_create(0, &entry.buffer));
  for (int32_t request = kMoveFirst;; request = kMoveNext) {
    uint32_t count = 0, stamp = 0;
    QB_TRY(store_cursor_read(from.c, &request, &count, &stamp, nullptr, entry.buffer));
    if (!buffer_has_record(entry.buffer)) break;
    QB_TRY(count_losses(before, after, entry.buffer, lost));
  }
  return from.close(Err());
}
