/*
 * Keeps a process-wide table of day numbers, sorted so that lookups can use binary search. The
 * file loader reads the file into a temporary block and hands it to the text loader, which clears
 * the old table, checks and appends each date, then sorts. The table block and g_count describe
 * the same data and must change together.
 */
#include "fields/holidays.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "fields/calendar.h"
#include "fields/date_text.h"
#include "host/files/app_directory.h"
#include "host/files/file_ops.h"
#include "host/base/flex.h"

namespace {

// The table: day numbers in an anchored block grown 256 entries at a time.
FlexAnchor g_table;
int g_count = 0;

constexpr int kGrowth = 256;
constexpr int kMaxDateText = 63;

// Capacity is worked out from the block's byte size, so none is stored: with 256 entries in use,
// the next append grows the block to 512.
Err append_day(int32_t day, int* count) {
  long capacity = flex_size(&g_table) / static_cast<long>(sizeof(int32_t));
  if (*count >= capacity) QB_TRY(flex_extend(&g_table, (capacity + kGrowth) * static_cast<long>(sizeof(int32_t))));
  g_table.as<int32_t>()[(*count)++] = day;
  return Err();
}

// Reads a whole file through the file layer.  False when it cannot be read.
bool read_whole_file(const char* path, FlexAnchor* block, long* length) {
  CatInfo info;
  if (windfile_catinfo(path, &info) || info.object_type != kObjectFile) return false;
  if (flex_alloc(static_cast<long>(info.length) + 1, block)) return false;
  if (windfile_load(path, block->bytes(), info.length)) return false;
  *length = static_cast<long>(info.length);
  return true;
}

// One date line: parsed, whole, and on a working day.
Err holiday_day(const std::string& text, int32_t* day_out) {
  DateParts parts;
  QB_TRY(date_parse(text.c_str(), &parts));
  int32_t day = day_number(parts.year, parts.month, parts.day);
  if (day == kNoDayNumber) return err_make(1, "BadHol1");
  if (day < 2) return err_make(1, "BadHol3");
  // Weekdays count from Monday as 0, so 5 and 6 are the weekend.
  int32_t weekday = weekday_of(day);
  if (weekday >= 5) return err_make(1, "BadHol2", text.c_str(), weekday_name(weekday));
  *day_out = day;
  return Err();
}

}  // namespace

Err holidays_load() { return holidays_load_file(app_resource_path("Holidays").c_str()); }

Err holidays_load_file(const char* path) {
  FlexAnchor block;
  long length = 0;
  if (!read_whole_file(path, &block, &length)) {
    // No holidays file (or an unreadable one) means no holidays.
    flex_free(&block).ignore();
    holidays_clear();
    return Err();
  }
  Err e = holidays_load_text(block.bytes(), length);
  return flex_free_pass(&block, e);
}

Err holidays_load_text(const char* text, long length) {
  holidays_clear();
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  long i = 0;
  int line = 1;
  int count = 0;
  Err error;
  while (true) {
    while (i < length && t[i] <= ' ') ++i;
    if (i >= length) break;
    if (t[i] != '#') {
      // A date ends at the first control character, a tab included, or after 63 characters; the
      // rest of the line is skipped unread.
      std::string date;
      while (i < length && t[i] >= 32 && date.size() < kMaxDateText) date += static_cast<char>(t[i++]);
      int32_t day = 0;
      Err e = holiday_day(date, &day);
      if (!e) e = append_day(day, &count);
      if (e) {
        error = err_make(e.number(), "BadHol4", line, e.text());
        break;
      }
    }
    // The rest of the line, then its end.
    while (i < length && (t[i] == '\t' || t[i] >= 32)) ++i;
    // Steps over one line-end character; the second of a two-character line end is skipped as
    // blank at the top of the loop.
    ++i;
    ++line;
  }
  // Set after a bad line too, so the dates read before it are sorted and usable.
  g_count = count;
  int32_t* days = g_table.as<int32_t>();
  if (count > 1) {
    std::sort(days, days + count);
    // Sorting has put equal days side by side. Repeats stay in the table, and holidays_before
    // counts each of them.
    if (std::adjacent_find(days, days + count) != days + count) error = err_make(1, "BadHol5");
  }
  return error;
}

void holidays_clear() {
  flex_free(&g_table).ignore();
  g_count = 0;
}

int holiday_count() { return g_count; }

const int32_t* holiday_table() { return g_count ? g_table.as<int32_t>() : nullptr; }

// The day itself is not counted: with days 10, 20 and 30 in the table, 20 gives 1 and 21 gives 2.
int holidays_before(int32_t day) {
  const int32_t* days = holiday_table();
  if (!days) return 0;
  return static_cast<int>(std::lower_bound(days, days + g_count, day) - days);
}
