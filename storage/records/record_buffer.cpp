// Record buffers: slots, states, the data area and the codec's sink and
// source over a buffer.
#include "storage/records/record_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "host/base/bytes.h"
#include "storage/records/record_codec.h"
#include "storage/records/record_walk.h"
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/store_cursor.h"
#include "storage/tables/table_fields.h"

namespace {

CodeFieldWalk g_code_walk = nullptr;

constexpr uint8_t kStateMask = kSlotOld | kSlotCurrent | kSlotNew;
constexpr uint8_t kFill = 0xAA;

uint32_t rounded_states(uint32_t count) { return (count + 3) & ~3u; }

// The type under which a field's values are held: a Formula field's result
// type.
FieldType slot_type(FieldDesc* field) {
  return field->type == kTypeFormula ? field_value_type(field) : field->type;
}

FieldType& held_old(RecordBuffer* b, int32_t slot) { return b->held[slot]; }
FieldType& held_new(RecordBuffer* b, int32_t slot) { return b->held[b->slot_count + static_cast<uint32_t>(slot)]; }

// Releases a value under the type it was stored with and leaves an empty
// text in its place.  Only a text that owns its block has anything to free.
[[gnu::always_inline]] inline void release(TypedValue* value, FieldType* held) {
  if (*held != 0 && field_type_is_text_form(*held) && value->text.owns() && !value->text.own_anchor()->empty())
    value_release(*held, value, Err()).ignore();
  value_init_text(value);
  *held = 0;
}

// Moves a value into a slot: the 24 bytes as they are, an owned block going
// with them; the source becomes an empty text.
void move_value(FieldType type, TypedValue* to, TypedValue* from) {
  if (field_type_is_text_form(type) && !from->text.owns()) {
    value_borrow(to, from);
    return;
  }
  std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), sizeof(TypedValue));
  if (field_type_is_text_form(type)) value_init_text(from);
}

void null_into(TypedValue* value, FieldType type) {
  value_init_text(value);
  value_set_null(type, value);
}

// The codec's sink: every value goes into the old values.
class OldValueSink : public RecordValueSink {
 public:
  explicit OldValueSink(RecordBuffer* b) : b_(b) {}
  Err store(FieldDesc* field, int, FieldType type, TypedValue* value) override {
    const int32_t slot = recbuf_slot(b_, field);
    if (slot < 0) return value_release(type, value, Err());
    TypedValue* target = &b_->old_values[slot];
    release(target, &held_old(b_, slot));
    move_value(type, target, value);
    held_old(b_, slot) = type;
    b_->states[slot] |= kSlotOld | kSlotCurrent;
    return Err();
  }

 private:
  RecordBuffer* b_;
};

const char* database_path_of(const void* b) { return recbuf_database_path(static_cast<const RecordBuffer*>(b)); }

Err unpack_options(const RecordBuffer* b, RecordCodecOptions* options) {
  options->borrow = true;
  options->find_database_path = database_path_of;
  options->path_context = b;
  return Err();
}

void all_states(RecordBuffer* b, uint8_t keep, uint8_t add);
void loaded_states(RecordBuffer* b);

// Makes the old value of a slot that reading left to be made: from the
// entry copy, whose fields were found and checked when it was read (and
// only values that cannot fail are left), or the null of its type.
}  // namespace

void recbuf_make_pending_old(RecordBuffer* b, int32_t slot) {
  RecordBuffer::PendingOld& p = b->pending[static_cast<size_t>(slot)];
  if (p.state == kOldUnwalked) {
    recbuf_find_field(b, slot);
    if (p.state == kOldMade) return;  // a linked file's name, made as it was found
  }
  const uint8_t state = p.state;
  p.state = kOldMade;
  TypedValue* v = &b->old_values[slot];
  if (state == kOldNull) {
    null_into(v, held_old(b, slot));
    return;
  }
  // The common fixed-size values straight from their bytes; the rest as
  // the codec makes them (what is left to be made needs no database path:
  // linked files were made at once).
  const RecordFieldSpan& f = p.field;
  const uint8_t* at = reinterpret_cast<const uint8_t*>(b->entry->data.bytes()) + b->entry->offset + f.span.start;
  if (f.present && f.type == kTypeInteger) {
    v->word = get_le32s(at);
  } else if (f.present && f.type == kTypeReal) {
    v->real = packed_get_real(at);
  } else if (f.present && f.type == kTypeDate) {
    v->date.year = get_le32s(at);
    v->date.packed = get_le32(at + 4);
  } else {
    constexpr RecordCodecOptions kBorrow{false, false, false, true};
    record_field_value(f, &b->entry->data, static_cast<uint32_t>(b->entry->offset), kBorrow, v).ignore();
  }
}

namespace {

inline void make_old(RecordBuffer* b, int32_t slot) { recbuf_make_old(b, slot); }

void make_all_old(RecordBuffer* b) {
  if (!b->any_pending) return;
  for (uint32_t i = 0; i < b->slot_count; ++i) make_old(b, static_cast<int32_t>(i));
  b->any_pending = false;
}

// Forgets the values still to be made: the states no longer show them.
// What their slots hold owns nothing.
// (No state is read while any_pending is clear, and each unpacking that
// sets it writes every slot's state first: the states may stay.)
void drop_pending(RecordBuffer* b) {
  b->walk.open = false;
  b->any_pending = false;
}

// Every field the walk has not found shows the null of its type, and the
// walk ends.
void end_walk(RecordBuffer* b) {
  b->walk.open = false;
  int32_t slot = -1;
  for (FieldDesc* f = field_first(b->table); f; f = f->next) {
    if ((slot = recbuf_slot(b, f)) < 0) continue;
    RecordBuffer::PendingOld& p = b->pending[static_cast<size_t>(slot)];
    if (p.state != kOldUnwalked) continue;
    p.state = kOldNull;
    held_old(b, slot) = slot_type(f);
  }
}

// Takes each field that reading finds as its slot's old value to be made.
class PendingFields {
 public:
  explicit PendingFields(RecordBuffer* b) : b_(b) {}
  // Each field's span is found straight into its slot's pending entry (a
  // field without a slot into scratch): no span is copied per record.
  // The walk hands each field to the visit right after placing it, so the
  // slot found here is the one the visit fills.
  RecordFieldSpan* place(FieldDesc* field) {
    slot_ = recbuf_slot(b_, field);
    return slot_ < 0 ? &scratch_ : &b_->pending[static_cast<size_t>(slot_)].field;
  }
  void operator()(const RecordFieldSpan& found) {
    if (slot_ < 0) return;
    if (found.type == kTypeFormula) {
      // A Formula packs nothing: its slot shows the null of its type.
      if (held_old(b_, slot_) != 0) return;
      held_old(b_, slot_) = slot_type(found.field);
      b_->pending[static_cast<size_t>(slot_)].state = kOldNull;
      ++filled_;
      return;
    }
    const int32_t slot = slot_;
    RecordBuffer::PendingOld& p = b_->pending[static_cast<size_t>(slot)];
    p.state = kOldPacked;
    held_old(b_, slot) = found.type;
    ++filled_;
    if (found.type == kTypeGraphic || found.type == kTypeFile) may_allocate_ = true;
  }
  uint32_t filled() const { return filled_; }
  bool may_allocate() const { return may_allocate_; }

 private:
  RecordBuffer* b_;
  RecordFieldSpan scratch_;
  int32_t slot_ = -1;
  uint32_t filled_ = 0;
  bool may_allocate_ = false;
};

// Every old value goes (the record's values are no longer read).
void release_old_values(RecordBuffer* b) {
  drop_pending(b);
  for (uint32_t i = 0; i < b->slot_count; ++i) release(&b->old_values[i], &held_old(b, static_cast<int32_t>(i)));
}

}  // namespace

// ---- Life ----

Err recbuf_create(TableDesc* table, RecordBuffer** buffer_out) {
  *buffer_out = nullptr;
  const uint32_t count = table_field_count(table);
  auto* b = new (std::nothrow) RecordBuffer;
  if (!b) return err_make(1, "flex2");
  b->table = table;
  b->slot_count = count;
  if (count > 0) {
    const long values = static_cast<long>(sizeof(TypedValue)) * count * 2;
    // The states, the bits a load clears, then the held types.
    const long states =
        static_cast<long>(rounded_states(count)) * 2 + static_cast<long>(sizeof(FieldType)) * count * 2;
    Err e = flex_alloc(values, &b->value_block);
    if (!e) e = flex_alloc(states, &b->state_block);
    if (e) {
      flex_free(&b->value_block).ignore();
      flex_free(&b->state_block).ignore();
      delete b;
      return e;
    }
    auto* v = new (b->value_block.get()) TypedValue[count * 2];
    std::memset(static_cast<void*>(v), kFill, static_cast<size_t>(values));
    b->new_values = v;
    b->old_values = v + count;
    b->states = reinterpret_cast<uint8_t*>(b->state_block.get());
    b->load_clears = b->states + rounded_states(count);
    b->held = reinterpret_cast<FieldType*>(b->load_clears + rounded_states(count));
    std::memset(b->states, 0, rounded_states(count) * 2);
    // A Formula field's value is not stored: it is worked out when read.
    for (FieldDesc* f = field_first(table); f; f = f->next) {
      if (f->type != kTypeFormula || f->slot < 0) continue;
      b->load_clears[f->slot] = kSlotOld;
      b->formulas = true;
    }
    for (uint32_t i = 0; i < count * 2; ++i) b->held[i] = 0;
    b->pending.assign(count, RecordBuffer::PendingOld{});
    b->places.assign(count, RecordBuffer::Place{});
  }
  recbuf_mark_all_unread(b);
  *buffer_out = b;
  return Err();
}

Err recbuf_free(RecordBuffer** buffer, Err pending) {
  RecordBuffer* b = *buffer;
  if (!b) return pending;
  for (uint32_t i = 0; i < b->slot_count; ++i) {
    release(&b->new_values[i], &held_new(b, static_cast<int32_t>(i)));
    release(&b->old_values[i], &held_old(b, static_cast<int32_t>(i)));
  }
  pending = buffer_free(&b->entry, std::move(pending));
  pending = flex_free_pass(&b->data, std::move(pending));
  pending = flex_free_pass(&b->value_block, std::move(pending));
  pending = flex_free_pass(&b->state_block, std::move(pending));
  delete b;
  *buffer = nullptr;
  return pending;
}

// ---- Reading stored records ----

Err recbuf_entry_copy(RecordBuffer* b, ByteBuffer** entry_out) {
  make_all_old(b);  // the caller may write into it
  if (!b->entry) QB_TRY(buffer_create(kEntryCopySize, &b->entry));
  *entry_out = b->entry;
  return Err();
}

Err recbuf_unpack_entry(RecordBuffer* b) {
  ByteBuffer* entry = b->entry;
  if (!buffer_has_record(entry)) {
    recbuf_mark_all_unread(b);
    return record_damaged_error();
  }
  b->data_used = 0;
  RecordCodecOptions options;
  QB_TRY(unpack_options(b, &options));
  const auto offset = static_cast<uint32_t>(entry->offset);
  // The previous record's values go; the whole record is checked now, and
  // its values are made on first use.
  for (uint32_t i = 0; i < b->slot_count; ++i) {
    release(&b->old_values[i], &held_old(b, static_cast<int32_t>(i)));
    b->pending[i].state = kOldMade;
  }
  b->any_pending = true;
  b->walk.open = false;
  b->damaged = false;
  PendingFields pending(b);
  Err e = record_find_fields(
      b->table, options, &entry->data, offset, entry->length,
      [&pending](FieldDesc* field) { return pending.place(field); }, pending);
  // A value that can fail is made at once, while its error can be told.
  for (uint32_t i = 0; i < b->slot_count && !e && pending.may_allocate(); ++i) {
    RecordBuffer::PendingOld& p = b->pending[i];
    if (p.state != kOldPacked || !record_field_value_allocates(p.field, &entry->data, offset, options)) continue;
    TypedValue v;
    e = record_field_value(p.field, &entry->data, offset, options, &v);
    if (!e) move_value(p.field.type, &b->old_values[i], &v);
    p.state = kOldMade;
  }
  if (e) {
    // Nothing of a damaged record may be read as loaded; the values that
    // borrowed from it go with it.
    release_old_values(b);
    recbuf_mark_all_unread(b);
    return buffer_free(&b->entry, e);
  }
  // Slots that the record fills no value for (calculated fields; the walk
  // has given those of the table's Formula fields theirs) show the null of
  // their type, so that a slot marked present never holds garbage.
  if (pending.filled() < b->slot_count) {
    int32_t slot = -1;
    for (FieldDesc* f = field_first(b->table); f; f = f->next) {
      if ((slot = recbuf_slot(b, f)) < 0 || held_old(b, slot) != 0) continue;
      held_old(b, slot) = slot_type(f);
      b->pending[static_cast<size_t>(slot)].state = kOldNull;
    }
  }
  loaded_states(b);
  return Err();
}

namespace {

// Every field read, as the record gave it: no edit is left.  A Formula
// field has no stored value: it is worked out when first read.
void loaded_states(RecordBuffer* b) {
  // (Four states at a time: the bits a load clears are laid out as the
  // states are, zero past the last slot.)
  if (b->formulas) {
    const uint32_t words = rounded_states(b->slot_count) / 4;
    constexpr uint32_t kLoaded = (kSlotOld | kSlotCurrent) * 0x01010101u;
    for (uint32_t i = 0; i < words; ++i) {
      uint32_t clears;
      std::memcpy(&clears, b->load_clears + 4 * i, 4);
      const uint32_t w = kLoaded & ~clears;
      std::memcpy(b->states + 4 * i, &w, 4);
    }
  } else {
    all_states(b, 0, kSlotOld | kSlotCurrent);
  }
  b->flags |= kBufferWholeRecord;
}

}  // namespace

namespace {

// Finds one slot's field from where checking the record placed it.
void find_one(RecordBuffer* b, int32_t slot, const uint8_t* bytes, uint32_t end, const RecordCodecOptions& options) {
  RecordBuffer::PendingOld& p = b->pending[static_cast<size_t>(slot)];
  if (p.state != kOldUnwalked) return;
  const RecordBuffer::Place& place = b->places[static_cast<size_t>(slot)];
  FieldDesc* field = place.field;
  RecordFieldSpan& item = p.field;
  item.field = field;
  item.position = place.position;
  item.type = record_field_pack_type(field, options);
  item.present = false;
  item.companion = 0;
  uint32_t pos = place.start;
  if (!field || pos > end || record_find_item(&item, bytes, end, options, &pos) != RecordWalk::kOk) {
    // Only a record changed under the buffer since it was checked.
    b->damaged = true;
    end_walk(b);
    return;
  }
  if (item.type == kTypeFormula) {
    // A Formula packs nothing: its slot shows the null of its type.
    held_old(b, slot) = slot_type(field);
    p.state = kOldNull;
  } else if (item.type == kTypeGraphic || item.type == kTypeFile) {
    // A linked file's name is made absolute (an allocation): made here;
    // a failure leaves the null.
    TypedValue v;
    p.state = kOldMade;
    held_old(b, slot) = item.type;
    if (record_field_value(item, &b->entry->data, static_cast<uint32_t>(b->entry->offset), options, &v))
      null_into(&b->old_values[slot], item.type);
    else
      move_value(item.type, &b->old_values[slot], &v);
  } else {
    held_old(b, slot) = item.type;
    p.state = kOldPacked;
  }
}

}  // namespace

void recbuf_find_field(RecordBuffer* b, int32_t slot) {
  if (!b->walk.open || !b->entry) {
    end_walk(b);
    return;
  }
  const ByteBuffer* entry = b->entry;
  const uint8_t* bytes = entry->length ? reinterpret_cast<const uint8_t*>(entry->data.bytes()) + entry->offset : nullptr;
  const uint32_t end = entry->length;
  RecordCodecOptions options;
  unpack_options(b, &options).ignore();
  if (slot >= 0) {
    find_one(b, slot, bytes, end, options);
    return;
  }
  for (uint32_t i = 0; i < b->slot_count && b->walk.open; ++i) find_one(b, static_cast<int32_t>(i), bytes, end, options);
  b->walk.open = false;
}

Err recbuf_find_all(RecordBuffer* b) {
  if (b->walk.open) recbuf_find_field(b, -1);
  return b->damaged ? record_damaged_error() : Err();
}

Err recbuf_unpack_on_need(RecordBuffer* b) {
  ByteBuffer* entry = b->entry;
  if (!buffer_has_record(entry)) {
    recbuf_mark_all_unread(b);
    return record_damaged_error();
  }
  const auto block_size = static_cast<uint64_t>(flex_size(&entry->data));
  if (static_cast<uint64_t>(entry->offset) + entry->length > block_size || (entry->length > 0 && entry->data.empty()))
    return recbuf_unpack_entry(b);
  // The record is checked whole now (its length against its fields, which
  // costs little more than a pass over their lengths), noting where each
  // slot's field starts; anything wrong is told as the whole unpacking
  // tells it.  The previous record's values go once it passes; this
  // one's are found on need.  (A value of a type that is not text owns and
  // borrows nothing: its bytes may stay, held under no type.)
  const uint8_t* bytes = entry->length ? reinterpret_cast<const uint8_t*>(entry->data.bytes()) + entry->offset : nullptr;
  const uint32_t end = entry->length;
  uint32_t pos = 0, placed = 0;
  bool in_key = true;
  int position = 0;
  RecordBuffer::Place* const places = b->places.data();
  RecordBuffer::PendingOld* const pending = b->pending.data();
  const uint32_t slot_count = b->slot_count;
  for (FieldDesc* field = field_first(b->table); field; field = field->next, ++position) {
    const FieldType type = field->type;
    if (in_key && !(field->flags & kFieldKey)) {
      in_key = false;
      pos = static_cast<uint32_t>(packed_align(pos) < end ? packed_align(pos) : end);
    }
    const int32_t slot = field->slot;
    if (slot >= 0 && static_cast<uint32_t>(slot) < slot_count) {
      RecordBuffer::Place& place = places[slot];
      place.field = field;
      place.start = pos;
      place.position = position;
      ++placed;
    }
    // The fixed sizes at once (as packed_field_span finds them), the rest
    // through it.
    uint32_t size = 0;
    switch (type) {
      case kTypeFormula: continue;
      case kTypeInteger: size = 4; break;
      case kTypeReal:
      case kTypeDate: size = 8; break;
      default: {
        PackedSpan span;
        switch (packed_field_span(type, bytes, pos, end, &span)) {
          case SpanStatus::kPresent: pos = span.end; break;
          case SpanStatus::kAbsent: break;
          default: return recbuf_unpack_entry(b);
        }
        continue;
      }
    }
    const uint64_t start = packed_align(pos);
    if (start >= end) continue;  // absent
    if (start + size > end) return recbuf_unpack_entry(b);
    pos = static_cast<uint32_t>(start + size);
  }
  // A slot that no field of the chain took (which a buffer made for its
  // table does not have) is the whole unpacking's.
  if (packed_align(pos) != end || placed != slot_count) return recbuf_unpack_entry(b);
  FieldType* const held = b->held;
  for (uint32_t i = 0; i < slot_count; ++i) {
    pending[i].state = kOldUnwalked;
    if (held[i] == 0) continue;
    if (field_type_is_text_form(held[i]))
      release(&b->old_values[i], &held[i]);
    else
      held[i] = 0;
  }
  b->data_used = 0;
  b->any_pending = true;
  b->damaged = false;
  b->walk.open = true;
  loaded_states(b);
  return Err();
}

Err recbuf_read_entry(StoreCursor* cursor, RecordBuffer* b) {
  ByteBuffer* entry;
  QB_TRY(recbuf_entry_copy(b, &entry));
  int32_t request = kMoveCurrent;
  uint32_t count = 0, stamp = 0;
  recbuf_mark_all_unread(b);
  QB_TRY(store_cursor_read(cursor, &request, &count, &stamp, nullptr, entry));
  if (!buffer_has_record(entry)) return Err();
  return recbuf_unpack_entry(b);
}

Err recbuf_load_key(RecordBuffer* b, const FlexAnchor* data, uint32_t offset, uint32_t length) {
  recbuf_mark_all_unread(b);
  if (uint64_t{offset} + length > static_cast<uint64_t>(flex_size(data))) return record_damaged_error();
  ByteBuffer* entry;
  QB_TRY(recbuf_entry_copy(b, &entry));
  QB_TRY(buffer_ensure(entry, length));
  if (length) std::memcpy(entry->data.bytes(), data->bytes() + offset, length);
  entry->offset = 0;
  entry->key_length = length;
  entry->flags = 0;
  RecordCodecOptions options;
  QB_TRY(unpack_options(b, &options));
  options.key_only = true;
  OldValueSink sink(b);
  return record_unpack(b->table, sink, options, &entry->data, 0, length);
}

void recbuf_set_nulls(RecordBuffer* b) {
  drop_pending(b);
  int32_t slot;
  for (FieldDesc* f = field_first(b->table); f; f = f->next) {
    if ((slot = recbuf_slot(b, f)) < 0) continue;
    release(&b->old_values[slot], &held_old(b, slot));
    const FieldType type = slot_type(f);
    null_into(&b->old_values[slot], type);
    held_old(b, slot) = type;
  }
}

Err recbuf_detach_texts(RecordBuffer* b) {
  make_all_old(b);
  for (uint32_t i = 0; i < b->slot_count; ++i) {
    const auto slot = static_cast<int32_t>(i);
    if (!(b->states[i] & kSlotOld)) continue;
    const FieldType type = held_old(b, slot);
    TypedValue* v = &b->old_values[i];
    if (field_type_is_text_form(type) && !v->text.owns()) QB_TRY(value_copy_text(v, v));
  }
  return Err();
}

// ---- Packing ----

namespace {

// The null of every storable type, for fields that were never read.
const TypedValue* null_of(FieldType type) {
  static TypedValue nulls[kTypeInterval + 1];
  static bool made = false;
  if (!made) {
    for (FieldType t = kTypeText; t <= kTypeInterval; ++t) null_into(&nulls[t], t);
    made = true;
  }
  return type >= kTypeText && type <= kTypeInterval ? &nulls[type] : nullptr;
}

// The codec's source: the current values.
class CurrentValueSource : public RecordValueSource {
 public:
  explicit CurrentValueSource(RecordBuffer* b) : b_(b) {}
  Err value(FieldDesc* field, int, FieldType type, const TypedValue** value_out) override {
    const TypedValue* v = recbuf_current_value(field, b_);
    if (!v) {
      *value_out = null_of(type);
      return *value_out ? Err() : field_bad_type_error(type);
    }
    if (recbuf_current_type(field, b_) != type) return field_bad_type_error(type);
    *value_out = v;
    return Err();
  }

 private:
  RecordBuffer* b_;
};

}  // namespace

Err recbuf_pack(RecordBuffer* b, ByteBuffer* entry, bool key_only) {
  // A damaged record read is never written back with its unread part lost.
  QB_TRY(recbuf_find_all(b));
  RecordCodecOptions options;
  options.key_only = key_only;
  options.find_database_path = database_path_of;
  options.path_context = b;
  CurrentValueSource source(b);
  uint32_t key_length = 0, length = 0;
  QB_TRY(record_pack(b->table, source, options, &entry->data, &key_length, &length));
  entry->capacity = static_cast<uint32_t>(flex_size(&entry->data));
  entry->flags = 0;
  entry->offset = 0;
  entry->key_length = key_length;
  entry->length = length;
  return Err();
}

bool recbuf_keys_null(RecordBuffer* b, bool old) {
  bool any = false;
  for (FieldDesc* f = field_first(b->table); f && (f->flags & kFieldKey); f = f->next) {
    any = true;
    const int32_t slot = recbuf_slot(b, f);
    if (slot < 0) continue;
    const TypedValue* v = nullptr;
    FieldType type = 0;
    if (old) {
      make_old(b, slot);
      if (b->states[slot] & kSlotOld) v = &b->old_values[slot], type = held_old(b, slot);
    } else {
      v = recbuf_current_value(f, b);
      type = recbuf_current_type(f, b);
    }
    if (v && !value_is_null(type, *v)) return false;
  }
  return any;
}

FieldDesc* table_surrogate_field(const TableDesc* table) {
  for (FieldDesc* f = field_first(table); f; f = f->next)
    if ((f->flags & kFieldSurrogate) && !f->source) return f;
  return nullptr;
}

int32_t recbuf_identifier(const TableDesc* table, RecordBuffer* b) {
  FieldDesc* id = table_surrogate_field(table);
  const TypedValue* v = id ? recbuf_current_value(id, b) : nullptr;
  return v && !value_is_null(kTypeInteger, *v) && v->word > 0 ? v->word : 0;
}

// ---- Storing values ----

Err recbuf_put(FieldDesc* field, RecordBuffer* b, TypedValue* value, bool copy, bool force_old) {
  const int32_t slot = recbuf_slot(b, field);
  if (slot < 0) return field_bad_type_error(field->type);
  make_old(b, slot);  // the value may be the slot's own, or copy from it
  const bool to_old = !(b->states[slot] & kSlotOld) || force_old;
  TypedValue* target = to_old ? &b->old_values[slot] : &b->new_values[slot];
  FieldType* held = to_old ? &held_old(b, slot) : &held_new(b, slot);
  const FieldType type = slot_type(field);
  if (value == target) {
    // Already in place: only the states change.
  } else if (copy && field_type_is_text_form(field->type)) {
    // Copied aside first: the value may be the slot's own or borrow from it.
    TypedValue copied;
    QB_TRY(value_copy(type, &copied, value));
    release(target, held);
    move_value(type, target, &copied);
  } else {
    release(target, held);
    move_value(type, target, value);
  }
  *held = type;
  b->states[slot] |= static_cast<uint8_t>((to_old ? kSlotOld : kSlotNew) | kSlotCurrent);
  return Err();
}

namespace {

// Before an old value is replaced or lent: one still to be made must not
// replace the new one later.  A null still to be made is only forgotten:
// its slot holds an empty text that owns nothing (as unpacking left it),
// which is all a replacement needs (a formula's slot, on every record).
void settle_old(RecordBuffer* b, int32_t slot) {
  if (!b->any_pending) return;
  RecordBuffer::PendingOld& p = b->pending[static_cast<size_t>(slot)];
  // So is a Formula's slot not yet found: it packs nothing (and the
  // replacement gives it its type).
  if (p.state == kOldNull || (p.state == kOldUnwalked && b->load_clears[slot]))
    p.state = kOldMade;
  else if (p.state != kOldMade)
    recbuf_make_pending_old(b, slot);
}

}  // namespace

Err recbuf_replace_value(RecordBuffer* b, FieldDesc* field, bool new_slot, FieldType type, TypedValue* value) {
  const int32_t slot = recbuf_slot(b, field);
  if (slot < 0) return field_bad_type_error(field->type);
  if (!new_slot) settle_old(b, slot);
  TypedValue* target = new_slot ? &b->new_values[slot] : &b->old_values[slot];
  FieldType* held = new_slot ? &held_new(b, slot) : &held_old(b, slot);
  release(target, held);
  move_value(type, target, value);
  *held = type;
  return Err();
}

void recbuf_lend_block(RecordBuffer* b, FieldDesc* field, bool new_slot, TypedValue* value) {
  const int32_t slot = recbuf_slot(b, field);
  if (slot < 0) return;
  if (!new_slot) settle_old(b, slot);
  TypedValue* source = new_slot ? &b->new_values[slot] : &b->old_values[slot];
  FieldType* held = new_slot ? &held_new(b, slot) : &held_old(b, slot);
  if (!field_type_is_text_form(*held) || !source->text.owns() || source->text.own_anchor()->empty()) return;
  value_init_text(value);
  flex_move(value->text.own_anchor(), source->text.own_anchor());
  value_init_text(source);
  *held = 0;
}

void recbuf_release_value(RecordBuffer* b, FieldDesc* field, bool new_slot) {
  const int32_t slot = recbuf_slot(b, field);
  if (slot < 0) return;
  if (new_slot) {
    release(&b->new_values[slot], &held_new(b, slot));
  } else {
    if (b->any_pending) b->pending[static_cast<size_t>(slot)].state = kOldMade;
    release(&b->old_values[slot], &held_old(b, slot));
  }
}

Err recbuf_add_data(RecordBuffer* b, const FlexAnchor* base, uint32_t offset, uint32_t length,
                    FlexAnchor** anchor_out, uint32_t* offset_out) {
  if (uint64_t{offset} + length > static_cast<uint64_t>(flex_size(base))) return record_damaged_error();
  const uint64_t rounded = (uint64_t{length} + 3) & ~uint64_t{3};
  if (b->data_used + rounded >= b->data_capacity) {
    const uint64_t size = b->data_used + rounded + kDataAreaStep;
    if (size > 0x7FFFFFFF) return err_make(1, "flex2");
    QB_TRY(flex_extend(&b->data, static_cast<long>(size)));
    b->data_capacity = static_cast<uint32_t>(flex_size(&b->data));
  }
  // The source is read after the growth: it may be the area itself.
  if (length) std::memmove(b->data.bytes() + b->data_used, base->bytes() + offset, length);
  *anchor_out = &b->data;
  *offset_out = b->data_used;
  b->data_used += static_cast<uint32_t>(rounded);
  return Err();
}

// ---- Slots and states ----

const TypedValue* recbuf_current_value(FieldDesc* field, RecordBuffer* b) {
  const int32_t slot = recbuf_slot(b, field);
  if (slot < 0) return nullptr;
  if (b->states[slot] & kSlotNew) return &b->new_values[slot];
  if (!(b->states[slot] & kSlotOld)) return nullptr;
  make_old(b, slot);
  return &b->old_values[slot];
}

namespace {

// Applies `keep` and `add` to every state byte, word by word over the
// rounded length.
void all_states(RecordBuffer* b, uint8_t keep, uint8_t add) {
  if (!b || b->slot_count == 0) return;
  const uint32_t words = rounded_states(b->slot_count) / 4;
  const uint32_t keep4 = keep * 0x01010101u, add4 = add * 0x01010101u;
  for (uint32_t i = 0; i < words; ++i) {
    uint32_t w;
    std::memcpy(&w, b->states + 4 * i, 4);
    w = (w & keep4) | add4;
    std::memcpy(b->states + 4 * i, &w, 4);
  }
}

}  // namespace

void recbuf_mark_all_unread(RecordBuffer* b) {
  if (!b) return;
  drop_pending(b);
  all_states(b, 0, kSlotCurrent);
  b->flags &= ~kBufferWholeRecord;
}

void recbuf_mark_all_loaded(RecordBuffer* b) {
  all_states(b, kStateMask, kSlotOld);
  b->flags |= kBufferWholeRecord;
  if (!b->formulas) return;
  for (uint32_t i = 0; i < b->slot_count; ++i) b->states[i] &= static_cast<uint8_t>(~b->load_clears[i]);
}

void recbuf_clear_bit2(RecordBuffer* b) { all_states(b, kSlotOld | kSlotCurrent, 0); }

void recbuf_set_all_current(RecordBuffer* b, bool on) {
  if (on)
    all_states(b, kStateMask, kSlotCurrent);
  else
    all_states(b, kSlotOld | kSlotNew, 0);
}

void recbuf_set_all_new(RecordBuffer* b) { all_states(b, kStateMask, kSlotNew); }

// ---- Availability and dependants ----

void recbuf_set_code_walk(CodeFieldWalk walk) { g_code_walk = walk; }
bool recbuf_set_code_walk_installed() { return g_code_walk != nullptr; }

namespace {

struct AvailableWalk {
  RecordBuffer* buffer;
  bool available = true;
};

bool visit_available(FieldDesc* field, void* context) {
  auto* w = static_cast<AvailableWalk*>(context);
  if (!recbuf_field_available(field, w->buffer)) {
    w->available = false;
    return false;
  }
  return true;
}

struct ReadsWalk {
  const FieldDesc* target;
  bool reads = false;
};

bool visit_reads(FieldDesc* field, void* context) {
  auto* w = static_cast<ReadsWalk*>(context);
  if (field == w->target) {
    w->reads = true;
    return false;
  }
  return true;
}

bool code_reads(const CodeBlock* code, const FieldDesc* field) {
  if (!code || !g_code_walk) return false;
  ReadsWalk w{field};
  g_code_walk(code, visit_reads, &w);
  return w.reads;
}

// Formulas can refer to each other in a circle; the depth bounds the walk.
constexpr int kMaxDependantDepth = 64;

// An update query's records are not recalculated.
bool is_update_query(const TableDesc* table) {
  const auto* item = dynamic_cast<const CatalogueItem*>(table->item);
  return item && cat_item_kind_is_4(item);
}

void invalidate(const FieldDesc* changed, RecordBuffer* b, int depth) {
  if (!b || depth > kMaxDependantDepth || is_update_query(b->table)) return;
  for (FieldDesc* g = field_first(b->table); g; g = g->next) {
    if (g == changed || !code_reads(g->code, changed)) continue;
    if (g->type == kTypeFormula) recbuf_set_current(g, b, false);
    if (!b->owner) invalidate(g, b, depth + 1);
    for (RecordCursor* c = b->owner; c; c = c->parent) invalidate(g, c->record, depth + 1);
  }
}

}  // namespace

bool code_fields_available(const CodeBlock* code, RecordBuffer* b) {
  if (!code || !g_code_walk) return true;
  AvailableWalk w{b};
  g_code_walk(code, visit_available, &w);
  return w.available;
}

bool recbuf_field_available(FieldDesc* field, RecordBuffer* b) {
  if (field->type == kTypeFormula) {
    if (field->owner && field->owner->real_table && recbuf_whole_record(b)) return true;
    return code_fields_available(field->code, b);
  }
  return recbuf_has_old(field, b);
}

void recbuf_invalidate_dependants(FieldDesc* field, RecordBuffer* b) { invalidate(field, b, 0); }

const char* recbuf_database_path(const RecordBuffer* b) {
  const DatabaseCatalogue* c = b->table ? tabledesc_catalogue(b->table) : nullptr;
  const DatabaseLink* handle = c ? cat_primary_handle(c) : nullptr;
  return handle && handle->has_file() ? handle->file_name() : nullptr;
}
