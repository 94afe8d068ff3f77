// Stand-in for the fields subsystem's value parsing, value texts and field
// lists, until the real one lands: only what the language's tests need.
#include <cerrno>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fields/date_text.h"
#include "fields/field_desc.h"
#include "fields/value_text.h"

namespace {

// The length check comes first, so the loop's index is valid in both texts.
bool equal_nocase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Only spaces are removed; tabs and other control characters stay.
std::string trimmed(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Control characters count as blank here, so a tab or line end after a number is accepted.
bool rest_is_blank(const char* p) {
  for (; *p; ++p)
    if (static_cast<unsigned char>(*p) >= 33) return false;
  return true;
}

Err parse_integer(const std::string& text, int32_t* out) {
  std::string s = trimmed(text);
  const char* p = s.c_str();
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(p, &end, 10);
  if (end == p || !rest_is_blank(end)) return err_make(0, "BadInt:'%.64s' is not a valid integer", p);
  // Both ends of the 32-bit range are refused as well, leaving -2147483647 to 2147483646. strtoll
  // clamps an overflowing number to its own limits, so this test catches that too.
  if (v >= 0x7FFFFFFF || v <= INT32_MIN) return err_make(0, "BigInt:Value is too large for an integer");
  *out = static_cast<int32_t>(v);
  return {};
}

const char* kUnits[6][2] = {{"year", "years"},   {"month", "months"},   {"day", "days"},
                            {"hour", "hours"},   {"minute", "minutes"}, {"second", "seconds"}};

// Units may come in any order, and a repeated unit keeps its last number. Each number has its own
// sign: "-1 day 2 hours" gives -1 and 2. Text with no parts is an error.
Err parse_interval(const std::string& text, IntervalValue* out) {
  for (int32_t& p : out->part) p = kIntervalAbsent;
  const char* p = text.c_str();
  bool any = false;
  while (*p) {
    while (*p == ' ') ++p;
    // Trailing spaces end the text here instead of being taken for a missing number.
    if (!*p) break;
    char* end = nullptr;
    long n = std::strtol(p, &end, 10);
    if (end == p) return err_make(0, "BadIntv:Invalid time interval");
    p = end;
    while (*p == ' ') ++p;
    const char* word = p;
    while (*p && *p != ' ') ++p;
    std::string unit(word, p);
    bool found = false;
    for (int i = 0; i < 6 && !found; ++i) {
      if (equal_nocase(unit, kUnits[i][0]) || equal_nocase(unit, kUnits[i][1])) {
        out->part[i] = static_cast<int32_t>(n);
        found = true;
      }
    }
    if (!found) return err_make(0, "BadIntv:Invalid time interval");
    any = true;
  }
  if (!any) return err_make(0, "BadIntv:Invalid time interval");
  return {};
}

// Day, month and year separated by "." or "/".
Err parse_date(const std::string& text, DateValue* out) {
  int d = 0, m = 0, y = 0;
  char s1 = 0, s2 = 0, tail = 0;
  // `tail` detects text after the year: "1.2.2000" converts exactly five items, while "1.2.2000x"
  // converts six and is refused. Both separators must be the same character.
  if (std::sscanf(text.c_str(), "%d%c%d%c%d%c", &d, &s1, &m, &s2, &y, &tail) != 5 || s1 != s2 ||
      (s1 != '.' && s1 != '/') || m < 1 || m > 12 || d < 1 || d > 31 || y == 0)
    return err_make(0, "BadDate:Invalid date");
  out->year = y;
  // Hour 31 and minute and second 63 mean "not given"; date_format tests for the same values.
  out->packed = date_pack(m, d, 31, 63, 63);
  return {};
}

}  // namespace

// The largest finite double marks a null real; value_parse stores it for empty text.
double real_null() { return DBL_MAX; }

// Codes 0 to 10 index the table directly, so its order must follow the FieldType values.
const char* field_type_name(FieldType type) {
  static const char* const names[] = {"comment", "text", "boolean", "integer", "real", "graphic",
                                      "file", "date/time", "formula", "time interval", "Variant"};
  if (type >= 0 && type <= 10) return names[type];
  switch (type) {
    case kTypeDatabase: return "Database";
    case kTypeQueryDef: return "QueryDef";
    case kTypeRecordSet: return "RecordSet";
    case kTypeTableDef: return "TableDef";
    case kTypeField: return "Field";
    default: return "unknown";
  }
}

// Text, file and graphic values refer to the anchor's bytes without copying them, so the anchor
// must outlive the value. The other types parse a copy. Empty text gives a null boolean, integer,
// real or date, but is an error for an interval. A formula leaves the value untouched.
Err value_parse(FieldType type, TypedValue* value, int, const DisplayFormat*, uint32_t content_type,
                const FlexAnchor* text, uint32_t offset, int32_t length) {
  std::string s = length > 0 ? std::string(text->bytes() + offset, static_cast<size_t>(length)) : "";
  switch (type) {
    case kTypeText:
    case kTypeFile:
    case kTypeGraphic:
      value->text.anchor = text;
      value->text.offset = offset;
      value->text.length = length;
      // An empty graphic gets kContentDraw whatever content type was passed in.
      value->text.content_type = (type == kTypeGraphic && length == 0) ? kContentDraw : content_type;
      return {};
    case kTypeBoolean:
      if (s.empty()) {
        value->word = kBoolNull;
        return {};
      }
      // The text is not trimmed and must match a whole word in either case, so "YES" is accepted
      // and " yes" is not.
      for (const char* t : {"1", "y", "yes"})
        if (equal_nocase(s, t)) return value->word = 1, Err();
      for (const char* f : {"0", "n", "no"})
        if (equal_nocase(s, f)) return value->word = 0, Err();
      return err_make(0, "BadBool:Invalid boolean");
    case kTypeInteger:
      if (s.empty()) return value->word = kIntNull, Err();
      return parse_integer(s, &value->word);
    case kTypeReal: {
      if (s.empty()) return value->real = real_null(), Err();
      std::string t = trimmed(s);
      char* end = nullptr;
      double d = std::strtod(t.c_str(), &end);
      if (end == t.c_str() || !rest_is_blank(end))
        return err_make(0, "BadReal:'%.64s' is not a valid real number", t.c_str());
      // strtod returns infinity when the number overflows; a typed "inf" ends up here as well.
      if (std::isinf(d)) return err_make(0, "BigReal:Value is too large for a real number");
      value->real = d;
      return {};
    }
    case kTypeDate:
      if (s.empty()) return value->date = {kNoYear, kPackedNone}, Err();
      return parse_date(s, &value->date);
    case kTypeInterval:
      return parse_interval(s, &value->interval);
    case kTypeFormula:
      return {};
    default:
      return err_make(0, "BadType:Unrecognised field type: %.80s", field_type_name(type));
  }
}

// `out` must hold 256 bytes. The date is left out when day and month are 0 and the year is
// kNoYear, the time when the hour is 31; with neither, the text is empty. Day 5, month 3, year
// 2020, hour 9 and minute and second 63 give "5.3.2020 09:00:00".
int date_format(char* out, int year, int month, int day, int hour, int minute, int second) {
  out[0] = '\0';
  size_t n = 0;
  if (day != 0 || month != 0 || year != kNoYear)
    n = static_cast<size_t>(std::snprintf(out, 256, "%d.%d.%d", day, month, year));
  if (hour != 31)
    std::snprintf(out + n, 256 - n, "%s%02d:%02d:%02d", n ? " " : "", hour, minute == 63 ? 0 : minute,
                  second == 63 ? 0 : second);
  return 0;
}

// Each part prints its own sign, as parse_interval expects: "-1 day -2 hours". A part takes at
// most 20 characters, so six of them stay well within the 256 bytes that `out` must hold.
int interval_format(char* out, const IntervalValue& value) {
  out[0] = '\0';
  size_t n = 0;
  for (int i = 0; i < 6; ++i) {
    int32_t v = value.part[i];
    if (v == kIntervalAbsent) continue;
    n += static_cast<size_t>(std::snprintf(out + n, 256 - n, "%s%d %s", n ? " " : "", v,
                                           kUnits[i][(v == 1 || v == -1) ? 0 : 1]));
  }
  return 0;
}

// The new table is its own head. The caller owns it and releases it with fieldlist_free.
Err fieldlist_new(TableDesc** list_out) {
  auto* t = new TableDesc;
  t->head = t;
  *list_out = t;
  return {};
}

// Walking the links themselves means an empty table needs no special case: the first field goes
// straight into `table->fields`. The table owns the field, and fieldlist_free deletes it.
Err fieldlist_append_new(TableDesc* table, FieldDesc** field_out) {
  auto* f = new FieldDesc;
  f->owner = table;
  FieldDesc** link = &table->fields;
  while (*link) link = &(*link)->next;
  *link = f;
  *field_out = f;
  return {};
}

// Each `next` is read before its node is deleted. `pending` comes back unchanged, so a caller can
// release the list and pass on an earlier error in one statement. A null list frees nothing.
Err fieldlist_free(TableDesc* list, Err pending) {
  for (TableDesc* t = list; t;) {
    for (FieldDesc* f = t->fields; f;) {
      FieldDesc* next = f->next;
      flex_free(&f->name).ignore();
      flex_free(&f->expression).ignore();
      delete f;
      f = next;
    }
    TableDesc* next = t->next;
    delete t;
    t = next;
  }
  return pending;
}

// The result points into the field's own name block, so it must not be kept after the field is
// freed.
const char* field_name(const FieldDesc* field) {
  return (field && !field->name.empty()) ? field->name.bytes() : nullptr;
}

Err field_set_name(FieldDesc* field, const char* text) { return flex_set_string(&field->name, text); }

// An unnamed field is followed through its sources to the first named one. If that field has a
// source in a named table, the source's name is shown instead: a field "Total" whose source is
// "Price" in table "Orders" gives "Orders.Price". `field` must not be null, and text longer than
// `size` is cut.
void field_qualified_name(const FieldDesc* field, char* out, int size) {
  const FieldDesc* shown = field;
  const char* table = nullptr;
  while (shown->source && !field_name(shown)) shown = shown->source;
  if (shown->source && shown->source->owner && shown->source->owner->item_name) {
    table = shown->source->owner->item_name;
    shown = shown->source;
  }
  const char* name = field_name(shown) ? field_name(shown) : "(No name)";
  if (table)
    std::snprintf(out, static_cast<size_t>(size), "%s.%s", table, name);
  else
    std::snprintf(out, static_cast<size_t>(size), "%s", name);
}
