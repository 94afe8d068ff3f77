// The order of values: the one comparison that sorting, keys, summaries and
// the language's operators share.
//
// Compares two values of one type: -1 when a sorts before b, 0 when equal,
// 1 after.  Text: two empty texts are equal, an empty text sorts after any
// other, otherwise the territory's collation under `collation` (a territory
// number).  Boolean and Integer: signed order.  Real: numeric order.
// Graphic and File: an empty value (the null) after any other, then content
// type, then the bytes over the shorter length, then the shorter first.  Date: year, then the packed word.  Interval:
// interval_compare.  Codes outside 1 to 9 compare equal.  Since every null
// is its type's largest value, nulls sort last.
#pragma once

#include "fields/field_type.h"
#include "fields/typed_value.h"

int value_compare(FieldType type, int collation, const TypedValue& a, const TypedValue& b);
