// Time intervals: six signed components (years, months, days, hours,
// minutes, seconds), each possibly absent (kIntervalAbsent).
#pragma once

#include <cstdint>
#include <string>

#include "fields/typed_value.h"
#include "host/base/error.h"

// Carries every component into range (months 0..11, hours 0..23, minutes
// and seconds 0..59; years and days do not carry), absent components taken
// as 0.  Works in 64 bits so that no value overflows.  Returns true when
// the value is wholly absent (all six components absent).
bool interval_normalise(const IntervalValue& value, int64_t out[6]);

// -1, 0 or 1 after normalising both; a wholly absent interval sorts after
// every other.
int interval_compare(const IntervalValue& a, const IntervalValue& b);

// Parses "2 years 3 months", "-1 day 2 hours" (minus one day and minus two
// hours): numbers each followed by a unit name, singular or plural, the
// units in order from years to seconds.  A "-" makes the following numbers
// negative until a "+".  "BadIntv" for any other text.
Err interval_parse(const char* text, IntervalValue* out);

// The present components in unit order, each "<n> <unit>"; the sign shows
// where it changes ("-1 day 2 hours").  All components absent give "".
void interval_format(std::string* out, const IntervalValue& value);
