// The date and time functions and the date arithmetic behind "+" and "-":
// the calendar's edges (1582, year 1, years that leave 32 bits), ISO weeks
// and day counts against Python's calendar for every day of 1600 to 2400,
// intervals, Age, working days, and the clock.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "fields/calendar.h"
#include "fields/holidays.h"
#include "language/vm/date_arithmetic.h"
#include "platform/clock.h"
#include "run_support.h"

using runtest::RunFixture;

namespace QB_FILE_NS {

// Checks date and time results at two levels. Most tests evaluate a formula through the fixture's
// eval and compare its described result with a text, while the Calendar test calls the day-number
// and ISO week functions directly and compares them with a fixture file. The last test joins the
// two by asking the formula functions and the calendar functions about the same days. The fixed
// clock and the holiday list outlive a single evaluation, so the tests that set them also reset
// them.
class DateFunctions : public RunFixture {};

// The expected text starts with the type's letter. A date reads D:year/month/day
// hour:minute:second, where 31:63:63 means no time and the year 2147483647 means no date. An
// interval reads V: with six parts from years to seconds, and a dash marks a part that is absent.
struct Case {
  const char* formula;
  const char* expected;
};


TEST_F(DateFunctions, CalendarEdges) {
  // The calendar drops ten days after 4 October 1582, so that year has 365 - 10 = 355 days and its
  // October 31 - 10 = 21. There is no year 0: the day before 1/1/1 falls in year -1. MonthDays
  // needs the year only for February, so March of year 0 still gives 31. Weekdays count from
  // Monday as 0, which makes Saturday 1 January 2000 a 5.
  const Case cases[] = {
      {"WeekDay(Date(2000, 1, 1))", "I:5"},
      {"WeekNo(Date(2000, 1, 1))", "I:52"},
      {"WeekYear(Date(2000, 1, 1))", "I:1999"},
      {"WeekNo(Date(2004, 12, 31))", "I:53"},
      {"WeekYear(Date(2008, 12, 29))", "I:2009"},
      {"YearDays(1582)", "I:355"},
      {"YearDays(1900)", "I:365"},
      {"YearDays(2000)", "I:366"},
      {"YearDays(1500)", "I:366"},
      {"YearDays(0)", "null I"},
      {"MonthDays(Date(1582, 10, 20))", "I:21"},
      {"MonthDays(Date(1900, 2, 1))", "I:28"},
      {"MonthDays(Date(0, 2, 1))", "null I"},
      {"MonthDays(Date(0, 3, 1))", "I:31"},
      {"Date(1582, 10, 4) + 1", "D:1582/10/15 31:63:63"},
      {"Date(1582, 10, 15) - 1", "D:1582/10/4 31:63:63"},
      {"Date(1, 1, 1) - 1", "D:-1/12/31 31:63:63"},
      {"Date(-1, 12, 31) + 1", "D:1/1/1 31:63:63"},
      {"Date(0, 5, 40)", "D:2147483647/5/0 31:63:63"},
      {"Time(24, 0, 0)", "D:2147483647/0/0 31:0:0"},
      {"Time(23, 59, 60)", "D:2147483647/0/0 23:59:63"},
      {"Date(2000, 2, 29) + 365", "D:2001/2/28 31:63:63"},
      {"Date(2000, 3, 1) - Date(2000, 2, 1)", "V:-,-,29,-,-,-"},
      // Day counts far beyond 32 bits give the null Date, not a wrapped one.
      {"Date(2147483645, 12, 31) + 1", "D:2147483647/0/0 31:63:63"},
      {"Date(-2147483647, 1, 1) - 400", "D:2147483647/0/0 31:63:63"},
      {"Date(2000, 1, 1) + 2000000000", "D:5477814/1/6 31:63:63"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.formula), c.expected) << c.formula;
}

TEST_F(DateFunctions, BuildingTakingApartAndNames) {
  // A part that the value lacks gives null, as HourOf does for a plain date. DayName wraps round
  // the week, so -1 is Sunday and 7 is Monday again. 5 January 2001 is a Friday, so adding one
  // working day passes the weekend and lands on Monday the 8th.
  const Case cases[] = {
      {"DateNew(Date(2001, 2, 3), Time(4, 5, 6))", "D:2001/2/3 4:5:6"},
      {"DateOnly(DateNew(Date(2001, 2, 3), Time(4, 5, 6)))", "D:2001/2/3 31:63:63"},
      {"TimeOnly(DateNew(Date(2001, 2, 3), Time(4, 5, 6)))", "D:2147483647/0/0 4:5:6"},
      {"Interval(1, 2, 3, 4, 5, 6)", "V:1,2,3,4,5,6"},
      {"Interval(0, 0, 0, 0, 90, 0)", "V:0,0,0,0,90,0"},
      {"YearOf(Date(1999, 12, 31))", "I:1999"},
      {"MonthOf(Date(1999, 12, 31))", "I:12"},
      {"DayOf(Date(1999, 12, 31))", "I:31"},
      {"HourOf(Date(1999, 12, 31))", "null I"},
      {"SecondOf(Time(1, 2, 3))", "I:3"},
      {"MinuteOf(Interval(1, 2, 3, 4, 5, 6))", "I:5"},
      {"DayName(-1)", "T:Sunday"},
      {"DayName(7)", "T:Monday"},
      {"DayName(2)", "T:Wednesday"},
      {"WeekDay(Time(1, 2, 3))", "null I"},
      {"WeekNo(Date(0, 1, 1))", "null I"},
      {"WorkDay(Date(2001, 1, 6))", "B:No"},
      {"WorkDay(Date(2001, 1, 8))", "B:Yes"},
      {"WorkDay(Time(1, 2, 3))", "B:Maybe"},
      {"WorkDayAdd(Date(2001, 1, 5), 1)", "D:2001/1/8 31:63:63"},
      {"WorkDayAdd(Date(2001, 1, 8), -1)", "D:2001/1/5 31:63:63"},
      {"WorkDaySub(Date(2001, 1, 15), Date(2001, 1, 8))", "I:5"},
      {"WorkDaySub(Date(2001, 1, 15), Time(1, 1, 1))", "null I"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.formula), c.expected) << c.formula;
  EXPECT_EQ(eval("MonthName(2)"), "T:Feb");
  EXPECT_EQ(eval("MonthName(13)"), "null T");
  EXPECT_EQ(eval("DateValue(\"25th Dec 1999\")"), "D:1999/12/25 31:63:63");
  EXPECT_EQ(eval("IntervalValue(\"2 years 3 months\")"), "V:2,3,-,-,-,-");
  // rfind with position 0 matches only at the start, so this asks just that the result does not
  // begin with "compile". The value given for a text that is no interval is left open.
  EXPECT_EQ(eval("IntervalValue(\"soon\")").rfind("compile", 0), std::string::npos);
  EXPECT_EQ(eval("DateValue(\"\")"), "D:2147483647/0/0 31:63:63");
}

TEST_F(DateFunctions, IntervalsCarryIntoTheDate) {
  // Smaller units carry into larger ones: 23:00 plus 90 minutes is 0:30 the next day. A date
  // without a time takes only whole days from the hours and minutes, so 48 hours move it by two
  // days and 90 minutes by none. A month is added before the day is checked: 31 January becomes 31
  // February, which is three days past the 28th and so 3 March.
  const Case cases[] = {
      {"DateNew(Date(2001, 1, 1), Time(23, 0, 0)) + Interval(0, 0, 0, 0, 90, 0)", "D:2001/1/2 0:30:0"},
      {"Date(2001, 1, 1) + Interval(0, 0, 0, 48, 0, 0)", "D:2001/1/3 31:63:63"},
      {"Date(2001, 1, 1) + Interval(0, 0, 0, 0, 90, 0)", "D:2001/1/1 31:63:63"},
      {"Time(10, 0, 0) - Interval(0, 0, 0, 0, 60, 0)", "D:2147483647/0/0 9:0:0"},
      {"Date(2001, 1, 31) + Interval(0, 1, 0, 0, 0, 0)", "D:2001/3/3 31:63:63"},
      {"Date(2001, 11, 15) + Interval(0, 3, 0, 0, 0, 0)", "D:2002/2/15 31:63:63"},
      {"Date(2001, 1, 15) - Interval(0, 1, 0, 0, 0, 0)", "D:2000/12/15 31:63:63"},
      {"Date(1, 6, 1) - Interval(1, 0, 0, 0, 0, 0)", "D:-1/6/1 31:63:63"},
      {"Interval(0, 0, 0, 1, 0, 0) + Interval(0, 0, 0, 0, 90, 0)", "V:-,-,-,2,30,-"},
      {"Interval(0, 0, 0, 1, 0, 0) - Interval(0, 0, 0, 0, 90, 0)", "V:-,-,-,-,-30,-"},
      {"Interval(1, 0, 0, 0, 0, 0) - Interval(0, 13, 0, 0, 0, 0)", "V:-,-1,-,-,-,-"},
      {"IntervalValue(\"5 minutes\") - IntervalValue(\"5 minutes\")", "V:-,-,-,-,0,-"},
      {"Interval(0, 0, 0, 0, 5, 0) - Interval(0, 0, 0, 0, 5, 0)", "V:-,-,-,-,-,0"},
      {"Interval(0, 0, 1, 0, 0, 0) + Interval(0, 0, 0, 25, 0, 0)", "V:-,-,2,1,-,-"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.formula), c.expected) << c.formula;
}

TEST_F(DateFunctions, DateMinusDateAndAge) {
  // Age counts whole months first and then days. From 20 January one month leads to 20 February,
  // and 23 more days lead to 15 March. With the dates exchanged it counts back from 15 March to 15
  // February and then 26 days to 20 January, so the day parts differ. From year -1 to year 2 is
  // two years, because there is no year 0.
  const Case cases[] = {
      {"DateNew(Date(2001, 1, 1), Time(1, 2, 3)) - DateNew(Date(2001, 1, 1), Time(1, 2, 3))", "V:-,-,-,-,-,0"},
      {"Date(2001, 1, 1) - Date(2001, 1, 1)", "V:-,-,0,-,-,-"},
      {"DateNew(Date(2001, 1, 2), Time(1, 0, 0)) - DateNew(Date(2001, 1, 1), Time(2, 0, 0))", "V:-,-,-,23,-,-"},
      {"DateNew(Date(2001, 1, 1), Time(2, 0, 0)) - DateNew(Date(2001, 1, 2), Time(1, 0, 0))", "V:-,-,-,-23,-,-"},
      {"Time(10, 30, 0) - Time(9, 0, 0)", "V:-,-,-,1,30,-"},
      {"Age(Date(2001, 3, 15), Date(2001, 1, 20))", "V:-,1,23,-,-,-"},
      {"Age(Date(2001, 1, 20), Date(2001, 3, 15))", "V:-,-1,-26,-,-,-"},
      {"Age(Date(2001, 3, 1), Date(2001, 1, 31))", "V:-,-,29,-,-,-"},
      {"Age(Date(2001, 1, 31), Date(2001, 3, 1))", "V:-,-1,-1,-,-,-"},
      {"Age(Date(2010, 6, 1), Date(1970, 6, 1))", "V:40,-,-,-,-,-"},
      {"Age(Date(2, 1, 1), Date(-1, 1, 1))", "V:2,-,-,-,-,-"},
      {"Age(Date(2001, 0, 0), Date(1999, 5, 5))", "V:2,-,-,-,-,-"},
      {"Age(DateNew(Date(2001, 3, 2), Time(1, 0, 0)), DateNew(Date(2001, 3, 1), Time(2, 0, 0)))", "V:-,-,-,23,-,-"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.formula), c.expected) << c.formula;
}

TEST_F(DateFunctions, NowAndTodayReadTheClock) {
  // The zone is fixed before the clock is read, so the expected hour does not depend on where the
  // test runs.
  setenv("TZ", "UTC", 1);
  tzset();
  clock_set_fixed_now(int64_t{978325200} * 1000000000);  // 2001-01-01 05:00:00 UTC
  EXPECT_EQ(eval("Now"), "D:2001/1/1 5:0:0");
  EXPECT_EQ(eval("Today"), "D:2001/1/1 31:63:63");
  // Without this, later tests in the same process would go on reading the fixed time.
  clock_use_host();
}

TEST_F(DateFunctions, WorkingDaysSkipTheHolidays) {
  const char text[] = "8/1/2001\n";
  // The size leaves out the terminating zero, so only the line itself is parsed. The line is read
  // as day/month/year, which makes 8 January 2001 the holiday.
  ASSERT_FALSE(holidays_load_text(text, sizeof text - 1));
  EXPECT_EQ(eval("WorkDay(Date(2001, 1, 8))"), "B:No");
  EXPECT_EQ(eval("WorkDayAdd(Date(2001, 1, 5), 1)"), "D:2001/1/9 31:63:63");
  // Between the two Fridays and Mondays lie six working days, and the holiday on the 8th leaves
  // five.
  EXPECT_EQ(eval("WorkDaySub(Date(2001, 1, 15), Date(2001, 1, 5))"), "I:5");
  // The list is shared, and other tests here count 8 January 2001 as a working day.
  holidays_clear();
}

// Every day of 1600 to 2400 against Python's calendar: weekday, ISO week and
// week-year, and the day count (our day numbers are Python's ordinals + 1).
TEST(Calendar, EveryDayOf1600To2400MatchesPython) {
  std::ifstream in(QB_TEST_FIXTURES "/calendar/years.txt");
  ASSERT_TRUE(in) << "the fixture made by tests/fixtures/make_calendar_years.py";
  std::string line;
  int years = 0;
  // These carry the last line's values forward, because the first days of a year can belong to the
  // final week of the year before.
  int32_t previous_week_one = 0, previous_year = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int32_t year = 0, ordinal = 0, weekday = 0, week_one = 0;
    fields >> year >> ordinal >> weekday >> week_one;
    ASSERT_EQ(day_number(year, 1, 1), ordinal + 1) << year;
    ASSERT_EQ(weekday_of(ordinal + 1), weekday) << year;
    ASSERT_EQ(iso_week_one_start(year), week_one + 1) << year;
    const int32_t length = year_length(year);
    for (int32_t i = 0; i < length; ++i) {
      const int32_t day = ordinal + 1 + i;
      int32_t y = 0;
      int m = 0, d = 0;
      ASSERT_TRUE(date_of_day_number(day, &y, &m, &d));
      ASSERT_EQ(day_number(y, m, d), day) << y << "/" << m << "/" << d;
      // The fixture gives only the weekday of 1 January, and each later day moves it on by one,
      // modulo 7.
      ASSERT_EQ(weekday_of(day), (weekday + i) % 7);
      int32_t week = 0, week_year = 0;
      iso_week(day, y, &week, &week_year);
      // Against the fixture: the week-year's week 1 starts on a Monday the
      // fixture names, and the week counts from it.
      const int32_t start = week_year == year ? week_one + 1 : week_year == year - 1 ? previous_week_one + 1 : -1;
      if (week_year == year - 1 && previous_year == 0) continue;  // 1599's weeks are not in the fixture
      // Here the last days of December already belong to week 1 of the next year, whose line has
      // not been read yet. Only the week-year can be checked, as for 29 December 2008, which
      // belongs to 2009.
      if (start < 0) {
        ASSERT_EQ(week_year, year + 1);
        continue;
      }
      // Week 1 covers start to start + 6, so day start + 7 gives 7 / 7 + 1 = 2.
      ASSERT_EQ(week, (day - start) / 7 + 1) << year << " day " << i;
    }
    // Updated only after the day loop, which still needs the previous year's values.
    previous_week_one = week_one;
    previous_year = year;
    ++years;
  }
  // 2400 - 1600 + 1 = 801, so an empty or shortened fixture cannot pass unnoticed.
  EXPECT_EQ(years, 801);
}

TEST_F(DateFunctions, TheLanguagesWeekFunctionsAgreeWithTheCalendar) {
  // A step of 7 ends at 2398 and still meets both leap and common years.
  for (int year = 1600; year <= 2400; year += 7) {
    for (const char* day : {"1, 1", "12, 31"}) {
      const std::string date = "Date(" + std::to_string(year) + ", " + day + ")";
      DateValue d;
      d.year = year;
      // Both texts start with 1, so the comma in second place is what tells "1, 1" from "12, 31".
      // The last three arguments, 31, 63 and 63, stand for no time.
      d.packed = date_pack(day[0] == '1' && day[1] == ',' ? 1 : 12, day[0] == '1' && day[1] == ',' ? 1 : 31, 31, 63, 63);
      int32_t week = 0, week_year = 0;
      iso_week(date_day_number(d), year, &week, &week_year);
      EXPECT_EQ(eval(("WeekNo(" + date + ")").c_str()), "I:" + std::to_string(week)) << date;
      EXPECT_EQ(eval(("WeekYear(" + date + ")").c_str()), "I:" + std::to_string(week_year)) << date;
      EXPECT_EQ(eval(("WeekDay(" + date + ")").c_str()), "I:" + std::to_string(weekday_of(date_day_number(d))));
    }
  }
}

}  // namespace QB_FILE_NS
