// Time intervals: six signed components (years, months, days, hours,
// minutes, seconds), each possibly absent (kIntervalAbsent).
#pragma once

#include <cstdint>

#include "fields/typed_value.h"
#include "host/error.h"

// Carries every component into range (months 0..11, hours 0..23, minutes
// and seconds 0..59; years and days do not carry), absent components taken
// as 0.  Works in 64 bits so that no value overflows.  Returns true when
// the value is wholly absent (all six components absent).
bool interval_normalise(const IntervalValue& value, int64_t out[6]);

// -1, 0 or 1 after normalising both; a wholly absent interval sorts after
// every other.
int interval_compare(const IntervalValue& a, const IntervalValue& b);
