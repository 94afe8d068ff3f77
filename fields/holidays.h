// The holidays: working-day calculations skip these days.
//
// The holidays file ("Holidays": "Defaults\Holidays.txt" under the
// application's directory) holds one date a line; blank lines are skipped
// and a line that begins with "#" is a comment.  Each date must be a whole
// date on a Monday to Friday after 2 January of year 1.  The table is
// process-wide, sorted ascending, and read once at start-up.
#pragma once

#include <cstdint>

#include "host/base/error.h"

// Reads the holidays file; a file that cannot be read means no holidays.
// The first bad line stops reading with "BadHol4" (entries before it are
// kept); repeated dates give "BadHol5".
Err holidays_load();
// The same from a given file (the path is a host path).
Err holidays_load_file(const char* path);
// The same from text in memory.
Err holidays_load_text(const char* text, long length);
// Empties the table.
void holidays_clear();

int holiday_count();
// The sorted day numbers (holiday_count() of them).
const int32_t* holiday_table();
// The number of holidays before the day.
int holidays_before(int32_t day);
