// The calendar: day numbers, leap years, weekdays, ISO weeks and working
// days.
//
// Day 0 is 1 January of year 1 in the Julian calendar, a Saturday.  The
// Julian calendar runs up to 4 October 1582 and the Gregorian from 15
// October 1582 (day 577737); the ten days between do not exist.  Years are
// signed without a year 0: 1 BC is -1.
#pragma once

#include <cstdint>

#include "host/base/error.h"

constexpr int32_t kNoDayNumber = 0x7FFFFFFF;

// The day number, or kNoDayNumber for an absent year (0x7FFFFFFF), a month
// outside 1..12, a day outside 1..31, or a date too far out for 32 bits.
int32_t day_number(int32_t year, int month, int day);
// The same in 64 bits, for any year (the result of date arithmetic before
// it is known to fit).  No check of the year's range.
int64_t day_number64(int64_t year, int month, int day);
// Julian rule before 1583 (a negative year is leap when its magnitude leaves
// 1 divided by 4), Gregorian from 1583.
bool is_leap_year(int32_t year);
// Days in the year: 355 for 1582 (the ten lost days), 366 in a leap year,
// else 365; 0 for an absent year.
int32_t year_length(int32_t year);
// Days in the month: 29 for February of a leap year, 21 for October 1582,
// else the month table's; 0 for a month outside 1..12, and for February and
// October of an absent year.
int month_length(int32_t year, int month);
// The year, month and day of a day number, reckoned in 64 bits so that no
// count wraps; false when the year would leave the years a date can hold
// (a year of 32 bits, short of the absent and deleted codes).
bool date_of_day_number(int64_t day, int32_t* year_out, int* month_out, int* day_out);

// 0 Monday .. 6 Sunday; kNoDayNumber for no day.
int32_t weekday_of(int32_t day);
// The weekday's name ("wkd0".."wkd6"), "" for kNoDayNumber.
const char* weekday_name(int32_t weekday);
// The day number of the Monday that starts ISO week 1 of the year.
int32_t iso_week_one_start(int32_t year);
// The ISO week and week-year of a day in the given calendar year.
void iso_week(int32_t day, int32_t year, int32_t* week_out, int32_t* week_year_out);

// Working days are Monday to Friday that are not holidays.  The index
// counts working days; a Saturday and Sunday share the following Monday's.
int32_t workday_index(int32_t day);
int32_t workday_from_index(int32_t index);
int32_t workdays_between(int32_t a, int32_t b);
int32_t workday_add(int32_t day, int32_t n);
