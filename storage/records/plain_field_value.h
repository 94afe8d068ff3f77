// The value of a stored field of a record read from a table, taken
// straight from its slot: the step that formulas and readers of records
// take for most of the fields they read, without the general path's calls.
#pragma once

#include <cstring>

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"

// Gives the value as field_get_value_ex would and returns true when the
// field is a plain stored field of the buffer's own table whose value is
// the one read or the one just given under its own type (no driver of its
// own); returns
// false, leaving `out` alone, for every other case, which the general path
// takes.
[[gnu::always_inline]] inline bool field_get_plain_value(FieldDesc* field, RecordBuffer* b, int stored_only, TypedValue* out) {
  if (!b || field->type == kTypeFormula) return false;
  if (b->owner && b->owner->driver && b->owner->driver->field_value) return false;
  const int32_t slot = recbuf_slot(b, field);
  if (slot < 0) return false;
  const uint8_t state = b->states[slot];
  if (!stored_only && (state & kSlotNew)) {
    // A value just given (an edit, or a new record's field) as it was
    // stored: only under the field's own value type, which is what the
    // readers of this step take it as.
    const FieldType held = b->held[b->slot_count + static_cast<uint32_t>(slot)];
    if (b->damaged || held != field_value_type(field)) return false;
    const TypedValue* v = &b->new_values[slot];
    if (field_type_is_text_form(held))
      value_borrow(out, v);
    else
      std::memcpy(static_cast<void*>(out), static_cast<const void*>(v), sizeof(TypedValue));
    return true;
  }
  if (!(state & kSlotOld)) return false;
  if (b->any_pending) {
    const uint8_t pending = b->pending[static_cast<size_t>(slot)].state;
    // A value of the record just read, not yet found: straight from its
    // bytes, where checking the record placed it (nothing is made).
    if (pending == kOldUnwalked && b->walk.open && recbuf_peek_value(b, slot, field, out)) return true;
    if (pending != kOldMade) recbuf_make_pending_old(b, slot);
  }
  if (b->damaged) return false;  // the general path says so
  const TypedValue* v = &b->old_values[slot];
  // The part of the value its type uses: a number was just made by a
  // narrower store, which a whole-value copy would wait for.
  switch (field_value_type(field)) {
    case kTypeInteger:
    case kTypeBoolean: out->word = v->word; break;
    case kTypeReal: out->real = v->real; break;
    case kTypeDate: out->date = v->date; break;
    default:
      if (field_type_is_text_form(field_value_type(field)))
        value_borrow(out, v);
      else
        std::memcpy(static_cast<void*>(out), static_cast<const void*>(v), sizeof(TypedValue));
  }
  return true;
}
