// Running totals of summaries: a value added to a total, or taken off it
// again when the record that gave it changes or goes.
//
// The total and the value are of one kind, 1 Text .. 9 Interval:
//   Text, Graphic, File: the value's bytes are appended; taking one off
//     cannot be done in place, so the total is emptied and *exact cleared
//     to say that the caller must rebuild it;
//   Boolean: a count of True values (the total's word, from 0);
//   Integer, Real: added and subtracted; a total that would leave 32 bits
//     or become infinite is "ArithS", the total kept as it was;
//   Interval: part by part (language/vm/date_arithmetic.h's interval_add);
//   Date: unchanged.
// A null value changes nothing; a null total takes the first value added.
#pragma once

#include "fields/field_type.h"
#include "fields/typed_value.h"
#include "host/base/error.h"

Err summary_value_add(FieldType kind, TypedValue* total, const TypedValue& value);
Err summary_value_subtract(FieldType kind, TypedValue* total, const TypedValue& value, bool* exact);
