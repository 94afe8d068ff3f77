// Rewriting the stored records of a table whose fields changed.
//
// Records are packed by their table's fields in chain order, so a table
// that loses a field, or whose field changes type, must have every record
// packed again or the values after that field would be read wrongly.  The
// rewrite reads each record in the shape it was stored in and packs it in
// the table's new shape, matching fields by their identity number:
// - a field of the same type keeps its value;
// - Boolean, Integer and Real convert among themselves (a number that does
//   not fit becomes null);
// - any type becomes Text through its display text, and Text becomes any
//   other type when it reads as one; every other value becomes null;
// - a field with no counterpart (a new one) is null, a field that went is
//   dropped; a surrogate field that is null (a table whose key stops being
//   unique) takes the table's next surrogate number.
// The records stream: each is read, packed anew and stored into a new tree
// built in an empty slot of no table, one record in memory at a time.  The
// new tree then takes the table's slot (keeping its surrogate counter) and
// the old tree is freed.  All of it is one update bracket, so a failure
// (two records whose new keys are equal, a damaged record, a full disc)
// leaves the file as it was.
#pragma once

#include <cstdint>

#include "fields/field_desc.h"
#include "host/base/error.h"

struct DatabaseHandle;

// `before` describes the stored records (a copy of the fields as they
// were); `after` is the table as it will be.  Both hold only plain fields.
Err table_rewrite_records(DatabaseHandle* handle, int32_t table, const TableDesc* before, const TableDesc* after);

// How many stored values the same rewrite would not keep, reading every
// record and changing nothing: a value that becomes null (a text that does
// not read as the new type, a picture made text), a number that reads
// back as another (7.5 as an Integer is 8; 3 as a Boolean is Yes), and
// every value of a field that becomes a Formula, which stores none.
Err table_rewrite_losses(DatabaseHandle* handle, int32_t table, const TableDesc* before, const TableDesc* after,
                         int32_t* lost);
