// Date and interval arithmetic: the "+" and "-" of Date and Interval
// values, the working-day additions, and the calendar difference (Age).
//
// Dates are DateValue payloads (fields/typed_value.h); the calendar is
// fields/calendar.h's.  Unpacked, a date is six words year, month, day,
// hour, minute, second with kDatePartNone (0x7FFFFFFF) for each absent part;
// its field mask has bit n set when part n is present.  Counts are reckoned
// in 64 bits; a result whose year would leave 32 bits is the null Date.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "language/scripts/script_value.h"

struct CodeBlock;

inline constexpr int32_t kDatePartNone = 0x7FFFFFFF;

void date_unpack(const DateValue& date, int32_t parts[6]);
// Packs the six parts; a part out of its field's range becomes absent.
void date_pack_parts(const int32_t parts[6], DateValue* date);
int date_field_mask(const DateValue& date);
// The null Date: no year, no parts.
inline void date_set_null(DateValue* date) {
  date->year = kNoYear;
  date->packed = kPackedNone;
}
// No year, month or day; the time of day kept.
inline void date_drop_day(DateValue* date) {
  date->year = kNoYear;
  date->packed &= 0x1FFFF;
}
// The day number of the date's year, month and day; kNoDayNumber when one
// is absent.
int32_t date_day_number(const DateValue& date);

// Adds `count` days (working days with `working`) to a date that has a
// year, month and day; other dates are left alone.  The time of day is not
// touched.  (A null count, which callers see first, makes the year null
// and the month and day absent: date_drop_day.)
void date_add_days(DateValue* date, int64_t count, bool working);

// The "+" (subtract false) or "-" of a Date or Interval left operand and a
// right one (neither null), the result in the left slot:
//   Interval ± Interval: component by component, then normalised;
//   Date ± Integer or Real: that many days (a Real truncated toward zero,
//     a null Real leaving the date as it is);
//   Date - Date: an Interval (with `working`, the Integer count of working
//     days between them);
//   Date ± Interval: the interval's parts carried into the date.
// Any other right operand leaves the date as it is.
Err date_arithmetic(CodeBlock* block, ScriptValue* left, const ScriptValue* right, bool working_days,
                    bool subtract);

// Adds (or subtracts) the right interval to the left component by
// component (an unset part counts 0; a part unset on both sides stays
// unset), then normalises each group (years with months by 12; days,
// hours, minutes and seconds by 24, 60 and 60), truncating toward zero so
// that a group's parts share its sign; parts that come out 0 are unset,
// unless all would be, when the finest part set on either side stays 0.
void interval_add(IntervalValue* left, const IntervalValue& right, bool subtract);

// The calendar difference a - b: years, months and days by the calendar
// (months borrowed until b's day fits), hours, minutes and seconds from the
// difference of the times of day; every part non-negative when a is later
// and non-positive when it is earlier; zero parts unset as for Date - Date.
void date_age(const DateValue& a, const DateValue& b, IntervalValue* out);
