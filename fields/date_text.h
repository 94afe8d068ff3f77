// Date and time texts: parsing what users type and formatting with the
// "datefmt" template.
//
// Absent parts are year 0x7FFFFFFF (kNoYear), month 0, day 0, hour 31,
// minute 63, second 63 (fields/typed_value.h), both in and out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/base/error.h"

struct DateParts {
  int32_t year;
  int month, day, hour, minute, second;
};

// Parses a date, a time of day or both from the text (which ends at its
// first control character).  A time stands last ("14:30", "2:30 pm"); the
// date is matched against the fixed list of forms ("31/12/99", "25th Dec
// 1999", "12 Dec 1999 BC", "1999", ...).  "BadDate" for a text that is not
// a valid date, for 29 February of a year that is not leap, for year 0 and
// for 5 to 14 October 1582, which never existed.
Err date_parse(const char* text, DateParts* out);

// False only when date_parse surely refuses the bytes: they hold no digit,
// no colon and no control character, are not all blanks, and do not begin
// (after blanks) with a month's name.  One pass and no error made, for a
// caller that merely asks whether a word could be a date.
bool date_text_may_parse(std::string_view bytes);

// Formats with the template of the token "datefmt".  Template errors are
// "BadNest1" to "BadNest4".
Err date_format(std::string* out, const DateParts& parts);
// The same with an explicit template.
Err date_format_with(std::string* out, const char* templ, const DateParts& parts);
