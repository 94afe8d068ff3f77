/*
 * Puts reserved values (null, zero, start bound, deleted marker) into a record's fields, takes and
 * gives back surrogate numbers, and answers questions about the key. The stores resolve a field
 * through held first, so a view field's value lands in its base field's slot when it has none of
 * its own. The routines over a whole record walk the table's field chain and stop at the first
 * error, leaving the fields already done changed. The key tests return plain answers: a value that
 * cannot be read becomes part of the answer rather than an error.
 */
#include "storage/records/record_fill.h"

#include "fields/value_compare.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/trees/tree_file.h"
#include "storage/tables/key_fields.h"

namespace {

// The field that holds the value in this record: its own slot, else its
// base field's; none when the record holds neither.
FieldDesc* held(FieldDesc* field, RecordBuffer* b) {
  // A null field must be accepted: record_set_surrogate and record_surrogate_value pass on
  // table_surrogate_of's result unchecked.
  if (!field || !b) return nullptr;
  if (recbuf_slot(b, field) >= 0) return field;
  FieldDesc* base = field_base_field(field);
  return base && recbuf_slot(b, base) >= 0 ? base : nullptr;
}

bool is_calculated(const FieldDesc* f) {
  return field_kind(f) == kKindPlain && (f->type == kTypeFormula || !f->expression.empty());
}

// A field the record does not hold, refused as recbuf_put refuses it.
Err refused(const FieldDesc* field) { return field_bad_type_error(field ? field->type : kTypeInteger); }

// Shared path of the null, zero, bound and deleted stores. The value type comes from the resolved
// field, so a view field without a slot gets the marker of its base field's type.
Err store_reserved(FieldDesc* field, RecordBuffer* b, bool copy, void (*make)(FieldType, TypedValue*)) {
  FieldDesc* f = held(field, b);
  if (!f) return refused(field);
  TypedValue v;
  value_init_text(&v);
  make(field_value_type(f), &v);
  return recbuf_put(f, b, &v, copy, false);
}

// A key field's current value, when it can be read.
bool key_value(FieldDesc* f, RecordBuffer* b, bool stored_only, TypedValue* out) {
  if (!held(f, b)) return false;
  // The error itself is dropped; callers only learn that there is no value. Mode 1 asks for the
  // stored value, 0 for the current one.
  return !field_get_value_ex(f, b, stored_only ? 1 : 0, out);
}

}  // namespace

Err field_value_changed(FieldDesc* field, RecordBuffer* b, int* difference_out) {
  *difference_out = 0;
  FieldDesc* f = held(field, b);
  // A field the record does not hold also counts as unchanged, not as an error.
  if (!f || !recbuf_has_new(f, b)) return Err();
  TypedValue edit, stored;
  QB_TRY(field_get_value_ex(f, b, 0, &edit));
  QB_TRY(field_get_value_ex(f, b, 1, &stored));
  *difference_out = value_compare(field_value_type(f), field_territory(f), edit, stored);
  return Err();
}

Err field_value_equals(FieldDesc* field, RecordBuffer* b, const TypedValue& value, bool* equal_out) {
  *equal_out = false;
  TypedValue now;
  QB_TRY(field_get_value(field, b, &now));
  *equal_out = value_compare(field_value_type(field), field_territory(field), now, value) == 0;
  return Err();
}

void field_sort_bound(FieldDesc* field, TypedValue* value, bool first) {
  const FieldType type = field_value_type(field);
  const bool descending = (field->flags & kFieldDescending) != 0;
  // Ascending, first end: true != false gives the start bound. Descending, first end: true != true
  // gives null; descending, last end: false != true gives the start bound.
  if (first != descending)
    value_set_start_bound(type, value);
  else
    value_set_null(type, value);
}

Err field_set_null(FieldDesc* field, RecordBuffer* b, bool copy) {
  QB_TRY(store_reserved(field, b, copy, value_set_null));
  // Worked out again when next read.
  FieldDesc* f = held(field, b);
  // f is not null here, because store_reserved has already refused a field without a slot.
  if (is_calculated(f)) recbuf_set_current(f, b, false);
  return Err();
}

Err field_set_zero(FieldDesc* field, RecordBuffer* b) {
  // Tested before the slot is looked up, so a Formula field the record does not hold is a success
  // here, not "BadType".
  if (field->type == kTypeFormula) return Err();
  return store_reserved(field, b, true, value_set_zero);
}

Err field_set_bound(FieldDesc* field, RecordBuffer* b, bool start) {
  if (field->type == kTypeFormula) return Err();
  return store_reserved(field, b, false, start ? value_set_start_bound : value_set_null);
}

Err field_set_deleted(FieldDesc* field, RecordBuffer* b, bool copy) {
  if (field->type == kTypeFormula) return Err();
  return store_reserved(field, b, copy, value_set_deleted);
}

Err record_init_values(RecordBuffer* b, int mode) {
  for (FieldDesc* f = field_first(recbuf_table(b)); f; f = f->next) {
    if (recbuf_slot(b, f) < 0) continue;
    // In mode 0 Formula fields come this way too, and field_set_null marks them to be worked out
    // again.
    if (mode == 0 || (mode == 1 && field_is_surrogate(f))) {
      QB_TRY(field_set_null(f, b, false));
    } else if (f->type == kTypeFormula) {
      recbuf_set_old(f, b, false);
    } else {
      // The stored value stays, owned by the record; a field never read
      // holds nothing to keep and becomes null.
      if (!recbuf_has_old(f, b)) {
        TypedValue null;
        value_init_text(&null);
        value_set_null(field_value_type(f), &null);
        QB_TRY(recbuf_put(f, b, &null, false, true));
      } else if (field_type_is_text_form(field_value_type(f))) {
        // An unpacked text may borrow its bytes from the entry copy (see db_unpack). Copying the
        // slot onto itself gives it its own bytes, so the kept value does not depend on that
        // buffer.
        TypedValue* old = recbuf_old_value_slot(f, b);
        QB_TRY(value_copy_text(old, old));
      }
      recbuf_set_old(f, b, true);
    }
  }
  // Set only once every field has been filled; an error on the way leaves the flag as it was.
  b->flags |= kBufferWholeRecord;
  return Err();
}

Err record_set_deleted_values(RecordBuffer* b) {
  for (FieldDesc* f = field_first(recbuf_table(b)); f; f = f->next)
    if (recbuf_slot(b, f) >= 0) QB_TRY(field_set_deleted(f, b, false));
  return Err();
}

// Storing and reading a number use this first match only, while record_assign_surrogates and
// record_reset_surrogate visit every surrogate field in the chain.
FieldDesc* table_surrogate_of(const TableDesc* table) {
  for (FieldDesc* f = field_first(table); f; f = f->next)
    if (field_is_surrogate(f)) return f;
  return nullptr;
}

Err record_set_surrogate(RecordBuffer* b, int32_t number) {
  FieldDesc* id = held(table_surrogate_of(recbuf_table(b)), b);
  if (!id) return refused(table_surrogate_of(recbuf_table(b)));
  TypedValue v;
  v.word = number;
  return recbuf_store_value(id, b, &v);
}

Err record_surrogate_value(RecordBuffer* b, int32_t* number_out) {
  *number_out = 0;
  FieldDesc* id = held(table_surrogate_of(recbuf_table(b)), b);
  if (!id) return Err();
  TypedValue v;
  QB_TRY(field_get_value(id, b, &v));
  *number_out = v.word;
  return Err();
}

Err table_peek_surrogate(const TableDesc* table, uint32_t* number_out) {
  *number_out = 0;
  CursorDatabase db;
  QB_TRY(cursor_database_of(table, &db));
  if (!db.file) return err_make(1, "ErBadRec");
  // The 0 asks for the number without taking it; record_assign_surrogates passes 1 to take it.
  return db.file->next_surrogate(static_cast<uint32_t>(table->table_number), 0, number_out);
}

namespace {

// The file that numbers the record's table: its cursor's when it has one
// (a served table's numbers come from the server through it), else the
// file behind the table.
Err numbering_file(RecordBuffer* b, TreeFile** out) {
  *out = b->owner ? b->owner->file : nullptr;
  if (*out) return Err();
  CursorDatabase db;
  QB_TRY(cursor_database_of(recbuf_table(b), &db));
  *out = db.file;
  // Success can still leave *out null. record_assign_surrogates makes that an error, while
  // record_reset_surrogate then skips the counter.
  return Err();
}

}  // namespace

Err record_assign_surrogates(RecordBuffer* b) {
  const TableDesc* table = recbuf_table(b);
  TreeFile* file = nullptr;
  for (FieldDesc* f = field_first(table); f; f = f->next) {
    if (!field_is_surrogate(f) || !held(f, b)) continue;
    // Looked up at the first surrogate field found and kept for the rest, so a record without one
    // needs no file.
    if (!file) {
      QB_TRY(numbering_file(b, &file));
      if (!file) return err_make(1, "ErBadRec");
    }
    uint32_t number = 0;
    QB_TRY(file->next_surrogate(static_cast<uint32_t>(table->table_number), 1, &number));
    TypedValue v;
    v.word = static_cast<int32_t>(number);
    QB_TRY(recbuf_store_value(held(f, b), b, &v));
    recbuf_invalidate_dependants(held(f, b), b);
  }
  return Err();
}

Err record_reset_surrogate(RecordBuffer* b) {
  const TableDesc* table = recbuf_table(b);
  if (!table || table->table_number == -1 || table->table_number == -2) return Err();
  TreeFile* file = nullptr;
  for (FieldDesc* f = field_first(table); f; f = f->next) {
    FieldDesc* h = field_is_surrogate(f) ? held(f, b) : nullptr;
    // A number that could only be had by reading the record is left alone.
    if (!h || !recbuf_field_available(h, b)) continue;
    TypedValue v;
    QB_TRY(field_get_value(h, b, &v));
    // Null and deleted are reserved words, not numbers, so they must be passed over before the
    // sign test below.
    if (value_is_null(kTypeInteger, v) || value_is_deleted(kTypeInteger, v)) continue;
    const int32_t number = v.word;
    if (number < 0) return err_make(1, "BadSur", number);
    if (!file) QB_TRY(numbering_file(b, &file));
    // The number is not negative here, so negating it cannot overflow: 57 raises the counter by
    // -57. This comes before the field is cleared, so a failure leaves the number in the record.
    if (file) QB_TRY(file->raise_surrogate(static_cast<uint32_t>(table->table_number), -number));
    QB_TRY(field_set_null(h, b, false));
  }
  return Err();
}

bool record_surrogate_missing(RecordBuffer* b) {
  for (FieldDesc* f = field_first(recbuf_table(b)); f && (f->flags & kFieldKey); f = f->next) {
    if (!field_is_surrogate(f)) continue;
    TypedValue v;
    // The deleted marker does not count as missing here, unlike in record_key_incomplete.
    if (!key_value(f, b, false, &v) || value_is_null(kTypeInteger, v)) return true;
  }
  return false;
}

bool table_first_not_surrogate(const TableDesc* table) {
  const FieldDesc* first = field_first(table);
  return first && !field_is_surrogate(first);
}

bool record_key_incomplete(RecordBuffer* b) {
  for (FieldDesc* f = field_first(recbuf_table(b)); f && (f->flags & kFieldKey); f = f->next) {
    TypedValue v;
    if (!key_value(f, b, false, &v)) return true;
    const FieldType type = field_value_type(f);
    if (value_is_null(type, v) || value_is_deleted(type, v)) return true;
  }
  return false;
}

bool record_keys_all_null(RecordBuffer* b, bool stored_only) {
  bool any = false;
  for (FieldDesc* f = field_first(recbuf_table(b)); f && (f->flags & kFieldKey); f = f->next) {
    any = true;
    TypedValue v;
    // Order matters: an earlier key field with a value has already answered false, so an
    // unreadable one decides only when those before it were null.
    if (!key_value(f, b, stored_only, &v)) return true;
    if (!value_is_null(field_value_type(f), v)) return false;
  }
  // Still false when the table has no key fields, since the loop then never ran.
  return any;
}

bool record_any_field_test(RecordBuffer* b, bool keys_only) {
  for (FieldDesc* f = field_first(recbuf_table(b)); f; f = f->next) {
    // The leading key run ends here with every field in it available.
    if (keys_only && !(f->flags & kFieldKey)) return false;
    FieldDesc* h = held(f, b);
    if (!h || !recbuf_field_available(h, b)) return true;
  }
  return false;
}
