// Helpers of the import and export tests: files written as bytes, the
// choice "headings" set for one test, files opened through their driver,
// and their records listed through a cursor.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "fields/value_text.h"
#include "host/services/profile.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "support/test_dir.h"

namespace transfertest {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The profile of one test: a file of its own in the test's folder, with
// the choice "headings" as given.
class ProfileScope {
 public:
  ProfileScope(const TestDir& dir, bool headings) {
    const std::string path = dir.path("profile.ini");
    write_file(path, std::string("[Choices]\nheadings=") + (headings ? "on" : "off") + "\n");
    profile_set_path(path);
  }
  ~ProfileScope() { profile_set_path(""); }
};

// Opens a file as the given type, read-only, through its driver.
inline Err open_as(const std::string& path, int32_t type, DatabaseHandle** h) {
  return dbfile_open_ex(h, path.c_str(), kKindAny, type, true, true);
}

inline TableDesc* first_table(DatabaseHandle* h) { return cat_next_real_table(h->catalogue, nullptr); }

// The fields that hold the file's values: every field but the surrogate
// "ID" that each table of a catalogue gets.
inline std::vector<std::string> field_names(const TableDesc* t) {
  std::vector<std::string> names;
  for (const FieldDesc* f = field_first(t); f; f = f->next)
    if (!(f->flags & kFieldSurrogate)) names.emplace_back(field_name(f) ? field_name(f) : "");
  return names;
}

// The display text of a field of the record.
inline std::string value_text(FieldDesc* f, RecordBuffer* b) {
  TypedValue v;
  if (Err e = field_get_value(f, b, &v)) return std::string("!") + e.text();
  const FieldType type = field_value_type(f);
  if (value_is_null(type, v)) return "";
  uint32_t content = 0, offset = 0;
  FlexAnchor* anchor = nullptr;
  int32_t length = 0;
  if (value_format(type, v, field_territory(f), field_format_record_if_set(f), nullptr, &content, &anchor, &offset,
                   &length))
    return "?";
  return length > 0 ? std::string(anchor->bytes() + offset, static_cast<size_t>(length)) : std::string();
}

inline Row record_row(RecordCursor* c) {
  Row row;
  for (FieldDesc* f = field_first(c->table); f; f = f->next)
    if (!(f->flags & kFieldSurrogate)) row.push_back(value_text(f, cursor_record_buffer(c)));
  return row;
}

// Every record from the first, through one cursor; an error ends the list
// with a row holding "!" and its text.
inline Rows list_records(TableDesc* t) {
  Rows rows;
  RecordCursor* c = nullptr;
  Err e = cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c);
  if (e) return {{std::string("!") + e.text()}};
  int32_t position = kMoveFirst, count = 0, record = 0;
  for (;;) {
    if ((e = cursor_locate(c, &position, &count, &record))) {
      rows.push_back({std::string("!") + e.text()});
      break;
    }
    if (position == kPositionNone) break;
    rows.push_back(record_row(c));
    position = kMoveNext;
  }
  e = cursor_close(c, Err());
  EXPECT_FALSE(e) << e.text();
  return rows;
}

// The records of a file opened as the type; an open that fails gives one
// row "!" and its text.
inline Rows read_as(const std::string& path, int32_t type, std::vector<std::string>* names = nullptr) {
  DatabaseHandle* h = nullptr;
  if (Err e = open_as(path, type, &h)) return {{std::string("!") + e.text()}};
  TableDesc* t = first_table(h);
  Rows rows = t ? list_records(t) : Rows{};
  if (names && t) *names = field_names(t);
  Err e = dbfile_close(h, Err());
  EXPECT_FALSE(e) << e.text();
  return rows;
}

}  // namespace transfertest
