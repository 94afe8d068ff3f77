/*
 * Computes sums and differences of dates and intervals on six-word arrays that run from year (0)
 * down to second (5), with sums held in 64 bits. date_arithmetic picks a routine from the types of
 * the two operands and leaves the result in the left slot. Day shifts end in date_add_days, which
 * turns the date into a day number and back, so month lengths are left to the calendar functions.
 * Intervals built here pass through finish_interval, which turns zero parts into unset ones.
 * Nothing is kept between calls.
 */
#include "language/vm/date_arithmetic.h"

#include <cmath>

#include "fields/calendar.h"

namespace {

constexpr int64_t kUnset = INT64_MIN;  // a part of a working interval that is not set
// Component units of the two groups of an interval: months, and seconds.
constexpr int64_t kUnit[6] = {12, 1, 86400, 3600, 60, 1};
// Carries of date-plus-interval arithmetic by component (0: none).
constexpr int64_t kCarry[6] = {0, 12, 0, 24, 60, 60};

bool present(int32_t part) { return part != kDatePartNone; }

// Rounds toward minus infinity, so for a positive b the remainder a - q * b lies in 0..b-1. Taking
// 1 second from minute 0 gives -1 / 60: the quotient is -1 and the remainder 59, where plain
// division would give 0 and -1.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// An interval part within the words an interval can hold (the absent and
// deleted codes are not values).
int32_t part_word(int64_t v) {
  if (v > kIntervalDeleted - 1) return kIntervalDeleted - 1;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A year moved by `by`, stepping over the missing year 0; false when it
// leaves the years a date can hold.
bool move_year(int64_t* year, int64_t by) {
  const int64_t old = *year;
  int64_t y = old + by;
  // Year 1 moved by -1 reaches 0 and becomes -1; year -1 moved by 1 reaches 0 and becomes 1. A
  // move that stays on one side of the gap needs no correction.
  if (old > 0 && y <= 0) --y;
  else if (old < 0 && y >= 0) ++y;
  // On failure *year keeps its old value; the callers then make the whole date null.
  if (y >= kDeletedYear || y < INT32_MIN) return false;
  *year = y;
  return true;
}

// The difference of the times of day in seconds; a part absent on one side
// takes the other side's value.
int64_t time_difference(const int32_t a[6], const int32_t b[6]) {
  int64_t seconds = 0;
  // 10:30 against 9 o'clock without minutes gives 3600: the hours differ by one and the lone 30 is
  // compared with itself.
  for (int i = 3; i < 6; ++i) {
    int64_t x = a[i], y = b[i];
    if (!present(a[i]) && !present(b[i])) continue;
    if (!present(a[i])) x = y;
    if (!present(b[i])) y = x;
    seconds += (x - y) * kUnit[i];
  }
  return seconds;
}

// Hours, minutes and seconds of a second count, toward zero.
void split_seconds(int64_t seconds, int64_t parts[6]) {
  // C++ division truncates, so the three parts share the sign of the count: -3661 becomes -1, -1,
  // -1.
  parts[3] = seconds / 3600;
  parts[4] = (seconds / 60) % 60;
  parts[5] = seconds % 60;
}

// Parts equal to 0 become unset; when none is left, the finest field in
// `mask` is set to 0.
void finish_interval(int64_t parts[6], int mask, IntervalValue* out) {
  bool any = false;
  for (int i = 0; i < 6; ++i) {
    if (parts[i] == 0) parts[i] = kUnset;
    any = any || parts[i] != kUnset;
  }
  if (!any) {
    // Two equal dates that both have seconds give 0 seconds rather than a wholly unset interval.
    // With a mask of 0 every part stays unset.
    for (int i = 5; i >= 0; --i)
      if (mask & (1 << i)) {
        parts[i] = 0;
        break;
      }
  }
  for (int i = 0; i < 6; ++i) out->part[i] = parts[i] == kUnset ? kIntervalAbsent : part_word(parts[i]);
}

// Date minus Date. With `working` the result is a difference of working-day indices, null when
// either date lacks a day number; otherwise it is an interval in days and time, with years and
// months never carrying an amount.
void dates_difference(const DateValue& a, const DateValue& b, bool working, ScriptValue* result) {
  const int32_t na = date_day_number(a), nb = date_day_number(b);
  if (working) {
    if (na == kNoDayNumber || nb == kNoDayNumber) {
      vm_value_set_null(result, kTypeInteger);
      return;
    }
    const int64_t n = int64_t{workday_index(na)} - workday_index(nb);
    vm_set_integer(result, n >= INT32_MIN && n < kIntNull ? static_cast<int32_t>(n) : kIntNull);
    return;
  }
  int32_t pa[6], pb[6];
  date_unpack(a, pa);
  date_unpack(b, pb);
  // The day part starts unset because it is known only when both dates have a day number; without
  // one the time difference stands alone.
  int64_t parts[6] = {0, 0, kUnset, 0, 0, 0};
  int64_t seconds = time_difference(pa, pb);
  if (na != kNoDayNumber && nb != kNoDayNumber) {
    int64_t days = int64_t{na} - nb;
    // Brings days and time to one sign. Two days and -3600 seconds become 1 day and 82800 seconds;
    // -2 days and 3600 seconds become -1 day and -82800 seconds.
    if (seconds < 0) {
      seconds += 86400;
      --days;
    }
    if (seconds >= 86400) {
      seconds -= 86400;
      ++days;
    }
    if (days < 0 && seconds >= 1) {
      seconds -= 86400;
      ++days;
    }
    parts[2] = days;
  }
  split_seconds(seconds, parts);
  IntervalValue out;
  finish_interval(parts, date_field_mask(a) & date_field_mask(b), &out);
  result->type = kTypeInterval;
  result->value.interval = out;
}

// Taking 1 month from 15 March gives c[1] = -1, which splits into month 11 and year -1; month 3 +
// 11 = 14 then becomes 2 and gives the year back. The result is 15 February of the same year.
void date_plus_interval(DateValue* date, const IntervalValue& interval, bool working, bool subtract) {
  int32_t p[6];
  date_unpack(*date, p);
  int64_t c[6];
  for (int i = 0; i < 6; ++i) {
    const int64_t v = interval.part[i] == kIntervalAbsent ? 0 : interval.part[i];
    c[i] = subtract ? -v : v;
  }
  // Runs from seconds upward so that each carry arrives before its target is handled. An absent
  // time part still carries: 90 minutes on a date with only an hour add 1 hour, and the other 30
  // are dropped. Days have no carry here because months differ in length.
  for (int i = 5; i >= 0; --i) {
    if (i >= 3 && present(p[i])) c[i] += p[i];
    if (kCarry[i]) {
      const int64_t q = floor_div(c[i], kCarry[i]);
      c[i] -= q * kCarry[i];
      c[i - 1] += q;
    }
    if (i >= 3 && present(p[i])) p[i] = static_cast<int32_t>(c[i]);
  }
  int64_t year = p[0];
  if (present(p[0]) && c[0] != 0 && !move_year(&year, c[0])) {
    date_set_null(date);
    return;
  }
  if (present(p[1])) {
    // c[1] is 0 to 11 after the carry, so the sum is at most 23 and one subtraction of 12 is
    // enough.
    int64_t month = p[1] + c[1];
    if (month > 12) {
      month -= 12;
      if (present(p[0]) && !move_year(&year, 1)) {
        date_set_null(date);
        return;
      }
    }
    p[1] = static_cast<int32_t>(month);
  }
  p[0] = static_cast<int32_t>(year);
  date_pack_parts(p, date);
  // The day is not clipped to the new month: 31 January plus a month arrives here as day 31 of
  // month 2, and the day-number conversion settles it even for a count of 0.
  date_add_days(date, c[2], working);
}

}  // namespace

void date_unpack(const DateValue& date, int32_t parts[6]) {
  // A field outside its range (a damaged value) counts as absent.
  auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi ? v : kDatePartNone; };
  const uint32_t p = date.packed;
  parts[0] = date.year == kDeletedYear ? kDatePartNone : date.year;
  parts[1] = in(date_month(p), 1, 12);
  parts[2] = in(date_day(p), 1, 31);
  parts[3] = in(date_hour(p), 0, 23);
  parts[4] = in(date_minute(p), 0, 59);
  parts[5] = in(date_second(p), 0, 59);
}

void date_pack_parts(const int32_t parts[6], DateValue* date) {
  auto in = [](int32_t v, int lo, int hi, int none) { return v >= lo && v <= hi ? v : none; };
  // Year 0 does not exist in this calendar and is stored as no year.
  date->year = parts[0] == 0 ? kNoYear : parts[0];
  date->packed = date_pack(in(parts[1], 1, 12, kNoMonth), in(parts[2], 1, 31, kNoDay), in(parts[3], 0, 23, kNoHour),
                           in(parts[4], 0, 59, kNoMinute), in(parts[5], 0, 59, kNoSecond));
}

int date_field_mask(const DateValue& date) {
  int32_t p[6];
  date_unpack(date, p);
  int mask = 0;
  for (int i = 0; i < 6; ++i)
    if (present(p[i])) mask |= 1 << i;
  return mask;
}

int32_t date_day_number(const DateValue& date) {
  if (date.year == kDeletedYear) return kNoDayNumber;
  return day_number(date.year, date_month(date.packed), date_day(date.packed));
}

void date_add_days(DateValue* date, int64_t count, bool working) {
  int32_t p[6];
  date_unpack(*date, p);
  if (!present(p[0]) || !present(p[1]) || !present(p[2])) return;
  const int month = p[1], day = p[2];
  int64_t n = day_number64(date->year, month, day);
  if (working) {
    // Working-day indices are 32-bit counts of the calendar's days: beyond
    // about 1.5e9 of them the day number would not fit.
    constexpr int64_t kIndexLimit = 1500000000;
    // workday_index takes a 32-bit day number, so the range is checked before the cast.
    if (n < INT32_MIN || n >= kNoDayNumber) {
      date_set_null(date);
      return;
    }
    const int64_t index = int64_t{workday_index(static_cast<int32_t>(n))} + count;
    if (index > kIndexLimit || index < -kIndexLimit) {
      date_set_null(date);
      return;
    }
    n = workday_from_index(static_cast<int32_t>(index));
  } else {
    n += count;
  }
  int32_t y = 0;
  int m = 0, d = 0;
  if (!date_of_day_number(n, &y, &m, &d)) {
    date_set_null(date);
    return;
  }
  date->year = y;
  // The low 17 bits hold the time of day and are kept; date_pack with zero time parts supplies
  // only the month and day bits.
  date->packed = (date->packed & 0x1FFFF) | date_pack(m, d, 0, 0, 0);
}

void interval_add(IntervalValue* left, const IntervalValue& right, bool subtract) {
  int64_t parts[6];
  int finest = -1;
  for (int i = 0; i < 6; ++i) {
    const bool l = left->part[i] != kIntervalAbsent, r = right.part[i] != kIntervalAbsent;
    if (!l && !r) {
      parts[i] = kUnset;
      continue;
    }
    // The loop runs from coarse to fine, so the last assignment leaves the finest part set on
    // either side.
    finest = i;
    const int64_t b = r ? right.part[i] : 0;
    parts[i] = (l ? left->part[i] : 0) + (subtract ? -b : b);
  }
  // Each group in its smallest unit, then shared out again toward zero.
  static const int kGroups[2][2] = {{0, 1}, {2, 5}};
  for (const auto& g : kGroups) {
    bool any = false;
    int64_t total = 0;
    for (int i = g[0]; i <= g[1]; ++i)
      if (parts[i] != kUnset) {
        any = true;
        total += parts[i] * kUnit[i];
      }
    if (!any) continue;
    for (int i = g[0]; i <= g[1]; ++i) {
      // 1 day minus 30 minutes totals 84600 seconds, shared out as 0 days, 23 hours, 30 minutes
      // and 0 seconds; finish_interval then unsets the zeros.
      parts[i] = total / kUnit[i];
      total %= kUnit[i];
    }
  }
  IntervalValue out;
  finish_interval(parts, finest >= 0 ? 1 << finest : 0, &out);
  *left = out;
}

void date_age(const DateValue& a, const DateValue& b, IntervalValue* out) {
  int32_t pa[6], pb[6];
  date_unpack(a, pa);
  date_unpack(b, pb);
  int64_t seconds = time_difference(pa, pb);
  int64_t parts[6] = {kUnset, kUnset, kUnset, 0, 0, 0};
  if (present(pa[0]) && present(pb[0])) {
    // Years counted without the gap at year 0.
    int64_t ya = pa[0] < 0 ? pa[0] + 1 : pa[0], yb = pb[0] < 0 ? pb[0] + 1 : pb[0];
    // Undoes the shift for month_length, which is given calendar years: counted year 0 is year -1.
    auto calendar_year = [](int64_t y) { return static_cast<int32_t>(y <= 0 ? y - 1 : y); };
    if (!present(pa[1]) || !present(pb[1])) {
      parts[0] = ya - yb;
    } else {
      int64_t ma = pa[1], mb = pb[1];
      if (present(pa[2]) && present(pb[2])) {
        int64_t da = pa[2], db = pb[2];
        int order = ya != yb ? (ya > yb ? 1 : -1) : ma != mb ? (ma > mb ? 1 : -1) : da != db ? (da > db ? 1 : -1) : 0;
        // On the same day the time of day decides which date is later.
        if (order == 0) order = seconds < 0 ? -1 : 1;
        if (order > 0) {
          if (seconds < 0) {
            seconds += 86400;
            --da;
          }
          // Months are borrowed until b's day fits, so that no part has
          // the other sign.
          while (db > da) {
            // From 31 January to 1 March 2023 two borrows are needed: 1 + 28 = 29 is still below
            // 31, and 29 + 31 = 60 leaves 29 days and no months.
            if (--ma < 1) {
              ma = 12;
              --ya;
            }
            da += month_length(calendar_year(ya), static_cast<int>(ma));
          }
        } else {
          if (seconds > 0) {
            seconds -= 86400;
            ++da;
          }
          while (db < da) {
            da -= month_length(calendar_year(ya), static_cast<int>(ma));
            if (++ma > 12) {
              ma = 1;
              ++ya;
            }
          }
        }
        parts[2] = da - db;
      }
      // Makes months agree in sign with years: February 2023 against November 2021 becomes year
      // 2022, month 14, hence 1 year and 3 months. The other branch mirrors this for an earlier
      // date.
      if (ya >= yb && (ya != yb || ma >= mb)) {
        if (ma < mb) {
          --ya;
          ma += 12;
        }
      } else if (ma > mb) {
        ++ya;
        ma -= 12;
      }
      parts[1] = ma - mb;
      parts[0] = ya - yb;
    }
  }
  split_seconds(seconds, parts);
  finish_interval(parts, date_field_mask(a) & date_field_mask(b), out);
}

Err date_arithmetic(CodeBlock*, ScriptValue* left, const ScriptValue* right, bool working_days, bool subtract) {
  left->literal = 0;
  if (left->type == kTypeInterval) {
    if (right->type == kTypeInterval) interval_add(&left->value.interval, right->value.interval, subtract);
    return {};
  }
  if (left->type != kTypeDate) return {};
  DateValue* date = &left->value.date;
  switch (right->type) {
    case kTypeInteger:
      if (right->value.word == kIntNull) date_drop_day(date);
      else date_add_days(date, subtract ? -int64_t{right->value.word} : right->value.word, working_days);
      return {};
    case kTypeReal: {
      const double r = right->value.real;
      if (r == real_null() || std::isnan(r)) return {};
      // Beyond 2^40 days no date remains.
      if (std::fabs(r) >= 1099511627776.0) {
        date_set_null(date);
        return {};
      }
      // The magnitude test above keeps this cast within 64 bits.
      const auto days = static_cast<int64_t>(std::trunc(r));
      date_add_days(date, subtract ? -days : days, working_days);
      return {};
    }
    case kTypeDate:
      if (subtract) {
        // The result is written over the slot that holds the left date, so both operands are
        // copied out first.
        const DateValue a = *date, b = right->value.date;
        dates_difference(a, b, working_days, left);
      }
      return {};
    case kTypeInterval: date_plus_interval(date, right->value.interval, working_days, subtract); return {};
    default: return {};
  }
}
