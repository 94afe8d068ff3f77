// Record buffers: the field values of one record of one table while a
// cursor stands on it.
//
// Every field that keeps a value of its own has a slot number (FieldDesc
// `slot`, given by table_field_count when a buffer is made; plain
// references to a source field get -1).  For each slot the buffer keeps two
// values and one state byte:
//
//   old value   as read from the stored record (or the first value stored
//               since the last reset)
//   new value   an edit, or a recalculation of a calculated field
//   state       bit 0 (kSlotOld)     the old value is present
//               bit 1 (kSlotCurrent) the value is up to date; for a
//                                    calculated field, clear means that it
//                                    must be calculated again before use
//               bit 2 (kSlotNew)     the new value replaces the old one
//
// A reset leaves every state at 2; reading a whole record leaves 3, but 2
// for a Formula field: it is worked out when it is first read
// (storage/records/field_values.h).
//
// Values never move: both value arrays are fixed blocks made when the
// buffer is made, filled with the byte 0xAA so that a slot never written
// reads as a borrow and releasing it frees nothing.  The buffer remembers
// the type under which each slot took its value and releases it under that
// type, so a formula whose result type changes later cannot make a release
// free what it does not own.
//
// Reading a record checks the whole packed record but makes a field's old
// value only when something first asks for it (the value, its slot, a
// pack): the states say every field is read, as for a record unpacked
// whole, and a reader of two fields of twenty makes two values.  Values
// not yet made stay described by where they lie in the entry copy; before
// the entry copy is handed out to be written (recbuf_entry_copy) every one
// of them is made.
//
// Unpacked text values borrow the bytes of the entry copy (the packed
// record last read), so reading a record copies no text.  They stay valid
// until the entry copy is read into again; recbuf_detach_texts makes them
// owned.  The data area holds bytes that other readers (foreign drivers)
// put there; values refer to it by anchor and offset, so it may move.
//
// The buffer belongs to its cursor (`owner`) and is freed with it.
#pragma once

#include <cstdint>
#include <vector>

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "host/base/error.h"
#include "host/base/flex.h"
#include "storage/records/byte_buffer.h"
#include "host/base/bytes.h"
#include "storage/records/record_codec.h"
#include "storage/records/record_format.h"

struct RecordCursor;
struct StoreCursor;

// State bits of a slot.
enum : uint8_t {
  kSlotOld = 1,
  kSlotCurrent = 2,
  kSlotNew = 4,
};

// Buffer flags.
inline constexpr uint32_t kBufferWholeRecord = 1;  // every field of a stored record was read

// Size of the entry copy made on first need.
inline constexpr uint32_t kEntryCopySize = 4096;
// Growth step of the data area beyond what an append needs.
inline constexpr uint32_t kDataAreaStep = 1024;

struct RecordBuffer {
  RecordBuffer() = default;
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;

  RecordCursor* owner = nullptr;  // set by the cursor right after creation
  TableDesc* table = nullptr;
  uint32_t slot_count = 0;
  TypedValue* new_values = nullptr;  // slot_count values in `value_block`
  TypedValue* old_values = nullptr;
  uint8_t* states = nullptr;         // slot_count bytes, rounded up to a multiple of 4
  ByteBuffer* entry = nullptr;       // the packed record last read, or null
  FlexAnchor data;                   // the data area
  uint32_t data_used = 0;
  uint32_t data_capacity = 0;
  uint32_t flags = 0;
  bool formulas = false;             // the table has Formula fields with slots
  uint8_t* load_clears = nullptr;    // per slot, the state bits a load clears (a Formula's bit 0)

  // The blocks behind the arrays, and the type each slot's value was
  // stored under (old values first, then new; 0 for nothing held).  A
  // slot whose old value is not yet made already holds the type it will
  // be made as.
  FlexAnchor value_block;
  FlexAnchor state_block;
  FieldType* held = nullptr;

  // For each slot, whether its old value is still to be made, and from
  // which field of the entry copy as last unpacked.
  struct PendingOld {
    uint8_t state = 0;  // kOldMade, kOldNull (the null of its type) or kOldPacked
    RecordFieldSpan field;
  };
  std::vector<PendingOld> pending;
  bool any_pending = false;

  // A record read by recbuf_unpack_on_need: where each slot's field starts
  // in the entry copy was noted as the record was checked, so a field is
  // found in one step when first asked for.
  struct Walk {
    bool open = false;  // fields are left to find
  };
  struct Place {
    FieldDesc* field = nullptr;
    uint32_t start = 0;  // where its value starts (past the key part's alignment)
    int position = 0;    // its place in the chain
  };
  Walk walk;
  std::vector<Place> places;  // per slot, as the last record checked gave them
  // The walk found the record damaged (not as checked when read): the
  // fields it had not yet found are null, and reading any field by
  // field_get_value says so.
  bool damaged = false;
};

// kOldUnwalked: not yet found in the entry copy (recbuf_unpack_on_need);
// its held type is not yet known either.
enum : uint8_t { kOldMade = 0, kOldNull = 1, kOldPacked = 2, kOldUnwalked = 3 };

// ---- Life ----

// Numbers the table's fields, makes the buffer and resets it.  "flex2" when
// memory runs out (nothing is left allocated).
Err recbuf_create(TableDesc* table, RecordBuffer** buffer_out);
// Releases every value, the entry copy, the data area and the arrays, frees
// the buffer and nulls `*buffer`.  Returns `pending` or the first error.
Err recbuf_free(RecordBuffer** buffer, Err pending);
inline TableDesc* recbuf_table(const RecordBuffer* b) { return b->table; }

// ---- Reading stored records ----

// Reads the store cursor's current record into the entry copy and unpacks
// every field into the old values.  No current record leaves the buffer
// reset.  A damaged record gives the codec's error; the entry copy is then
// freed and the buffer left reset (never read as a loaded record).
Err recbuf_read_entry(StoreCursor* cursor, RecordBuffer* b);
// Unpacks the entry copy (which must hold a record) into the old values as
// recbuf_read_entry does after its read.
Err recbuf_unpack_entry(RecordBuffer* b);
// As recbuf_unpack_entry, with the same checks and errors: the record is
// checked whole at once, noting where each slot's field starts, and each
// value is made (or read straight from the record's bytes) only when first
// asked for.
Err recbuf_unpack_on_need(RecordBuffer* b);
// Finds every field not yet found: "ErBadRec" when the record read is
// damaged (recbuf_unpack_on_need checks first, so only a record changed
// under the buffer can be).
Err recbuf_find_all(RecordBuffer* b);
// Resets the buffer and unpacks only the leading key fields of a packed
// entry (`length` bytes at `offset` of `data`; copied into the entry copy).
Err recbuf_load_key(RecordBuffer* b, const FlexAnchor* data, uint32_t offset, uint32_t length);
// Every slot's old value becomes the null of its type (the record read
// nothing); the states stay as they are.
void recbuf_set_nulls(RecordBuffer* b);
// The entry copy, made (kEntryCopySize bytes) when the buffer has none.
Err recbuf_entry_copy(RecordBuffer* b, ByteBuffer** entry_out);
// Gives every text value that borrows (from the entry copy or the data
// area) a block of its own.
Err recbuf_detach_texts(RecordBuffer* b);

// ---- Packing ----

// Packs the current values (a field not read packs as its null) into the
// entry from offset 0, with its key length; with `key_only` only the
// leading key fields.  Fails as the codec does, leaving the entry as it
// was.
Err recbuf_pack(RecordBuffer* b, ByteBuffer* entry, bool key_only);
// True when the table has key fields and every one's old value (`old`) or
// current value is null; a field not read counts as null.
bool recbuf_keys_null(RecordBuffer* b, bool old);
// The table's surrogate field (flag kFieldSurrogate, a field of its own),
// or null.
FieldDesc* table_surrogate_field(const TableDesc* table);
// The identifier the buffer's record holds in the table's surrogate field:
// a number above 0, or 0 when the table has no such field or the record no
// identifier yet.
int32_t recbuf_identifier(const TableDesc* table, RecordBuffer* b);

// ---- Storing values ----

// Stores `value` into the field's slot: into the old value when the field
// has none or `force_old` is set (setting bit 0), else into the new value
// (setting bit 2); bit 1 is set.  The value held there before is released.
// With `copy`, a Text, Graphic or File value is copied (value_copy);
// otherwise the slot takes `value` over: an owned block passes to the slot
// and `value` is left an empty text.  A field without a slot is "BadType".
Err recbuf_put(FieldDesc* field, RecordBuffer* b, TypedValue* value, bool copy, bool force_old);
inline Err recbuf_store_value(FieldDesc* field, RecordBuffer* b, TypedValue* value) {
  return recbuf_put(field, b, value, false, false);
}
inline Err recbuf_store_copy(FieldDesc* field, RecordBuffer* b, TypedValue* value) {
  return recbuf_put(field, b, value, true, false);
}
// Releases what one of the field's slots holds (its new value when
// `new_slot`) and leaves it an empty text.
void recbuf_release_value(RecordBuffer* b, FieldDesc* field, bool new_slot);
// Puts `value`, of `type`, into one of the field's slots in place of what
// it held (released); an owned block passes to the slot and `value` is left
// an empty text.  The states do not change.  A field without a slot is
// "BadType".
Err recbuf_replace_value(RecordBuffer* b, FieldDesc* field, bool new_slot, FieldType type, TypedValue* value);
// When one of the field's slots owns a text block, moves the block into
// `value` (which must hold nothing) for reuse, leaving the slot an empty
// text held under no type; otherwise leaves both alone.
void recbuf_lend_block(RecordBuffer* b, FieldDesc* field, bool new_slot, TypedValue* value);

// Appends `length` bytes from `offset` of `base` to the data area and
// gives where they now lie (the area's anchor and the offset in it).  The
// area grows to used + length (rounded up to 4) + kDataAreaStep when full;
// a failed growth ("flex2") leaves it as it was.
Err recbuf_add_data(RecordBuffer* b, const FlexAnchor* base, uint32_t offset, uint32_t length,
                    FlexAnchor** anchor_out, uint32_t* offset_out);

// ---- Slots and states ----

// The field's slot index when it lies within the buffer, else -1.  (These
// are inline: every value read asks them.)
inline int32_t recbuf_slot(const RecordBuffer* b, const FieldDesc* field) {
  if (!b || !field) return -1;
  const int32_t slot = field->slot;
  return slot >= 0 && static_cast<uint32_t>(slot) < b->slot_count ? slot : -1;
}
// Makes a slot's old value that reading left to be made (see above).
void recbuf_make_pending_old(RecordBuffer* b, int32_t slot);
inline void recbuf_make_old(RecordBuffer* b, int32_t slot) {
  if (b->any_pending && b->pending[static_cast<size_t>(slot)].state != kOldMade) recbuf_make_pending_old(b, slot);
}
// For a slot of the record last read whose field is not yet found
// (kOldUnwalked, the walk open): when its field is an Integer, Real, Date,
// Boolean or Text present in the record, gives the value it would be made
// as, straight from the entry copy (a text borrows it), and returns true;
// changes nothing.
inline bool recbuf_peek_value(RecordBuffer* b, int32_t slot, const FieldDesc* field, TypedValue* out) {
  const RecordBuffer::Place& place = b->places[static_cast<size_t>(slot)];
  ByteBuffer* entry = b->entry;
  if (place.field != field || !entry || field_kind(field) == kKindCount) return false;
  const uint32_t end = entry->length;
  const auto* at = reinterpret_cast<const uint8_t*>(entry->data.bytes()) + entry->offset;
  switch (field->type) {
    case kTypeBoolean:
      if (place.start >= end) return false;
      out->word = at[place.start];
      return true;
    case kTypeInteger: {
      const uint64_t start = packed_align(place.start);
      if (start + 4 > end) return false;
      out->word = get_le32s(at + start);
      return true;
    }
    case kTypeReal: {
      const uint64_t start = packed_align(place.start);
      if (start + 8 > end) return false;
      out->real = packed_get_real(at + start);
      return true;
    }
    case kTypeDate: {
      const uint64_t start = packed_align(place.start);
      if (start + 8 > end) return false;
      out->date.year = get_le32s(at + start);
      out->date.packed = get_le32(at + start + 4);
      return true;
    }
    case kTypeText: {
      PackedSpan span;
      if (packed_field_span(kTypeText, at, place.start, end, &span) != SpanStatus::kPresent) return false;
      value_borrow_bytes(out, &entry->data, static_cast<uint32_t>(entry->offset) + span.data,
                         static_cast<int32_t>(span.length), kContentText);
      return true;
    }
    default: return false;
  }
}

// The field's old or new value slot; null for a field without a slot.
inline TypedValue* recbuf_old_value_slot(FieldDesc* field, RecordBuffer* b) {
  const int32_t slot = recbuf_slot(b, field);
  if (slot < 0) return nullptr;
  recbuf_make_old(b, slot);
  return &b->old_values[slot];
}
inline TypedValue* recbuf_new_value_slot(FieldDesc* field, RecordBuffer* b) {
  const int32_t slot = recbuf_slot(b, field);
  return slot < 0 ? nullptr : &b->new_values[slot];
}
// The value a stored field shows now: the new value when bit 2 is set, else
// the old value when bit 0 is set, else null (not read).
const TypedValue* recbuf_current_value(FieldDesc* field, RecordBuffer* b);
// The type under which the field's current value is held (0 for none).
void recbuf_find_field(RecordBuffer* b, int32_t slot);  // finds the slot's field (-1: every one; see Walk)
inline FieldType recbuf_current_type(FieldDesc* field, const RecordBuffer* b) {
  const int32_t slot = recbuf_slot(b, field);
  if (slot < 0) return 0;
  if (b->states[slot] & kSlotNew) return b->held[b->slot_count + static_cast<uint32_t>(slot)];
  if (!(b->states[slot] & kSlotOld)) return 0;
  if (b->any_pending && b->pending[static_cast<size_t>(slot)].state == kOldUnwalked)
    recbuf_find_field(const_cast<RecordBuffer*>(b), slot);
  return b->held[slot];
}

inline bool recbuf_state_bit(const FieldDesc* field, const RecordBuffer* b, uint8_t bit) {
  const int32_t slot = recbuf_slot(b, field);
  return slot >= 0 && (b->states[slot] & bit) != 0;
}
inline void recbuf_set_state_bit(const FieldDesc* field, RecordBuffer* b, uint8_t bit, bool on) {
  const int32_t slot = recbuf_slot(b, field);
  if (slot < 0) return;
  if (on)
    b->states[slot] |= bit;
  else
    b->states[slot] &= static_cast<uint8_t>(~bit);
}
inline bool recbuf_has_old(const FieldDesc* field, const RecordBuffer* b) { return recbuf_state_bit(field, b, kSlotOld); }
inline bool recbuf_is_current(const FieldDesc* field, const RecordBuffer* b) {
  return recbuf_state_bit(field, b, kSlotCurrent);
}
inline bool recbuf_has_new(const FieldDesc* field, const RecordBuffer* b) { return recbuf_state_bit(field, b, kSlotNew); }
inline void recbuf_set_old(const FieldDesc* field, RecordBuffer* b, bool on) {
  recbuf_set_state_bit(field, b, kSlotOld, on);
}
inline void recbuf_set_current(const FieldDesc* field, RecordBuffer* b, bool on) {
  recbuf_set_state_bit(field, b, kSlotCurrent, on);
}
inline void recbuf_set_new(const FieldDesc* field, RecordBuffer* b, bool on) {
  recbuf_set_state_bit(field, b, kSlotNew, on);
}

// Every state becomes 2 and the whole-record flag is cleared (the reset).
// A null buffer is allowed.
void recbuf_mark_all_unread(RecordBuffer* b);
// Bit 0 in every state but a Formula field's, and the whole-record flag.
void recbuf_mark_all_loaded(RecordBuffer* b);
// Clears bit 2 everywhere: every edit forgotten (the values stay in their
// slots until overwritten or freed).
void recbuf_clear_bit2(RecordBuffer* b);
// Sets or clears bit 1, or sets bit 2, in every state.
void recbuf_set_all_current(RecordBuffer* b, bool on);
void recbuf_set_all_new(RecordBuffer* b);
inline bool recbuf_whole_record(const RecordBuffer* b) { return b && (b->flags & kBufferWholeRecord) != 0; }

// ---- Availability and dependants ----

// Whether the field's value can be had without reading the record: a
// Formula field when its table is a real table and the whole record is
// here, or when every field its formula reads is available; any other field
// when its old value is present.
bool recbuf_field_available(FieldDesc* field, RecordBuffer* b);
// Whether every field that compiled code reads is available (true for no
// code).  The walk of the code is the language's (see below).
bool code_fields_available(const CodeBlock* code, RecordBuffer* b);
// Clears bit 1 of every Formula field of the buffer's table whose formula
// reads `field`, and so on for the fields that depend on those, in this
// buffer and in the buffers of the owner cursor's ancestors.
void recbuf_invalidate_dependants(FieldDesc* field, RecordBuffer* b);

// What this module needs of the language, which installs it: calls
// `visit` for every field that the code reads until it returns false; false
// when the walk was cut short.  Without it, code reads no field.
using CodeFieldWalk = bool (*)(const CodeBlock* code, bool (*visit)(FieldDesc* field, void* context),
                               void* context);
void recbuf_set_code_walk(CodeFieldWalk walk);
bool recbuf_set_code_walk_installed();  // something is installed (the start-up check)

// The database file's path that linked-file values are relative to (null
// when the table has no file behind it).
const char* recbuf_database_path(const RecordBuffer* b);
