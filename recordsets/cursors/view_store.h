// Storing a chosen record into the current record of a view (the look-up
// list's choice): the record a cursor over the field's value list stands
// on gives the value of the field the list reads (the key of the record
// it refers to, or the field's own value), and that value is written into
// the field of the record being edited.
//
// Through a view of joined tables whose links join the field to the chosen
// table, the record is relinked (view_link_record); otherwise the field's
// new value is set in the record buffer and the cursor moves to state 9 for
// it (a new record's dependent values are worked out again instead).  The
// record must be being edited already (state 5, 6, 7 or 8).
//
// *stored_out says whether a value was written: not when the chosen record
// has none (a null value) or its type differs from the field's.
#pragma once

#include "host/base/error.h"

struct FieldDesc;
struct RecordCursor;

Err view_store_record(RecordCursor* view, FieldDesc* field, RecordCursor* source, bool* stored_out);
