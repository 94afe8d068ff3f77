// A checksum of the values a query gave, the same for both engines when
// they gave the same rows in any order: numbers summed in hundredths (an
// integral value as itself), texts by their bytes, dates as the number
// YYYYMMDD that the peer keeps; nulls count nothing.  Benchmarks compare it
// and stop when the two sides differ, so that a ratio is never of two
// different answers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "storage/records/field_values.h"
#include "storage/cursors/record_cursor.h"

struct ValueChecksum {
  int64_t numbers = 0;
  uint64_t texts = 0;

  void add_number(double v) { numbers += static_cast<int64_t>(std::llround(v * 100.0)); }
  void add_integer(int64_t v) { numbers += v * 100; }
  // An empty text counts nothing: ours keeps no empty text apart from null.
  void add_text(const char* bytes, size_t length) {
    if (length == 0) return;
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (size_t i = 0; i < length; ++i) h = (h ^ static_cast<uint8_t>(bytes[i])) * 1099511628211ull;
    texts += h;
  }
  uint64_t value() const { return static_cast<uint64_t>(numbers) * 0x9E3779B97F4A7C15ull ^ texts; }
};

// A value of ours as the peer would give it.
inline void checksum_add_value(ValueChecksum* sum, FieldDesc* f, const TypedValue& v) {
  const FieldType type = field_value_type(f);
  if (value_is_null(type, v)) return;
  if (type == kTypeReal)
    sum->add_number(v.real);
  else if (type == kTypeText)
    sum->add_text(v.text.bytes(), static_cast<size_t>(v.text.length));
  else if (type == kTypeDate)
    sum->add_integer(int64_t{v.date.year} * 10000 + date_month(v.date.packed) * 100 + date_day(v.date.packed));
  else
    sum->add_integer(v.word);
}

// The values of the sqlite3 shell's list output with the separators
// below (no quoting), every one taken as text.
inline constexpr const char* kShellValueSeparator = "\x1f";
inline constexpr const char* kShellRowSeparator = "\x1e";
inline uint64_t checksum_of_shell_texts(const std::string& out) {
  ValueChecksum sum;
  size_t start = 0;
  for (size_t i = 0; i <= out.size(); ++i) {
    if (i == out.size() || out[i] == '\x1f' || out[i] == '\x1e') {
      sum.add_text(out.data() + start, i - start);
      start = i + 1;
    }
  }
  return sum.value();
}

// Calls `each(field, value)` for every stored value of a table, record by
// record in key order (a surrogate key left out).
template <class Each>
Err for_each_stored_value(TableDesc* t, Each each) {
  RecordCursor* c = nullptr;
  Err e = cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c);
  int32_t position = kMoveFirst, count = 0, record = 0;
  while (!e && !(e = cursor_locate(c, &position, &count, &record)) && position != kPositionNone) {
    for (FieldDesc* f = t->fields; f; f = f->next) {
      if (f->flags & kFieldSurrogate) continue;
      TypedValue v;
      if ((e = field_get_value(f, cursor_record_buffer(c), &v))) break;
      each(f, v);
    }
    position = kMoveNext;
  }
  return c ? cursor_close(c, e) : e;
}

// Every stored value of a table (a surrogate key left out) into `sum`.
inline Err checksum_table(TableDesc* t, ValueChecksum* sum) {
  return for_each_stored_value(t, [sum](FieldDesc* f, const TypedValue& v) { checksum_add_value(sum, f, v); });
}
