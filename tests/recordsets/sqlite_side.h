// The SQLite side of the tests that compare rows with SQLite's: both
// databases opened and closed by a fixture, statements run on SQLite's,
// and values of either side as canonical texts ("~null" for a null, "#"
// and a number, "'" and a text's bytes) so that rows compare as strings.
// Each test keeps its own rules of what counts as equal (collations,
// folding, digits): it passes them in.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fields/value_text.h"
#include "sql/plan_fixture.h"
#include "storage/records/field_values.h"
#include "support/test_dir.h"

namespace sqlite_side {

using Row = std::vector<std::string>;  // one text a value
inline constexpr const char* kNull = "~null";

// A number to `digits` significant digits; negative zero, and anything
// closer to zero than `zero_within`, is zero.
inline std::string number_text(double d, int digits = 9, double zero_within = 0) {
  if (d == 0 || (d > -zero_within && d < zero_within)) d = 0;
  char text[64];
  std::snprintf(text, sizeof text, "#%.*g", digits, d);
  return text;
}

// A value here as its display text (a text's bytes, a date or time as
// shown) with numbers through `number`; "~error" where it cannot be read.
template <typename Number>
std::string formatted_text(FieldType type, const TypedValue& v, Number number) {
  if (value_is_null(type, v)) return kNull;
  if (type == kTypeInteger || type == kTypeBoolean) return number(static_cast<double>(v.word));
  if (type == kTypeReal) return number(v.real);
  uint32_t content = 0;
  FlexAnchor* anchor = nullptr;
  uint32_t offset = 0;
  int32_t length = 0;
  if (value_format(type, v, 1, nullptr, nullptr, &content, &anchor, &offset, &length)) return "~error";
  return length > 0 ? "'" + std::string(anchor->bytes() + offset, static_cast<size_t>(length)) : kNull;
}

// Column i of the statement's current row, numbers through `number`.
template <typename Number>
std::string column_text(sqlite3_stmt* s, int i, Number number) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_NULL: return kNull;
    case SQLITE_INTEGER: return number(static_cast<double>(sqlite3_column_int64(s, i)));
    case SQLITE_FLOAT: return number(sqlite3_column_double(s, i));
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      const int n = sqlite3_column_bytes(s, i);
      return text && n > 0 ? "'" + std::string(text, static_cast<size_t>(n)) : kNull;
    }
  }
}

// Steps a prepared statement to its end, each row's columns through
// `text_of(s, i)` into *rows; the last step's code (SQLITE_DONE when all
// went).
template <typename TextOf>
int step_rows(sqlite3_stmt* s, std::vector<Row>* rows, TextOf text_of) {
  int step;
  while ((step = sqlite3_step(s)) == SQLITE_ROW) {
    Row row;
    for (int i = 0; i < sqlite3_column_count(s); ++i) row.push_back(text_of(s, i));
    rows->push_back(row);
  }
  return step;
}

// The rows of a statement that must prepare (a failure is the test's).
template <typename TextOf>
std::vector<Row> rows_of(sqlite3* db, const std::string& sql, TextOf text_of) {
  std::vector<Row> rows;
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
  if (s) step_rows(s, &rows, text_of);
  sqlite3_finalize(s);
  return rows;
}

// The rows' values at `columns` (empty where a row is short), each
// through `text`: the part of the rows an ordering fixes.
template <typename Text>
std::vector<Row> columns_of(const std::vector<Row>& rows, const std::vector<size_t>& columns, Text text) {
  std::vector<Row> out;
  for (const Row& r : rows) {
    Row p;
    for (size_t c : columns) p.push_back(c < r.size() ? text(r[c]) : "");
    out.push_back(p);
  }
  return out;
}

// A Select of the columns in both dialects, ours and SQLite's (with
// `distinct`, of rows not the same as one before).
inline void select_both(const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
                        const std::string& from_ours, const std::string& from_theirs, std::string* ours_sql,
                        std::string* theirs_sql, bool distinct = false) {
  std::string o, t;
  for (size_t i = 0; i < ours.size(); ++i) {
    o += (i ? ", " : "") + ours[i];
    t += (i ? ", " : "") + theirs[i];
  }
  *ours_sql = std::string("Select ") + (distinct ? "Distinct " : "") + o + " From " + from_ours;
  *theirs_sql = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + t + " FROM " + from_theirs;
}

// Grouping by the keys in both dialects.  Records whose keys are all null
// form no group here, so SQLite's groups go through a HAVING that leaves
// them out (a group filter after it goes on with AND).
inline void group_by(const std::vector<std::string>& keys, std::string* ours_sql, std::string* theirs_sql) {
  std::string list, all_null;
  for (const std::string& k : keys) {
    list += (list.empty() ? "" : ", ") + k;
    all_null += (all_null.empty() ? "" : " AND ") + k + " IS NULL";
  }
  *ours_sql += " Group By " + list;
  *theirs_sql += " GROUP BY " + list + " HAVING NOT (" + all_null + ")";
}

// A fixture with a database of ours in a file of its folder and SQLite's
// in memory, whose tables the test makes (make_tables), both closed at
// the end.
class BothDatabases : public ::testing::Test {
 protected:
  BothDatabases(const char* dir, const char* file) : dir_(dir), file_(file) {}

  void SetUp() override {
    Err e = dbfile_open_ex(&h_, dir_.path(file_).c_str(), kKindDatabase, kTypeUnknown, false, true);
    ASSERT_FALSE(e) << shop::outcome(e);
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    make_tables();
  }
  // The same tables and records in both databases.
  virtual void make_tables() = 0;

  // SQLite compares texts by `collation` (a collation function named so)
  // and matches patterns by `like` (a function of two texts), as ours do.
  void compare_texts_as(const char* collation, int (*compare)(void*, int, const void*, int, const void*),
                        const char* like, void (*match)(sqlite3_context*, int, sqlite3_value**)) {
    ASSERT_EQ(sqlite3_create_collation(db_, collation, SQLITE_UTF8, nullptr, compare), SQLITE_OK);
    ASSERT_EQ(sqlite3_create_function(db_, like, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, match, nullptr,
                                      nullptr),
              SQLITE_OK);
  }

  void TearDown() override {
    sqlite3_close(db_);
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
  }

  // Runs a statement on SQLite's side, which must succeed.
  void exec(const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << sql << ": " << message;
  }

  TestDir dir_;
  const char* file_;
  DatabaseHandle* h_ = nullptr;
  sqlite3* db_ = nullptr;
};

}  // namespace sqlite_side
