// The date and time functions, numbers 52 (Age) to 79 (SecondOf).
//
// Numeric operands arrive as numbers and are read as Integers truncated
// toward zero, a null as 0x7FFFFFFF; dates and intervals are the payloads
// of fields/typed_value.h, worked on by language/vm/date_arithmetic.h over
// fields/calendar.h.
#include <ctime>
#include <string>

#include "fields/calendar.h"
#include "language/vm/date_arithmetic.h"
#include "language/vm/vm_convert.h"
#include "language/vm/vm_library.h"
#include "language/vm/vm_workspace.h"
#include "platform/clock.h"

namespace {

// The order carries meaning: 74 (kYearOf) to 79 (kSecondOf) are six consecutive numbers, and
// number - kYearOf is used as an index into the six parts of a date or interval.
enum : uint32_t {
  kAge = 52, kDate, kDateNew, kDateOnly, kDateValue, kDayName, kInterval, kIntervalValue, kYearDays, kMonthDays,
  kMonthName, kNow, kTime, kTimeOnly, kTimeValue, kToday, kWeekDay, kWeekNo, kWeekYear, kWorkDay, kWorkDayAdd,
  kWorkDaySub, kYearOf, kSecondOf = 79,
};

int32_t number_of(const ScriptValue& v) { return vm_as_integer(v); }

// Overwrites the payload without releasing anything, so the slot must not own a text block.
void set_date(ScriptValue* v, const DateValue& date) {
  v->type = kTypeDate;
  v->literal = 0;
  v->value.date = date;
}

// The slot (a number or date, nothing to release) becomes an Integer that
// may be null.
void set_integer_or_null(ScriptValue* v, int64_t n, bool null) {
  // A number outside the Integer range becomes null instead of wrapping, as does one equal to the
  // null marker.
  vm_set_integer(v, null || n >= kIntNull || n < INT32_MIN ? kIntNull : static_cast<int32_t>(n));
}

// Now: the host clock's local time.
DateValue now_date() {
  const int64_t ns = clock_now_unix_ns();
  time_t seconds = static_cast<time_t>(ns / 1000000000);
  // Division truncates toward zero, so times before 1970 need rounding down: -1.5 seconds gives -1
  // with a negative remainder, corrected to -2.
  if (ns % 1000000000 < 0) --seconds;
  struct tm local = {};
  localtime_r(&seconds, &local);
  DateValue d;
  d.year = local.tm_year + 1900;
  // tm_mon counts from 0, and tm_sec can reach 60 in a leap second, which is held at 59.
  d.packed = date_pack(local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                       local.tm_sec > 59 ? 59 : local.tm_sec);
  return d;
}

Err text_function(VmRun& run, uint32_t number) {
  ScriptValue* v = nullptr;
  QB_TRY(vm_call_operands(run, {kMaskText}, &v));
  const FieldType target = number == kIntervalValue ? kTypeInterval : kTypeDate;
  if (vm_value_is_null(*v)) {
    // The text is released while the slot is still typed as one; after the null is set, its block
    // could no longer be found.
    QB_TRY(vm_slot_release(v, Err()));
    vm_value_set_null(v, target);
    return {};
  }
  // Text that does not parse as the target fails the whole function with the parser's error; it
  // does not give a null.
  QB_TRY(value_cast(run.root, v, target));
  v->literal = 0;
  return {};
}

Err name_function(VmRun& run, uint32_t number) {
  ScriptValue* v = nullptr;
  QB_TRY(vm_call_operands(run, {kMaskNumber}, &v));
  const int32_t n = number_of(*v);
  std::string text;
  if (number == kDayName) {
    if (n != kIntNull) text = weekday_name(n);
  } else {
    // The name comes from the date formatter with only the month set. A month of 13, or a null
    // (0x7FFFFFFF), falls outside 1 to 12 and is passed as unset.
    vm_format_date_parts(&text, kNoYear, n >= 1 && n <= 12 ? n : kNoMonth, kNoDay, kNoHour, kNoMinute, kNoSecond);
  }
  return vm_set_text(run.root, v, text.data(), static_cast<uint32_t>(text.size()));
}

// Functions of one date: DateOnly .. SecondOf.
Err one_date_function(VmRun& run, uint32_t number) {
  ScriptValue* v = nullptr;
  const bool either = number >= kYearOf;
  QB_TRY(vm_call_operands(run, {either ? kMaskDateOrInterval : kMaskDate}, &v));
  if (v->type == kTypeInterval) {
    // Number 77 reads part[3], for example. The part and the null test are both taken before the
    // slot is overwritten; an unset part of an interval that is not null reads as 0.
    const int32_t part = v->value.interval.part[number - kYearOf];
    const bool null = vm_value_is_null(*v);
    vm_set_integer(v, null ? kIntNull : part == kIntervalAbsent ? 0 : part);
    return {};
  }
  DateValue d = v->value.date;
  const bool null = vm_value_is_null(*v);
  const int32_t day = date_day_number(d);
  switch (number) {
    // 0x1FFFF is the low 17 bits of packed: DateOnly fills them with ones, while TimeOnly keeps
    // them and clears the rest, so both depend on how date_pack lays out its fields.
    case kDateOnly: d.packed |= 0x1FFFF; set_date(v, d); return {};
    case kTimeOnly:
      d.year = kNoYear;
      d.packed &= 0x1FFFF;
      set_date(v, d);
      return {};
    case kMonthDays: {
      const int n = month_length(d.year, date_month(d.packed));
      set_integer_or_null(v, n, n == 0);
      return {};
    }
    case kWeekDay: set_integer_or_null(v, weekday_of(day), day == kNoDayNumber); return {};
    case kWeekNo:
    case kWeekYear: {
      // Both start as "none", so a date without a day number gives null. The week's year can
      // differ from the calendar year: 1 January 2021 lies in week 53 of 2020.
      int32_t week = kNoDayNumber, week_year = kNoDayNumber;
      if (day != kNoDayNumber) iso_week(day, d.year, &week, &week_year);
      const int32_t n = number == kWeekNo ? week : week_year;
      set_integer_or_null(v, n, n == kNoDayNumber);
      return {};
    }
    case kWorkDay:
      // A workday survives the trip to its index and back; a day that comes back as a different
      // one is not a workday.
      vm_set_boolean(v, day == kNoDayNumber ? kBoolNull : workday_from_index(workday_index(day)) == day ? 1 : 0);
      return {};
    default: {
      int32_t parts[6];
      date_unpack(d, parts);
      set_integer_or_null(v, parts[number - kYearOf], null);
      return {};
    }
  }
}

// Date, Time and Interval: built from numbers.
Err build_function(VmRun& run, uint32_t number) {
  ScriptValue* v = nullptr;
  if (number == kInterval) {
    QB_TRY(vm_call_operands(run, {kMaskNumber, kMaskNumber, kMaskNumber, kMaskNumber, kMaskNumber, kMaskNumber}, &v));
    IntervalValue interval;
    // A null number leaves its part unset: both are 0x7FFFFFFF.
    for (int i = 0; i < 6; ++i) interval.part[i] = number_of(v[i]);
    v->type = kTypeInterval;
    v->literal = 0;
    v->value.interval = interval;
    return vm_drop(run, 5);
  }
  QB_TRY(vm_call_operands(run, {kMaskNumber, kMaskNumber, kMaskNumber}, &v));
  // All three are read first, because the result is written over v[0].
  const int32_t a = number_of(v[0]), b = number_of(v[1]), c = number_of(v[2]);
  DateValue d;
  if (number == kDate) {
    d.year = a == 0 ? kNoYear : a;
    // Out-of-range numbers are left unset and not carried over: month 13 gives a date without a
    // month, not January of the next year.
    d.packed = date_pack(b >= 1 && b <= 12 ? b : kNoMonth, c >= 1 && c <= 31 ? c : kNoDay, kNoHour, kNoMinute,
                         kNoSecond);
  } else {
    d.year = kNoYear;
    d.packed = date_pack(kNoMonth, kNoDay, a >= 0 && a <= 23 ? a : kNoHour, b >= 0 && b <= 59 ? b : kNoMinute,
                         c >= 0 && c <= 59 ? c : kNoSecond);
  }
  set_date(v, d);
  return vm_drop(run, 2);
}

Err two_date_function(VmRun& run, uint32_t number) {
  ScriptValue* v = nullptr;
  if (number == kWorkDayAdd) {
    QB_TRY(vm_call_operands(run, {kMaskDate, kMaskNumber}, &v));
    const int32_t n = number_of(v[1]);
    if (vm_value_is_null(v[0])) return vm_drop(run, 1);
    // A null count does not make the result null: the date stays, less its day.
    if (n == kIntNull) date_drop_day(&v->value.date);
    else date_add_days(&v->value.date, n, true);
    v->literal = 0;
    return vm_drop(run, 1);
  }
  QB_TRY(vm_call_operands(run, {kMaskDate, kMaskDate}, &v));
  const DateValue a = v[0].value.date, b = v[1].value.date;
  if (number == kAge) {
    IntervalValue out;
    date_age(a, b, &out);
    v->type = kTypeInterval;
    v->value.interval = out;
  } else if (number == kDateNew) {
    int32_t pa[6], pb[6];
    date_unpack(a, pa);
    date_unpack(b, pb);
    // Parts set in the second date win and the others stay: 3 May 2020 09:15 with a second date
    // holding only month 7 gives 3 July 2020 09:15.
    for (int i = 0; i < 6; ++i)
      if (pb[i] != kDatePartNone) pa[i] = pb[i];
    DateValue d;
    date_pack_parts(pa, &d);
    set_date(v, d);
  } else {  // WorkDaySub
    // Works on the two stack slots themselves and leaves its result in the first, the one kept by
    // the drop below.
    QB_TRY(date_arithmetic(run.root, v, v + 1, true, true));
  }
  v->literal = 0;
  return vm_drop(run, 1);
}

}  // namespace

// The default takes every remaining number as a function of one date, so a number outside 52 to 79
// must not reach it: it would index past the parts.
Err vm_date_function(VmRun& run, uint32_t number) {
  switch (number) {
    case kAge:
    case kDateNew:
    case kWorkDayAdd:
    case kWorkDaySub: return two_date_function(run, number);
    case kDate:
    case kTime:
    case kInterval: return build_function(run, number);
    case kDateValue:
    case kTimeValue:
    case kIntervalValue: return text_function(run, number);
    case kDayName:
    case kMonthName: return name_function(run, number);
    case kYearDays: {
      ScriptValue* v = nullptr;
      QB_TRY(vm_call_operands(run, {kMaskNumber}, &v));
      const int32_t y = number_of(*v);
      // Year 0 and a null year both give null, and year_length is not asked about either.
      set_integer_or_null(v, y == 0 || y == kIntNull ? 0 : year_length(y), y == 0 || y == kIntNull);
      return {};
    }
    case kNow:
    case kToday: {
      DateValue d = now_date();
      // The same bits that DateOnly fills, so Today carries no time of day.
      if (number == kToday) d.packed |= 0x1FFFF;
      ScriptValue& s = run.push();
      // set_date leaves the collation alone, so the newly pushed slot has it set here.
      s.collation = 0;
      set_date(&s, d);
      return {};
    }
    default: return one_date_function(run, number);
  }
}
