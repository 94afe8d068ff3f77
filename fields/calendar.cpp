/*
 * Converts between dates and a running day count, and derives weekdays, ISO weeks and working-day
 * arithmetic from that count. Dates go through day_number64 and come back through
 * date_of_day_number, which estimates a year and corrects it. Sums are done in 64 bits and then
 * clamped or refused. Working-day sums turn a day into an index, add to it and turn it back, with
 * the holiday table applied in both directions.
 */
#include "fields/calendar.h"

#include <cstdio>

#include "fields/holidays.h"
#include "host/text/messages.h"

namespace {

constexpr int kDaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

int32_t clamp32(int64_t v) {
  // INT32_MAX is also kNoDayNumber, so a day too large for 32 bits comes out as no day.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int64_t floor_mod(int64_t v, int64_t m) {
  int64_t r = v % m;
  return r < 0 ? r + m : r;
}

bool leap64(int64_t year) {
  if (year < 1583) return year > 0 ? year % 4 == 0 : (-year) % 4 == 1;
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int64_t year_length64(int64_t year) { return year == 1582 ? 355 : leap64(year) ? 366 : 365; }

// The day of 15 October 1582, the first Gregorian day.
constexpr int64_t kGregorianStart = 577737;

}  // namespace

bool is_leap_year(int32_t year) { return leap64(year); }

int64_t day_number64(int64_t y, int month, int day) {
  // Divisions truncate toward zero, as the calendar rules are written.
  int64_t base;
  if (y >= 1600) base = 365 * (y - 1) + (y - 1) / 4 - (y - 1601) / 100 + (y - 1601) / 400;
  else if (y >= 1) base = 365 * (y - 1) + (y - 1) / 4;
  else base = 365 * y - (3 - y) / 4;
  int64_t d = base + kDaysBefore[month] + day - 1;
  if (month > 2 && leap64(y)) ++d;
  // The lost days come off from 15 October 1582: 577460 + 273 + 14 - 10 = 577737, one more than 4
  // October's 577736.
  if (y > 1582 || (y == 1582 && (month > 10 || (month == 10 && day >= 15)))) d -= 10;
  return d;
}

int32_t day_number(int32_t year, int month, int day) {
  // The day is not checked against its month: 31 April gets the number of 1 May.
  if (year == 0x7FFFFFFF || month < 1 || month > 12 || day < 1 || day > 31) return kNoDayNumber;
  const int64_t d = day_number64(year, month, day);
  if (d >= kNoDayNumber || d < INT32_MIN) return kNoDayNumber;
  return static_cast<int32_t>(d);
}

int32_t year_length(int32_t year) { return year == 0x7FFFFFFF ? 0 : static_cast<int32_t>(year_length64(year)); }

int month_length(int32_t year, int month) {
  static const int kLength[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month != 2 && month != 10) return kLength[month];
  if (year == 0x7FFFFFFF) return 0;
  if (month == 2) return is_leap_year(year) ? 29 : 28;
  return year == 1582 ? 21 : 31;
}

bool date_of_day_number(int64_t n, int32_t* year_out, int* month_out, int* day_out) {
  // Years can hold about 7.8e11 days either way; beyond that no estimate is needed.
  constexpr int64_t kLimit = int64_t{1} << 40;
  if (n > kLimit || n < -kLimit) return false;
  // A first estimate of the year from the mean year of each calendar, then
  // whole years stepped until the remainder lies inside one (no year 0).
  int64_t y;
  // The estimate may miss by a year or so, as the mean year ignores where leap days fall; the two
  // loops below correct it.
  if (n >= kGregorianStart) y = 1582 + static_cast<int64_t>(static_cast<double>(n - kGregorianStart) / 365.2425);
  else if (n >= 0) y = 1 + static_cast<int64_t>(static_cast<double>(n) / 365.25);
  else y = static_cast<int64_t>(static_cast<double>(n) / 365.25) - 1;
  if (y == 0) y = -1;
  int64_t r = n - day_number64(y, 1, 1);
  while (r < 0) {
    y = y == 1 ? -1 : y - 1;
    r += year_length64(y);
  }
  while (r >= year_length64(y)) {
    r -= year_length64(y);
    y = y == -1 ? 1 : y + 1;
  }
  // Checked before the year is narrowed to 32 bits; the outputs are left untouched on failure.
  if (y >= 0x7FFFFFFE || y < INT32_MIN) return false;
  int month = 1;
  while (r >= month_length(static_cast<int32_t>(y), month)) r -= month_length(static_cast<int32_t>(y), month++);
  int day = static_cast<int>(r) + 1;
  // Day 577737 leaves r = 4 in October, so day 5, which becomes the 15th.
  if (y == 1582 && month == 10 && day > 4) day += 10;
  *year_out = static_cast<int32_t>(y);
  *month_out = month;
  *day_out = day;
  return true;
}

int32_t weekday_of(int32_t day) {
  if (day == kNoDayNumber) return kNoDayNumber;
  // Day 2 is a Monday. Day 0 gives -2, which floor_mod turns into 5, Saturday; a plain % would
  // stay negative.
  return static_cast<int32_t>(floor_mod(static_cast<int64_t>(day) - 2, 7));
}

const char* weekday_name(int32_t weekday) {
  if (weekday == kNoDayNumber) return "";
  static const char* cache[7] = {};
  int w = static_cast<int>(floor_mod(weekday, 7));
  if (!cache[w]) {
    char token[8];
    std::snprintf(token, sizeof token, "wkd%d", w);
    cache[w] = msgs_lookup(token);
  }
  return cache[w];
}

int32_t iso_week_one_start(int32_t year) {
  int32_t j = day_number(year, 1, 1);
  if (j == kNoDayNumber) return kNoDayNumber;
  int32_t w = weekday_of(j);
  // Week 1 holds the year's first Thursday. 1 January 2020, a Wednesday (2), goes back to 30
  // December; 1 January 2021, a Friday (4), goes on to 4 January.
  return clamp32(w < 4 ? static_cast<int64_t>(j) - w : static_cast<int64_t>(j) - w + 7);
}

void iso_week(int32_t day, int32_t year, int32_t* week_out, int32_t* week_year_out) {
  if (day == kNoDayNumber || year == kNoDayNumber) {
    *week_out = *week_year_out = kNoDayNumber;
    return;
  }
  int32_t week_year = year;
  int64_t start = iso_week_one_start(year);
  if (start <= day) {
    // The year after the last usable one is the absent code, so its start is put out of reach.
    int64_t next = year < INT32_MAX - 1 ? iso_week_one_start(year + 1) : INT64_MAX;
    if (next <= day) {
      week_year = year + 1;
      start = next;
    }
  } else {
    // Early January can belong to the old year: 1 January 2021 is 368 days after 30 December 2019,
    // so week 53 of 2020.
    week_year = year - 1;
    start = iso_week_one_start(week_year);
  }
  *week_out = clamp32((day - start) / 7 + 1);
  *week_year_out = week_year;
}

int32_t workday_index(int32_t day) {
  int64_t d = day;
  if (d == 0 || d == 1) return 0;
  bool sunday = weekday_of(day) == 6;
  if (d < 0) {
    // Before the first Monday holidays do not count.
    int64_t q = d / 7;
    return clamp32(d - 2 * q + (sunday ? 1 : 0));
  }
  // Day 9, a Monday, has 2 + 2 * 1 days off, so index 5 without holidays; Saturday 7 and Sunday 8
  // also give 5, the Sunday through its extra 1.
  int64_t off = 2 + 2 * ((d - 2) / 7) + holidays_before(day) + (sunday ? 1 : 0);
  return clamp32(d - off);
}

int32_t workday_from_index(int32_t index) {
  int64_t n = index;
  // Index -5 is Monday -5, and -6 steps over the weekend to Friday -8.
  if (n < 0) return clamp32(n - 2 * ((-n - 1) / 5));
  int64_t d = n + 2 * (n / 5) + 2;
  int64_t w = weekday_of(clamp32(d));
  int count = holiday_count();
  const int32_t* table = holiday_table();
  // Each holiday reached pushes the day on, which may bring the next one into reach. The early
  // stop relies on a table in ascending order.
  for (int i = 0; i < count && table[i] <= d; ++i) {
    ++d;
    if (++w == 5) {
      d += 2;
      w = 0;
    }
  }
  return clamp32(d);
}

int32_t workdays_between(int32_t a, int32_t b) {
  return clamp32(static_cast<int64_t>(workday_index(a)) - workday_index(b));
}

int32_t workday_add(int32_t day, int32_t n) {
  // From a Saturday the count starts at Monday's index, so adding 1 gives Tuesday when no holiday
  // intervenes.
  return workday_from_index(clamp32(static_cast<int64_t>(workday_index(day)) + n));
}
