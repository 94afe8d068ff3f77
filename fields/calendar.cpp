#include "fields/calendar.h"

#include <cstdio>

#include "fields/holidays.h"
#include "host/messages.h"

namespace {

constexpr int kDaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

int32_t clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int64_t floor_mod(int64_t v, int64_t m) {
  int64_t r = v % m;
  return r < 0 ? r + m : r;
}

}  // namespace

bool is_leap_year(int32_t year) {
  if (year < 1583) return year > 0 ? year % 4 == 0 : (-static_cast<int64_t>(year)) % 4 == 1;
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int32_t day_number(int32_t year, int month, int day) {
  if (year == 0x7FFFFFFF || month < 1 || month > 12 || day < 1 || day > 31) return kNoDayNumber;
  // Divisions truncate toward zero, as the calendar rules are written.
  int64_t y = year;
  int64_t base;
  if (y >= 1600) base = 365 * (y - 1) + (y - 1) / 4 - (y - 1601) / 100 + (y - 1601) / 400;
  else if (y >= 1) base = 365 * (y - 1) + (y - 1) / 4;
  else base = 365 * y - (3 - y) / 4;
  int64_t d = base + kDaysBefore[month] + day - 1;
  if (month > 2 && is_leap_year(year)) ++d;
  if (y > 1582 || (y == 1582 && (month > 10 || (month == 10 && day >= 15)))) d -= 10;
  if (d >= kNoDayNumber || d < INT32_MIN) return kNoDayNumber;
  return static_cast<int32_t>(d);
}

int32_t weekday_of(int32_t day) {
  if (day == kNoDayNumber) return kNoDayNumber;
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
    int64_t next = year < INT32_MAX - 1 ? iso_week_one_start(year + 1) : INT64_MAX;
    if (next <= day) {
      week_year = year + 1;
      start = next;
    }
  } else {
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
  int64_t off = 2 + 2 * ((d - 2) / 7) + holidays_before(day) + (sunday ? 1 : 0);
  return clamp32(d - off);
}

int32_t workday_from_index(int32_t index) {
  int64_t n = index;
  if (n < 0) return clamp32(n - 2 * ((-n - 1) / 5));
  int64_t d = n + 2 * (n / 5) + 2;
  int64_t w = weekday_of(clamp32(d));
  int count = holiday_count();
  const int32_t* table = holiday_table();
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
  return workday_from_index(clamp32(static_cast<int64_t>(workday_index(day)) + n));
}
