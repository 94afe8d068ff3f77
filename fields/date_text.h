// Stand-in for date and interval texts of the fields subsystem, until the real one lands.
#pragma once

#include "fields/typed_value.h"
#include "host/error.h"

// Text of a date with absent parts left out; 256 bytes.  Non-zero on failure.
int date_format(char* out, int year, int month, int day, int hour, int minute, int second);
// Text of an interval ("3 days 2 hours"), empty when every part is absent.
int interval_format(char* out, const IntervalValue& value);
