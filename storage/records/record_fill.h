// Filling records and testing their keys: a record filled with nulls,
// bounds, zeros and deleted markers, a field's edit compared with its
// stored value, the surrogate ("ID") field of a record, and the tests of
// its key fields.
//
// A field is found in a record as storage/records/field_values.h finds it: by its
// own slot, else by its base field's (a view field over a table field).  A
// field the record does not hold cannot be read; the stores below refuse
// it as recbuf_put does ("BadType").
//
// The surrogate field of a table is its first field without a source that
// has the surrogate flag (bit 4); a table's key is the leading run of its
// key fields (bit 0).
#pragma once

#include <cstdint>

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "host/base/error.h"

struct RecordBuffer;

// --- One field ------------------------------------------------------------------

// *difference_out is 0 when the record holds no edit of the field, else
// value_compare of the edit with the stored value under the field's
// territory.
Err field_value_changed(FieldDesc* field, RecordBuffer* record, int* difference_out);
// Whether the field's current value compares equal to `value`.
Err field_value_equals(FieldDesc* field, RecordBuffer* record, const TypedValue& value, bool* equal_out);
// The bound of the field's sort direction at its first end (`first`) or its
// last: an ascending field runs from the start bound to null, a descending
// one (bit 3) from null to the start bound.
void field_sort_bound(FieldDesc* field, TypedValue* value, bool first);

// The null of the field's value type, stored as recbuf_put stores (copied
// when `copy`); a calculated field (an expression or a Formula) is marked
// to be worked out again.
Err field_set_null(FieldDesc* field, RecordBuffer* record, bool copy);
// Zero of the field's type (not for a Formula field, which is left alone).
Err field_set_zero(FieldDesc* field, RecordBuffer* record);
// The start bound (`start`) or the null of the field's type (not for a
// Formula field).
Err field_set_bound(FieldDesc* field, RecordBuffer* record, bool start);
// The deleted marker of the field's type (not for a Formula field).
Err field_set_deleted(FieldDesc* field, RecordBuffer* record, bool copy);

// --- The whole record -------------------------------------------------------------

// Mode 0: every field null.  Mode 1: the surrogate fields null, every
// Formula field to be worked out again from the stored values, and every
// other field's value kept as its stored value (a text becomes a copy of
// its own).  Other modes: mode 1 without the surrogate step.  The record
// is then whole.
Err record_init_values(RecordBuffer* record, int mode);
// Every field (but Formula fields) holds its deleted marker.
Err record_set_deleted_values(RecordBuffer* record);

// --- The surrogate field -------------------------------------------------------------

// The table's surrogate field, or none.
FieldDesc* table_surrogate_of(const TableDesc* table);
// Stores the number into the surrogate field ("BadType" without one).
Err record_set_surrogate(RecordBuffer* record, int32_t number);
// The surrogate field's current value; 0 when the table has none.
Err record_surrogate_value(RecordBuffer* record, int32_t* number_out);
// The table's next surrogate number, not taken (the file behind the table
// through cursor_database_of).
Err table_peek_surrogate(const TableDesc* table, uint32_t* number_out);
// Every surrogate field of the record gets the table's next surrogate
// number, taken from its file; what is calculated from it is worked out
// again (in this record).  Stops at the first error.
Err record_assign_surrogates(RecordBuffer* record);
// Gives the record's surrogate numbers back: for a table with a number
// (not -1 or -2), every surrogate field holding a number becomes null and
// the table's counter is raised by the negated number, so that the number
// is handed out again; a negative number is damage ("BadSur"), the field
// left as it was.
Err record_reset_surrogate(RecordBuffer* record);
// Whether a leading key field that is the surrogate field is null or
// cannot be read.
bool record_surrogate_missing(RecordBuffer* record);
// Whether the table's first field exists and is not a surrogate field.
bool table_first_not_surrogate(const TableDesc* table);

// --- Keys ------------------------------------------------------------------------------

// Whether some leading key field is null, holds the deleted marker or
// cannot be read.
bool record_key_incomplete(RecordBuffer* record);
// Whether the table has key fields and all of them are null (`stored_only`:
// their stored values); one that cannot be read answers true at once.
bool record_keys_all_null(RecordBuffer* record, bool stored_only);
// Whether some field of the table cannot be had without reading the record;
// with `keys_only` only the leading key fields are looked at.
bool record_any_field_test(RecordBuffer* record, bool keys_only);
