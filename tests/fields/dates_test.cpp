/*
 * Checks the calendar arithmetic, the reading and writing of dates, time intervals, and the
 * working days that a holiday list leaves. Most tests run a table of cases through one function,
 * and small helpers turn results and errors into plain values or strings, so that one table can
 * hold good and bad input alike. Day numbers are the common currency: weekdays, ISO weeks, the
 * holiday table and working-day indexes are checked against them. The holiday table outlives a
 * single test, so those tests share a fixture that empties it afterwards.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fields/calendar.h"
#include "fields/date_text.h"
#include "fields/holidays.h"
#include "fields/interval.h"
#include "fields/typed_value.h"
#include "host/files/app_directory.h"
#include "platform/fault_fs.h"

namespace QB_FILE_NS {

// Absent is not the same as zero: "0 minutes" must give 0 for the minutes and this marker for the
// other five parts. The one-letter name keeps the six-part tables below readable.
constexpr int A = kIntervalAbsent;

// Time parts left out become the "no value" markers, not zero, since hour 0 is midnight. A missing
// month or day is written as 0 and a missing year as kNoYear, so a time alone is date(kNoYear, 0,
// 0, 14, 30).
DateParts date(int32_t y, int mo, int d, int h = kNoHour, int mi = kNoMinute, int s = kNoSecond) {
  return {y, mo, d, h, mi, s};
}

// Drops the parsed parts and keeps the message alone, for cases that are expected to fail.
std::string parse_error(const char* text) {
  DateParts p;
  Err e = date_parse(text, &p);
  return e.text();
}

// The text reads as the date (and, when asked, the time) expected.
void expect_date(const char* text, const DateParts& expected, bool with_time) {
  // The callers loop over many texts, so the trace names the one that failed. The ASSERT below
  // leaves this helper only, and the caller's loop goes on with the next case.
  SCOPED_TRACE(text);
  DateParts p{};
  ASSERT_FALSE(date_parse(text, &p)) << parse_error(text);
  EXPECT_EQ(p.year, expected.year);
  EXPECT_EQ(p.month, expected.month);
  EXPECT_EQ(p.day, expected.day);
  // Without this return, a caller interested in the date alone would also be testing the time
  // markers.
  if (!with_time) return;
  EXPECT_EQ(p.hour, expected.hour);
  EXPECT_EQ(p.minute, expected.minute);
  EXPECT_EQ(p.second, expected.second);
}

// An error comes back as "error: " and its message, so a table can list shown text and expected
// errors in the same column. A null template selects date_format and its default layout.
std::string format(const DateParts& p, const char* templ = nullptr) {
  std::string out;
  Err e = templ ? date_format_with(&out, templ, p) : date_format(&out, p);
  return e ? std::string("error: ") + e.text() : out;
}

// A directory left by an earlier run is accepted and its files stay there, so each test needs a
// name of its own.
std::string tmp_dir(const char* name) {
  std::string dir = std::string(QB_TEST_TMP) + "/fields/" + name;
  std::filesystem::create_directories(dir);
  return dir;
}

// Binary mode keeps "\r\n" and "\n" as written on platforms that translate line ends. The
// temporary stream closes at the end of the statement, so the file is complete before a test loads
// it.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}


// Day 0 is 1 January of year 1. There is no year 0, so year -1 ends on day -1 and, being a leap
// year, starts on day -366. 4 October 1582 is followed directly by 15 October (577736, 577737).
// Impossible months or days, a missing year and a year too large to count give kNoDayNumber.
TEST(Calendar, DayNumbers) {
  struct Case {
    int32_t y;
    int m, d;
    int32_t day;
  } cases[] = {
      {1, 1, 1, 0},              {1582, 10, 4, 577736},   {1582, 10, 15, 577737}, {2000, 1, 1, 730121},
      {-1, 1, 1, -366},          {-1, 12, 31, -1},        {kNoYear, 1, 1, kNoDayNumber},
      {2000, 13, 1, kNoDayNumber}, {2000, 0, 1, kNoDayNumber}, {2000, 1, 32, kNoDayNumber},
      {2000, 1, 0, kNoDayNumber},  {2000000000, 1, 1, kNoDayNumber},
  };
  for (const Case& c : cases) EXPECT_EQ(day_number(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
}

// Checks steps, not absolute values: each existing date must be exactly one day after the date
// before it. The fixed points are in DayNumbers above.
TEST(Calendar, ConsecutiveDatesHaveConsecutiveDayNumbers) {
  static const int kLength[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Starting one below the first date lets that date pass the same comparison as the others.
  int32_t previous = day_number(-60, 1, 1) - 1;
  for (int32_t y = -60; y <= 2500; ++y) {
    if (y == 0) continue;
    for (int m = 1; m <= 12; ++m) {
      int last = kLength[m] + (m == 2 && is_leap_year(y) ? 1 : 0);
      for (int d = 1; d <= last; ++d) {
        // These ten dates fell out at the change from the Julian to the Gregorian calendar.
        // Skipping them leaves previous at 4 October, so the 15th must be the next number.
        if (y == 1582 && m == 10 && d >= 5 && d <= 14) continue;
        int32_t day = day_number(y, m, d);
        ASSERT_EQ(day, previous + 1) << y << "-" << m << "-" << d;
        previous = day;
      }
    }
  }
}

// Before the change of 1582 each fourth year is a leap year, so 1500 is one while 1700 and 1900
// are not. With no year 0, years BC are shifted by one: -1 and -5 are leap years, -4 is not.
TEST(Calendar, LeapYearsAndWeekdays) {
  struct Leap {
    int32_t y;
    bool leap;
  } leaps[] = {{1500, true}, {1900, false}, {2000, true}, {1600, true}, {1700, false},
               {1582, false}, {4, true},   {-1, true},    {-5, true},   {-4, false}};
  for (const Leap& l : leaps) EXPECT_EQ(is_leap_year(l.y), l.leap) << l.y;

  EXPECT_EQ(weekday_of(0), 5);                          // 1 January 1 was a Saturday
  EXPECT_EQ(weekday_of(day_number(2000, 1, 1)), 5);
  EXPECT_EQ(weekday_of(day_number(1582, 10, 15)), 4);   // a Friday
  // Weekdays count from Monday as 0, so this Monday gives 0 and a Saturday 5.
  EXPECT_EQ(weekday_of(day_number(2005, 1, 10)), 0);
  EXPECT_EQ(weekday_of(-1), 4);
  EXPECT_EQ(weekday_of(kNoDayNumber), kNoDayNumber);
  EXPECT_STREQ(weekday_name(5), "Saturday");
  // An index of -1 wraps round to the last day of the week, while the marker below gives an empty
  // name.
  EXPECT_STREQ(weekday_name(-1), "Sunday");
  EXPECT_STREQ(weekday_name(kNoDayNumber), "");
}

// An ISO week belongs to the year that holds its Thursday, so the week's year can differ from the
// date's. Saturday 1 January 2005 is in week 53 of 2004, and Monday 29 December 2008 is in week 1
// of 2009.
TEST(Calendar, IsoWeeks) {
  struct Case {
    int32_t y;
    int m, d;
    int32_t week, week_year;
  } cases[] = {{2005, 1, 1, 53, 2004}, {2008, 12, 29, 1, 2009}, {2004, 1, 1, 1, 2004},
               {2000, 1, 1, 52, 1999}, {2010, 1, 4, 1, 2010},    {2005, 1, 10, 2, 2005}};
  for (const Case& c : cases) {
    int32_t week = 0, week_year = 0;
    iso_week(day_number(c.y, c.m, c.d), c.y, &week, &week_year);
    EXPECT_EQ(week, c.week) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(week_year, c.week_year) << c.y << "-" << c.m << "-" << c.d;
  }
  int32_t week = 0, week_year = 0;
  // Both results must be set to the marker. They start at 0, so an output left unwritten would
  // fail here.
  iso_week(kNoDayNumber, 2000, &week, &week_year);
  EXPECT_EQ(week, kNoDayNumber);
  EXPECT_EQ(week_year, kNoDayNumber);
}

// Day comes before month, and BC makes the year negative. Two-digit years land in a window: 29 is
// 2029, 50 is 1950 and 99 is 1999. A lone 17 is a day, but a lone 50 can only be a year. 12:15 am
// is hour 0 and 12:15 PM hour 12.
TEST(DateParse, Examples) {
  struct Case {
    const char* text;
    DateParts expected;
  } cases[] = {
      {"31/12/99", date(1999, 12, 31)},
      {"1 Jan 29", date(2029, 1, 1)},
      {"12 Dec 1999 BC", date(-1999, 12, 12)},
      {"29/2/1500", date(1500, 2, 29)},
      {"4 October 1582", date(1582, 10, 4)},
      {"15 Oct 1582", date(1582, 10, 15)},
      {"14:30", date(kNoYear, 0, 0, 14, 30)},
      {"2:30 pm", date(kNoYear, 0, 0, 14, 30)},
      {"12:15 am", date(kNoYear, 0, 0, 0, 15)},
      {"12:15 PM", date(kNoYear, 0, 0, 12, 15)},
      {"9:05:07", date(kNoYear, 0, 0, 9, 5, 7)},
      {"25th Dec 1999 2:05 pm", date(1999, 12, 25, 14, 5)},
      {"Dec 25th 1999", date(1999, 12, 25)},
      {"december 25 99", date(1999, 12, 25)},
      {"2004.12.25", date(2004, 12, 25)},
      {"25-Dec-04", date(2004, 12, 25)},
      {"25.12.2004 AD", date(2004, 12, 25)},
      {"  3/4  ", date(kNoYear, 4, 3)},
      {"1999", date(1999, 0, 0)},
      {"50", date(1950, 0, 0)},
      {"17", date(kNoYear, 0, 17)},
      {"123456", date(123456, 0, 0)},  // too long for any day-month-year form: a year
      {"Jan 2000", date(2000, 1, 0)},
      {"3rd", date(kNoYear, 0, 3)},
      {"", date(kNoYear, 0, 0)},
      {"\xa0" "1\xa0Jan\xa0" "2000", date(2000, 1, 1)},
  };
  // The time is compared too, so a text without one must give the absent markers rather than
  // midnight.
  for (const Case& c : cases) expect_date(c.text, c.expected, true);
}

// The forms with '/', '.' or '-' take only texts holding the same
// separators; a text mixing them, or holding one no form has there, is
// refused.
TEST(DateParse, EachSeparatorFindsItsOwnForms) {
  struct Case {
    const char* text;
    DateParts expected;
  } cases[] = {
      {"5/3/01", date(2001, 3, 5)},     {"5.3.2001", date(2001, 3, 5)}, {"5-Mar-01", date(2001, 3, 5)},
      {"5-march-1999", date(1999, 3, 5)}, {"2001.3.5", date(2001, 3, 5)}, {"3/2001", date(2001, 3, 0)},
      {"3.2001", date(2001, 3, 0)},     {"5/3", date(kNoYear, 3, 5)},   {"5 3 01", date(2001, 3, 5)},
      {"5 Mar 2001 BC", date(-2001, 3, 5)},
  };
  for (const Case& c : cases) expect_date(c.text, c.expected, false);
  // '-' wants the month as a word and '/' wants it as a number, so "5-3-2001" and "5/Mar/01" fail
  // although their separators match. The last text fails on its trailing '/'.
  for (const char* text : {"5/3.2001", "5-3-2001", "5/Mar/01", "5.3-01", "5/3/2001/"}) {
    EXPECT_EQ(parse_error(text), std::string("'") + text + "' is not a valid date");
  }
}

// Among these are days that do not exist (29/2/1900, the gap of October 1582), hours outside the
// clock in use (13:00 pm), trailing text, and a time placed before its date.
TEST(DateParse, Rejections) {
  const char* bad[] = {"29/2/1900", "10 October 1582", "5/10/1582", "13:00 pm", "12345a", "30/2/2000",
                       "31/4/2000", "0 AD",           "12:60",     "25:00",    "1 Jan 2147483647",
                       "tomorrow",  "1/1/2000 junk",  "14:30 1/1/2000", "32/1/2000", "1/13/2000"};
  for (const char* text : bad) {
    DateParts p;
    Err e = date_parse(text, &p);
    EXPECT_EQ(std::string(e.text()), std::string("'") + text + "' is not a valid date") << text;
  }
  // The quoted text is bounded.
  std::string long_text(300, '9');
  // 300 digits go in and 64 come back in the message.
  EXPECT_EQ(parse_error(long_text.c_str()), "'" + std::string(64, '9') + "' is not a valid date");
}

// Absent parts vanish along with their separators, and seconds appear only when given. A small
// year such as 50 gets "AD" so that it is not taken for a short form of 1950. Hour 0 is shown as
// 12 am.
TEST(DateFormat, DefaultTemplate) {
  struct Case {
    DateParts parts;
    const char* shown;
  } cases[] = {
      {date(1999, 12, 25, 14, 5), "25th Dec 1999 2:05 pm"},
      {date(kNoYear, 0, 0, 14, 5), "2:05 pm"},
      {date(50, 0, 0), "50 AD"},
      {date(-1999, 12, 12), "12th Dec 1999 BC"},
      {date(2000, 1, 1, 0, 0, 9), "1st Jan 2000 12:00:09 am"},
      {date(kNoYear, 7, 0), "Jul"},
      {date(kNoYear, 0, 0), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.parts), c.shown);
}

// '|' separates alternatives, and y fails for years its two digits cannot stand for: 2029 gives
// "29", but 2030 falls through to Y. A group whose part is absent drops its literal text too, so
// "[(d)][(h)]" gives "(04)". With no alternative to fall back on, a failing y ends in one of the
// bracket errors, as 1920 shows.
TEST(DateFormat, TemplatesAndTheirErrors) {
  const char* missing = "error: Syntax error in 'datefmt' string in MessagesT file: Missing ']'";
  const char* too_many = "error: Syntax error in 'datefmt' string in MessagesT file: Too many ']'s";
  struct Case {
    const char* templ;
    DateParts parts;
    std::string shown;
  } cases[] = {
      {"[d/m/y|d/m/Y]", date(1920, 1, 1), "01/01/1920"},
      {"[d/m/y|d/m/Y]", date(1999, 1, 1), "01/01/99"},
      {"[y|Y]", date(2029, 1, 1), "29"},
      {"[y|Y]", date(2030, 1, 1), "2030"},
      {"[<y>|]", date(1800, 1, 1), ""},
      {"\\[d\\]", date(2000, 3, 4), "[04]"},
      {"[(d)][(h)]", date(2000, 3, 4), "(04)"},
      {"[D [M]]", date(kNoYear, 3, 0), "Mar"},
      {"h:n", date(kNoYear, 0, 0, 7, 3), "07:03"},
      {"[D", date(2000, 1, 1), missing},
      {"D]", date(2000, 1, 1), too_many},
      {"y", date(1920, 1, 1), too_many},
      {"[y]", date(1920, 1, 1), missing},
      {"[d|m", date(2000, 1, 1), missing},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.parts, c.templ), c.shown) << c.templ;
}

// The parts run from years down to seconds. A sign holds for the parts after it until another
// appears: "-1 day 2 hours" is -1 and -2, and "+2 hours" is needed for a positive second part.
// Blank text is a valid interval with no parts.
TEST(Intervals, ParseAndFormat) {
  struct Case {
    const char* text;
    IntervalValue value;
    const char* shown;
  } cases[] = {
      {"2 years 3 months", {{2, 3, A, A, A, A}}, "2 years 3 months"},
      {"-1 day 2 hours", {{A, A, -1, -2, A, A}}, "-1 day 2 hours"},
      {"-1 day +2 hours", {{A, A, -1, 2, A, A}}, "-1 day +2 hours"},
      {"1 YEAR 1 Second", {{1, A, A, A, A, 1}}, "1 year 1 second"},
      {"0 minutes", {{A, A, A, A, 0, A}}, "0 minutes"},
      {"  ", {{A, A, A, A, A, A}}, ""},
      {"-2 hours 0 minutes", {{A, A, A, -2, 0, A}}, "-2 hours 0 minutes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IntervalValue v;
    ASSERT_FALSE(interval_parse(c.text, &v));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v.part[i], c.value.part[i]) << i;
    std::string out;
    interval_format(&out, v);
    EXPECT_EQ(out, c.shown);
  }
  // Refused are units out of order, a number without a unit or a unit without a number, unknown
  // words, and a count beyond 32 bits.
  for (const char* bad : {"3 hours 1 day", "5", "5 fortnights", "2 years junk", "days", "-", "3000000000 days"}) {
    IntervalValue v;
    Err e = interval_parse(bad, &v);
    EXPECT_EQ(std::string(e.text()), std::string("'") + bad + "' is not a valid time interval");
  }
}

TEST(Intervals, NormaliseAndCompare) {
  int64_t n[6];
  EXPECT_FALSE(interval_normalise({{A, A, A, A, 90, A}}, n));
  EXPECT_EQ(n[3], 1);
  EXPECT_EQ(n[4], 30);
  // Carries run from seconds up: -30 seconds is -1 day 23:59:30.
  interval_normalise({{A, A, A, A, A, -30}}, n);
  EXPECT_EQ(n[2], -1);
  EXPECT_EQ(n[3], 23);
  EXPECT_EQ(n[4], 59);
  EXPECT_EQ(n[5], 30);
  // 25 months become 2 years 1 month, and 49 hours become 2 days 1 hour, which makes 5 days with
  // the 3 given.
  interval_normalise({{0, 25, 3, 49, 0, 0}}, n);
  EXPECT_EQ(n[0], 2);
  EXPECT_EQ(n[1], 1);
  EXPECT_EQ(n[2], 5);  // days take the carry of hours, but do not carry into months
  EXPECT_EQ(n[3], 1);
  // True reports an interval with no parts at all; the 90 minutes above gave false.
  EXPECT_TRUE(interval_normalise({{A, A, A, A, A, A}}, n));

  EXPECT_EQ(interval_compare({{A, A, A, A, 90, A}}, {{A, A, A, 1, 30, A}}), 0);
  // 25 hours normalise to 1 day 1 hour, so the plain day is the smaller.
  EXPECT_EQ(interval_compare({{A, A, 1, A, A, A}}, {{A, A, A, 25, A, A}}), -1);
  EXPECT_EQ(interval_compare({{A, A, A, A, A, -30}}, {{A, A, A, A, -1, 30}}), 0);
  EXPECT_EQ(interval_compare({{A, 12, A, A, A, A}}, {{1, A, A, A, A, A}}), 0);
  // An interval with no parts sorts after one that has some, and two such intervals are equal.
  EXPECT_EQ(interval_compare({{A, A, A, A, A, A}}, {{1, A, A, A, A, A}}), 1);
  EXPECT_EQ(interval_compare({{A, A, A, A, A, A}}, {{A, A, A, A, A, A}}), 0);
  // Components near the markers do not overflow.
  IntervalValue big{{0x7FFFFFFD, 0x7FFFFFFD, 0, 0x7FFFFFFD, 0x7FFFFFFD, 0x7FFFFFFD}};
  // The months carry into the years and push them past 32 bits, so big must still come out greater
  // than its own year count alone.
  EXPECT_EQ(interval_compare(big, {{0x7FFFFFFD, A, A, A, A, A}}), 1);
}

class Holidays : public ::testing::Test {
 protected:
  // The table is shared by the whole program, so one test's holidays would otherwise shift the
  // next test's working days.
  void TearDown() override { holidays_clear(); }
};

TEST_F(Holidays, LoadsFromTheApplicationDirectory) {
  // The sample mixes a blank line, comments, a CRLF ending and leading spaces, and its dates are
  // out of order: the last line must become entry 0 of the table.
  std::string dir = tmp_dir("holidays_app");
  std::filesystem::create_directories(dir + "/Defaults");
  write_file(dir + "/Defaults/Holidays.txt",
             "# Bank holidays\n"
             "\n"
             "10/1/2005\r\n"
             "   3 Jan 2005\n"
             "\t# indented comment\n"
             "28/12/2004\n");
  app_directory_set(dir);
  Err e = holidays_load();
  // This comes before the ASSERT, which returns on failure and would leave the temporary directory
  // set for later tests.
  app_directory_set("");
  ASSERT_FALSE(e) << e.text();
  ASSERT_EQ(holiday_count(), 3);
  EXPECT_EQ(holiday_table()[0], day_number(2004, 12, 28));
  EXPECT_EQ(holiday_table()[2], day_number(2005, 1, 10));

  // Friday 7 January 2005 plus one working day skips the weekend and the
  // holiday Monday.
  int32_t friday = day_number(2005, 1, 7);
  EXPECT_EQ(workday_add(friday, 1), day_number(2005, 1, 11));
  // The later day goes first; the result is the number of working days from the second argument to
  // the first.
  EXPECT_EQ(workdays_between(day_number(2005, 1, 11), friday), 1);
  // Saturday and Sunday share the index of the Monday after them.
  EXPECT_EQ(workday_index(day_number(2005, 1, 15)), workday_index(day_number(2005, 1, 17)));
  EXPECT_EQ(workday_index(day_number(2005, 1, 16)), workday_index(day_number(2005, 1, 17)));
}

TEST_F(Holidays, WorkdaysWithoutHolidays) {
  holidays_clear();
  int32_t friday = day_number(2005, 1, 7);
  EXPECT_EQ(workday_add(friday, 1), day_number(2005, 1, 10));
  EXPECT_EQ(workday_add(friday, 5), day_number(2005, 1, 14));
  EXPECT_EQ(workday_add(day_number(2005, 1, 10), -1), friday);
  // Day 0 is a Saturday, so the first working day is day 2. Days 0 and 2 share index 0, and the
  // way back gives 2.
  EXPECT_EQ(workday_index(2), 0);  // the first Monday
  EXPECT_EQ(workday_index(0), 0);
  EXPECT_EQ(workday_from_index(0), 2);
  // Index and day agree on every working day for a stretch, either side of day 0.
  for (int32_t d = -400; d < 4000; ++d) {
    // A weekend day has the index of the Monday after it and could not come back as itself. The
    // comparison covers working days from day 2, where the index starts.
    if (weekday_of(d) >= 5 || d < 2) continue;
    EXPECT_EQ(workday_from_index(workday_index(d)), d) << d;
  }
}

// Reading stops at the first bad line and keeps what came before it; comment lines count towards
// the line number. Duplicates are reported with all three dates kept. Each load replaces the last
// one's table, as the count falling from 1 to 0 shows.
TEST_F(Holidays, ErrorsStopReading) {
  struct Case {
    const char* text;
    const char* error;
    int kept;
  } cases[] = {
      {"3/1/2005\n# comment\n25/12/2004\n4/1/2005\n", "Error at line 3 of 'Holidays': 25/12/2004 falls on a Saturday", 1},
      {"Jan 2005\n", "Error at line 1 of 'Holidays': incomplete date", 0},
      {"1/1/0001\n", "Error at line 1 of 'Holidays': holidays cannot be specified before Monday 3rd January 0 AD", 0},
      {"3/1/2005\nnonsense\n", "Error at line 2 of 'Holidays': 'nonsense' is not a valid date", 1},
      {"3/1/2005\n4/1/2005\n3 Jan 2005\n", "Duplicate dates found in 'Holidays' file (should all be unique)", 3},
  };
  for (const Case& c : cases) {
    Err e = holidays_load_text(c.text, static_cast<long>(std::strlen(c.text)));
    EXPECT_STREQ(e.text(), c.error) << c.text;
    EXPECT_EQ(holiday_count(), c.kept) << c.text;
  }
}

TEST_F(Holidays, MissingFileMeansNone) {
  // One holiday is loaded first, so the zero below proves that a missing file empties the table
  // and does not just leave it alone.
  ASSERT_FALSE(holidays_load_text("3/1/2005\n", 9));
  EXPECT_EQ(holiday_count(), 1);
  EXPECT_FALSE(holidays_load_file((tmp_dir("holidays_none") + "/absent.txt").c_str()));
  EXPECT_EQ(holiday_count(), 0);

  // A file that is there but cannot be read counts as no file.
  std::string path = tmp_dir("holidays_unreadable") + "/Holidays.txt";
  write_file(path, "3/1/2005\n");
  FaultFs faults;
  faults.fail_always(FsOp::kRead, EIO);
  // The previous file system is kept and put back before the checks, because faults is a local
  // object and must not stay installed after this test.
  FileSystem* old = fs_install(&faults);
  Err e = holidays_load_file(path.c_str());
  fs_install(old);
  EXPECT_FALSE(e);
  EXPECT_EQ(holiday_count(), 0);
  // The same file now loads, so its content was good and the failed read alone gave the empty
  // table.
  ASSERT_FALSE(holidays_load_file(path.c_str()));
  EXPECT_EQ(holiday_count(), 1);
}

}  // namespace QB_FILE_NS
