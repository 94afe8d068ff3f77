/*
 * Carries the records of a table over from one field list to another. read_all first converts and
 * packs every record into memory, then write_all deletes the old keys and stores the new entries
 * inside one update bracket, so a failure while reading leaves the file untouched. Fields are
 * matched by id, which lets names, order and types differ between the two lists. A value with no
 * counterpart or no conversion ends up null instead of stopping the rewrite.
 */
#include "storage/table_rewrite.h"

#include <cstring>
#include <vector>

#include "fields/typed_value.h"
#include "fields/value_text.h"
#include "storage/byte_buffer.h"
#include "storage/database_handle.h"
#include "storage/db_tree_file.h"
#include "storage/key_ref.h"
#include "storage/record_values.h"
#include "storage/store_cursor.h"
#include "storage/tree.h"
#include "storage/update_bracket.h"

namespace {

// Frees the buffer on every way out of a function, including the early returns of QB_TRY.
struct OwnedBuffer {
  ByteBuffer* buffer = nullptr;
  ~OwnedBuffer() { buffer_free(&buffer, Err()).ignore(); }
};

bool is_number(FieldType t) { return t == kTypeBoolean || t == kTypeInteger || t == kTypeReal; }

// Position of the field with that id in the chain, or -1.
int position_of(const TableDesc* table, uint32_t id) {
  int n = 0;
  // Id 0 matches nothing; otherwise a new field without an id would take the value of some
  // unrelated field without one.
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
    // Byte values keep their content type; the empty literal stands in when the value has no bytes
    // to point at.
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
    // A number that the new type cannot take becomes null, not an error.
    if (!value_convert(from, to, &copy)) return Err();
    if (to == kTypeReal) out->set_real(np, copy.real);
    else out->set_word(np, to, copy.word);
    return Err();
  }
  // Formatted with the old field's territory and format, so the text follows the settings the
  // value had before the change.
  if (to == kTypeText && from != kTypeGraphic && from != kTypeFile) {
    FlexAnchor* anchor = nullptr;
    uint32_t offset = 0, content = 0;
    int32_t length = 0;
    QB_TRY(value_format(from, v, field_territory(old_field), &old_field->format, nullptr, &content, &anchor, &offset,
                        &length));
    if (!anchor || anchor->empty() || length <= 0) return Err();
    return out->set_bytes(np, kTypeText, anchor->bytes() + offset, static_cast<uint32_t>(length), kContentText);
  }
  // The reverse direction reads the text by the new field's territory and format, since the result
  // has to fit that field.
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
  // Pairs without a conversion, such as Date to Integer or File to Text, also arrive here and
  // leave the column null.
  return Err();
}

// One record between the two passes. The old key is kept apart because the new entry may begin
// with a different one; key_length counts the key bytes at the front of entry.
struct Rewritten {
  std::vector<uint8_t> old_key;
  std::vector<uint8_t> entry;  // the new packed record
  uint32_t key_length = 0;
};

Err read_all(StoreCursor* c, const TableDesc* before, const TableDesc* after, std::vector<Rewritten>* out) {
  OwnedBuffer entry;
  QB_TRY(buffer_create(0, &entry.buffer));
  RecordCodecOptions options;
  for (int32_t request = kMoveFirst;; request = kMoveNext) {
    uint32_t count = 0, stamp = 0;
    QB_TRY(store_cursor_read(c, &request, &count, &stamp, nullptr, entry.buffer));
    // No record in the buffer means the walk has passed the last one; an empty table thus gives an
    // empty list.
    if (!buffer_has_record(entry.buffer)) return Err();
    RecordValues old_row(before);
    QB_TRY(record_unpack(before, old_row, options, &entry.buffer->data, static_cast<uint32_t>(entry.buffer->offset),
                         entry.buffer->length));
    RecordValues new_row(after);
    int np = 0;
    // np counts formula fields too, because a skipped field still holds its position in the row.
    for (const FieldDesc* f = after->fields; f; f = f->next, ++np) {
      const int op = position_of(before, f->id);
      if (op < 0 || f->type == kTypeFormula) continue;
      const FieldDesc* old_field = before->fields;
      for (int i = 0; i < op; ++i) old_field = old_field->next;
      // A formula field is passed over on the old side as well, so a field that was a formula
      // before the change starts out null.
      if (old_field->type == kTypeFormula) continue;
      QB_TRY(convert(old_row, op, old_field, &new_row, np, f));
    }
    Rewritten r;
    // The key forms the first key_length bytes of the stored entry.
    const auto* bytes = reinterpret_cast<const uint8_t*>(entry.buffer->data.bytes()) + entry.buffer->offset;
    r.old_key.assign(bytes, bytes + entry.buffer->key_length);
    FlexAnchor packed;
    uint32_t key_length = 0, length = 0;
    Err e = record_pack(after, new_row, options, &packed, &key_length, &length);
    if (!e) {
      const auto* p = reinterpret_cast<const uint8_t*>(packed.bytes());
      r.entry.assign(p, p + length);
      r.key_length = key_length;
    }
    // The bytes are already copied into r.entry, and freeing before the error check keeps a failed
    // pack from leaking the block.
    flex_free(&packed).ignore();
    QB_TRY(std::move(e));
    out->push_back(std::move(r));
  }
}

// All deletes come before the first store because a new key can equal another record's old key.
// With two Integer key fields swapped, (1,2) and (2,1) trade keys; handled one record at a time,
// deleting the old (2,1) would remove the record just stored there.
Err write_all(StoreCursor* c, const TableDesc* before, const TableDesc* after, const std::vector<Rewritten>& rows) {
  OwnedBuffer buffer;
  QB_TRY(buffer_create(0, &buffer.buffer));
  for (const Rewritten& r : rows) {
    QB_TRY(buffer_ensure(buffer.buffer, static_cast<uint32_t>(r.old_key.size())));
    if (!r.old_key.empty()) std::memcpy(buffer_bytes(buffer.buffer), r.old_key.data(), r.old_key.size());
    // The old key is read by the old field list and the new key below by the new one, each
    // matching the types it was packed with.
    const KeyRef key = key_ref_for_table(before, &buffer.buffer->data, 0, static_cast<uint32_t>(r.old_key.size()));
    QB_TRY(store_cursor_delete(c, key, nullptr, 0));
  }
  for (const Rewritten& r : rows) {
    QB_TRY(buffer_ensure(buffer.buffer, static_cast<uint32_t>(r.entry.size())));
    // The buffer is reused for each record, so its offset, flags and lengths are all set again.
    buffer.buffer->offset = 0;
    buffer.buffer->flags = 0;
    buffer.buffer->length = static_cast<uint32_t>(r.entry.size());
    buffer.buffer->key_length = r.key_length;
    if (!r.entry.empty()) std::memcpy(buffer_bytes(buffer.buffer), r.entry.data(), r.entry.size());
    const KeyRef key = key_ref_for_table(after, &buffer.buffer->data, 0, r.key_length);
    // A changed type or key order can make a key longer than before; one that is too long fails
    // the whole rewrite.
    QB_TRY(key_check_length(key));
    QB_TRY(store_cursor_store(c, nullptr, &key, buffer.buffer, kSurrogateKeep, nullptr, 0));
  }
  return Err();
}

}  // namespace

Err table_rewrite_records(DatabaseHandle* handle, int32_t table, const TableDesc* before, const TableDesc* after) {
  // Without an open file there are no stored records, which counts as success.
  if (!handle || !handle->file || table < 0) return Err();
  TreeFile* tree = nullptr;
  QB_TRY(tree_file_of(handle->file, &tree));
  StoreCursor* c = nullptr;
  QB_TRY(store_cursor_open(tree, static_cast<uint32_t>(table), &c));
  std::vector<Rewritten> rows;
  Err e = read_all(c, before, after, &rows);
  if (!e && !rows.empty()) {
    blockfile_begin_update();
    // The rows are written while the argument is evaluated, that is, before the bracket ends, and
    // a failure is handed to the end of the bracket instead of returning past it.
    e = blockfile_end_update(write_all(c, before, after, rows));
  }
  return store_cursor_free(&c, std::move(e));
}
