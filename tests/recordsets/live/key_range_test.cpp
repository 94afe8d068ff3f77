// Key ranges: a table is read only over the part of its key that its
// conditions bound (equalities on the leading key fields, then a range
// from below, from above, from both sides or by the fixed beginning of a
// Like pattern; descending key fields; a null bound), and a joined table
// is sought the same way by each record of the tables before it.  The
// rows are SQLite's, worked out in memory and stepped alike; and a range
// of a 10,000-record table reads only the records in it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "catalogue/tables/table_list.h"
#include "recordsets/bulk_fill.h"
#include "recordsets/cursors/query_cursor.h"
#include "recordsets/results/result_rows.h"
#include "shop_views.h"
#include "sqlite_side.h"
#include "sql/plan_fixture.h"
#include "sql/planner/view_build.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/remote/request_link.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

using Row = std::vector<std::string>;

struct KeyColumn {
  const char* name;
  FieldType type;
  bool key = false;
  bool descending = false;
};

// A table whose key fields may sort descending.
TableDesc* key_table(DatabaseHandle* h, const char* name, const std::vector<KeyColumn>& columns) {
  int32_t number = -1;
  EXPECT_FALSE(cat_new_table(h->catalogue, name, &number));
  TableDesc* t = cat_find_table(h->catalogue, number);
  table_set_unique_key(t, true);
  for (const KeyColumn& c : columns) {
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(t, &f));
    f->type = f->result_type = c.type;
    f->flags = (c.key ? static_cast<uint32_t>(kFieldKey) : 0u) | (c.descending ? static_cast<uint32_t>(kFieldDescending) : 0u) |
               kFieldStored | kFieldEditable | (1u << kFieldTerritoryShift);
    EXPECT_FALSE(field_set_name(f, c.name));
  }
  EXPECT_FALSE(table_reorder_fields(t));
  EXPECT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
  return t;
}

std::string value_text_of(FieldDesc* f, RecordBuffer* b) {
  TypedValue v;
  Err e = field_get_value_ex(f, b, 0, &v);
  EXPECT_FALSE(e) << shop::outcome(e);
  const FieldType type = field_value_type(f);
  if (e || value_is_null(type, v)) return "~";
  if (type == kTypeInteger) return std::to_string(v.word);
  if (type == kTypeReal) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", v.real);
    return text;
  }
  return std::string(v.text.bytes(), static_cast<size_t>(v.text.length));
}

// Counts the records a reading looks at: every one passes the progress poll.
int g_key_range_polls = 0;
Err key_range_count_poll(int) {
  ++g_key_range_polls;
  return Err();
}

class KeyRanges : public sqlite_side::BothDatabases {
 protected:
  KeyRanges() : BothDatabases("key_ranges", "ranges.qb1") {}

  void make_tables() override {
    // Pairs: a composite key, the text part descending.
    TableDesc* pairs = key_table(h_, "Pairs", {{"A", kTypeInteger, true}, {"B", kTypeText, true, true},
                                               {"Num", kTypeInteger}, {"Pt", kTypeInteger}});
    // Marks: one Integer key sorted descending, and a Real.
    TableDesc* marks = key_table(h_, "Marks", {{"M", kTypeInteger, true, true}, {"V", kTypeReal}, {"W", kTypeText}});
    // Links: refers to Pairs by both its key fields.
    TableDesc* links = key_table(h_, "Links", {{"Id", kTypeInteger, true}, {"RA", kTypeInteger}, {"RB", kTypeText},
                                               {"Lo", kTypeInteger}});
    ASSERT_TRUE(pairs && marks && links);
    exec("CREATE TABLE Pairs (A INTEGER, B TEXT COLLATE NOCASE, Num INTEGER, Pt INTEGER, PRIMARY KEY (A, B))");
    exec("CREATE TABLE Marks (M INTEGER PRIMARY KEY, V REAL, W TEXT COLLATE NOCASE)");
    exec("CREATE TABLE Links (Id INTEGER PRIMARY KEY, RA INTEGER, RB TEXT COLLATE NOCASE, Lo INTEGER)");
    std::mt19937 random(1812);
    const char* const words[] = {"ab", "abc", "abd", "b", "ba", "bab", "c", "ca", "d", "zz"};
    for (int a = 0; a < 8; ++a)
      for (const char* w : words) {
        if (random() % 4 == 0) continue;
        const std::string n = random() % 8 == 0 ? "" : std::to_string(random() % 20);
        const std::string p = std::to_string(random() % 5);
        add(pairs, "Pairs", {std::to_string(a), w, n, p});
      }
    for (int m = -5; m < 30; m += 1 + static_cast<int>(random() % 3))
      add(marks, "Marks",
          {std::to_string(m), std::to_string(static_cast<int>(random() % 40) - 10) + ".5", words[random() % 10]});
    for (int id = 1; id <= 40; ++id) {
      const std::string ra = random() % 10 == 0 ? "" : std::to_string(random() % 9);
      const std::string rb = random() % 10 == 0 ? "" : words[random() % 10];
      add(links, "Links", {std::to_string(id), ra, rb, std::to_string(random() % 20)});
    }
    ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
  }

  void TearDown() override {
    storage_set_request_link_hooks(RequestLinkHooks());
    BothDatabases::TearDown();
  }

  // A record here and in SQLite (an empty text: null).
  void add(TableDesc* t, const char* name, const std::vector<std::string>& values) {
    std::vector<const char*> texts;
    std::string sql = std::string("INSERT INTO ") + name + " VALUES (";
    for (size_t i = 0; i < values.size(); ++i) {
      texts.push_back(values[i].empty() ? nullptr : values[i].c_str());
      const bool text = !values[i].empty() && (values[i][0] < '0' || values[i][0] > '9') && values[i][0] != '-';
      sql += (i ? ", " : "") + (values[i].empty() ? std::string("NULL") : text ? "'" + values[i] + "'" : values[i]);
    }
    ASSERT_FALSE(shop::add_record(t, texts));
    exec(sql + ")");
  }

  // SQLite's rows in the texts of value_text_of.
  std::vector<Row> theirs(const std::string& sql) {
    return sqlite_side::rows_of(db_, sql, [](sqlite3_stmt* s, int i) -> std::string {
      switch (sqlite3_column_type(s, i)) {
        case SQLITE_NULL: return "~";
        case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(s, i));
        case SQLITE_FLOAT: {
          char text[40];
          std::snprintf(text, sizeof text, "%.6g", sqlite3_column_double(s, i));
          return text;
        }
        default: return reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      }
    });
  }

  // The rows here, worked out in memory (reader false) or stepped for a
  // reader, with the parameters' values (texts; "" a null); or the failure.
  std::string ours(const std::string& sql, std::vector<Row>* rows, bool reader,
                   const std::vector<std::string>& values = {}) {
    return shop_views::each_row_through(
        h_->catalogue, sql,
        [&](CompiledView* view, RecordCursor** c) {
          RecordBuffer* parameters = nullptr;
          Err e;
          if (view->root->parameters) e = shop_views::parameter_values(view->root->parameters, values, &parameters);
          if (!e && reader) e = recordset_open_reader(view->view, parameters, nullptr, c);
          if (!e && !reader) e = recordset_open_cursor(view->view, parameters, kLockNone, c);
          if (parameters) e = recbuf_free(&parameters, e);
          return e;
        },
        [&](RecordCursor* c) {
          rows->push_back(shop_views::record_texts(c, value_text_of));
          return Err();
        });
  }


  // Both ways here equal SQLite's rows (as multisets, or in order with
  // `ordered`); returns how many there were.
  size_t expect_same(const std::string& sql, const std::string& theirs_sql, bool ordered,
                     const std::vector<std::string>& values = {}) {
    std::vector<Row> memory, read;
    EXPECT_EQ(ours(sql, &memory, false, values), "") << sql;
    EXPECT_EQ(ours(sql, &read, true, values), "") << sql;
    std::vector<Row> expected = theirs(theirs_sql);
    if (!ordered) {
      std::sort(memory.begin(), memory.end());
      std::sort(read.begin(), read.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(memory, expected) << sql;
    EXPECT_EQ(read, expected) << sql;
    return expected.size();
  }
};

// Every kind of bound on a composite key whose second field sorts
// descending, on a descending Integer key, and joined tables sought by
// both key fields of the outer record: the rows are SQLite's.
TEST_F(KeyRanges, EveryBoundGivesSQLitesRows) {
  struct Case {
    const char* ours;
    const char* theirs;
  };
  const Case cases[] = {
      // Equality on the first field, then every kind of range on the
      // descending second one.
      {"Select A, B, Num From Pairs Where A = 3", "SELECT A, B, Num FROM Pairs WHERE A = 3"},
      {"Select A, B From Pairs Where A = 3 And B = 'ba'", "SELECT A, B FROM Pairs WHERE A = 3 AND B = 'ba'"},
      {"Select A, B From Pairs Where A = 2 And B > 'b'", "SELECT A, B FROM Pairs WHERE A = 2 AND B > 'b'"},
      {"Select A, B From Pairs Where A = 2 And B >= 'b'", "SELECT A, B FROM Pairs WHERE A = 2 AND B >= 'b'"},
      {"Select A, B From Pairs Where A = 2 And B < 'ca'", "SELECT A, B FROM Pairs WHERE A = 2 AND B < 'ca'"},
      {"Select A, B From Pairs Where A = 5 And B <= 'c' And B > 'ab'",
       "SELECT A, B FROM Pairs WHERE A = 5 AND B <= 'c' AND B > 'ab'"},
      {"Select A, B From Pairs Where A = 1 And B Like 'ab*'", "SELECT A, B FROM Pairs WHERE A = 1 AND B LIKE 'ab%'"},
      {"Select A, B From Pairs Where A = 1 And B Like 'B*'", "SELECT A, B FROM Pairs WHERE A = 1 AND B LIKE 'b%'"},
      {"Select A, B From Pairs Where B Like 'ba*'", "SELECT A, B FROM Pairs WHERE B LIKE 'ba%'"},
      {"Select A, B From Pairs Where A = 4 And B Like 'z?'", "SELECT A, B FROM Pairs WHERE A = 4 AND B LIKE 'z_'"},
      {"Select A, B From Pairs Where 'c' > B And 6 = A", "SELECT A, B FROM Pairs WHERE 'c' > B AND 6 = A"},
      // Ranges on the first field.
      {"Select A, B From Pairs Where A >= 2 And A < 5", "SELECT A, B FROM Pairs WHERE A >= 2 AND A < 5"},
      {"Select A, B From Pairs Where A <= 1", "SELECT A, B FROM Pairs WHERE A <= 1"},
      {"Select A, B From Pairs Where A > 6 And Num > 3", "SELECT A, B FROM Pairs WHERE A > 6 AND Num > 3"},
      {"Select A, B From Pairs Where A > 9", "SELECT A, B FROM Pairs WHERE A > 9"},
      // A descending Integer key.
      {"Select M, V From Marks Where M > 10", "SELECT M, V FROM Marks WHERE M > 10"},
      {"Select M, V From Marks Where M <= 4", "SELECT M, V FROM Marks WHERE M <= 4"},
      {"Select M From Marks Where M >= 0 And M < 12", "SELECT M FROM Marks WHERE M >= 0 AND M < 12"},
      {"Select M From Marks Where M = 7 Or M = 8", "SELECT M FROM Marks WHERE M = 7 OR M = 8"},
      {"Select M, W From Marks Where M > 3 Order By M Desc", "SELECT M, W FROM Marks WHERE M > 3 ORDER BY M DESC"},
      // Joined tables sought by the outer record: both key fields, then a
      // range by an outer field.
      {"Select Links.Id, Pairs.Num From Links Inner Join Pairs On Links.RA = Pairs.A And Links.RB = Pairs.B",
       "SELECT Links.Id, Pairs.Num FROM Links INNER JOIN Pairs ON Links.RA = Pairs.A AND Links.RB = Pairs.B"},
      {"Select Links.Id, Pairs.B From Links Left Join Pairs On Links.RA = Pairs.A And Pairs.B > Links.RB",
       "SELECT Links.Id, Pairs.B FROM Links LEFT JOIN Pairs ON Links.RA = Pairs.A AND Pairs.B > Links.RB"},
      {"Select Links.Id, Pairs.B From Links Inner Join Pairs On Links.RA = Pairs.A And Pairs.B Like 'b*'",
       "SELECT Links.Id, Pairs.B FROM Links INNER JOIN Pairs ON Links.RA = Pairs.A AND Pairs.B LIKE 'b%'"},
      {"Select Links.Id, Marks.M From Links Inner Join Marks On Marks.M < Links.Lo Where Links.Id < 6",
       "SELECT Links.Id, Marks.M FROM Links INNER JOIN Marks ON Marks.M < Links.Lo WHERE Links.Id < 6"},
      {"Select Links.Id, Marks.M From Links Left Join Marks On Marks.M >= Links.Lo And Marks.M <= 12",
       "SELECT Links.Id, Marks.M FROM Links LEFT JOIN Marks ON Marks.M >= Links.Lo AND Marks.M <= 12"},
      {"Select Links.Id, Pairs.A, Pairs.B From Links Inner Join Pairs On Pairs.A = Links.RA Where Pairs.B <= 'b'",
       "SELECT Links.Id, Pairs.A, Pairs.B FROM Links INNER JOIN Pairs ON Pairs.A = Links.RA WHERE Pairs.B <= 'b'"},
      // The first table of a join ranged by its own conditions, and a
      // table read once ranged by its own.
      {"Select Pairs.A, Links.Id From Pairs Inner Join Links On Pairs.A = Links.RA Where Pairs.A = 2 And Pairs.B < 'c'",
       "SELECT Pairs.A, Links.Id FROM Pairs INNER JOIN Links ON Pairs.A = Links.RA WHERE Pairs.A = 2 AND Pairs.B < 'c'"},
      {"Select Links.Id, Pairs.B From Links Right Join Pairs On Links.RB = Pairs.B Where Pairs.A = 3",
       "SELECT Links.Id, Pairs.B FROM Links RIGHT JOIN Pairs ON Links.RB = Pairs.B WHERE Pairs.A = 3"},
  };
  size_t some = 0;
  for (const Case& c : cases) some += expect_same(c.ours, c.theirs, false) > 0;
  EXPECT_GE(some, std::size(cases) - 2);
}

// Bounds from parameters: a value ranges the key; a null one leaves no
// rows (no comparison with a null holds), in memory and stepped alike.
TEST_F(KeyRanges, ParametersBoundTheKeyAndANullOneReadsNothing) {
  const char* const sql = "Parameters Lo Integer, Word Text Select A, B, Num From Pairs Where A = Lo And B < Word";
  EXPECT_GT(expect_same(sql, "SELECT A, B, Num FROM Pairs WHERE A = 4 AND B < 'c'", false, {"4", "c"}), 0u);
  EXPECT_EQ(expect_same(sql, "SELECT A, B, Num FROM Pairs WHERE 0", false, {"", "c"}), 0u);
  EXPECT_EQ(expect_same(sql, "SELECT A, B, Num FROM Pairs WHERE 0", false, {"4", ""}), 0u);
  const char* const join = "Parameters Lo Integer Select Links.Id, Pairs.B From Links Inner Join Pairs "
                           "On Links.RA = Pairs.A Where Pairs.A >= Lo";
  EXPECT_GT(expect_same(join, "SELECT Links.Id, Pairs.B FROM Links INNER JOIN Pairs ON Links.RA = Pairs.A "
                              "WHERE Pairs.A >= 5",
                        false, {"5"}),
            0u);
  EXPECT_EQ(expect_same(join, "SELECT 1 WHERE 0", false, {""}), 0u);
}

// Ranges of one ascending Integer key, bounded from either side or both,
// each bound with or without its own value, and with other conditions:
// read forward, backward, and in memory, the rows are SQLite's.
TEST_F(KeyRanges, RangesOfAnAscendingKeyReadTheSameForwardAndBackward) {
  TableDesc* ups = key_table(h_, "Ups", {{"K", kTypeInteger, true}, {"V", kTypeInteger}});
  ASSERT_NE(ups, nullptr);
  exec("CREATE TABLE Ups (K INT PRIMARY KEY, V INTEGER)");
  for (int k = -3; k <= 12; ++k) add(ups, "Ups", {std::to_string(k), std::to_string((k * 7) % 5)});
  ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
  const char* const conditions[] = {
      "K >= 3 And K <= 7", "K >= 3 And K < 7", "K > 3 And K < 7", "K > 3 And K <= 7", "K >= 3", "K > 3",
      "K <= 4", "K < 4", "K = 5", "K = 5 And V > 9", "K >= -1 And K < 9 And V < 3", "7 > K And K >= 2",
      "K >= 9 And K < 3", "K < 2147483647", "K >= 12 And K <= 12"};
  for (const char* condition : conditions) {
    const std::string sql = std::string("Select K, V From Ups Where ") + condition;
    std::string lite = std::string("SELECT K, V FROM Ups WHERE ") + condition;
    for (size_t at = lite.find(" And "); at != std::string::npos; at = lite.find(" And ")) lite.replace(at, 5, " AND ");
    expect_same(sql, lite, false);
    // Backward: a reader from the last row to the first.
    CatalogueItem* item = nullptr;
    ASSERT_FALSE(cat_create_temp_item(h_->catalogue, nullptr, &item));
    ASSERT_FALSE(cat_query_set_sql(item, kModeUser, sql));
    CompiledView* view = nullptr;
    ASSERT_FALSE(cat_query_open(item, &view));
    RecordCursor* c = nullptr;
    ASSERT_FALSE(recordset_open_reader(view->view, nullptr, nullptr, &c));
    std::vector<Row> backward;
    for (int32_t request = kMoveLast;; request = kMovePrevious) {
      int32_t position = request;
      Err e = cursor_locate(c, &position, nullptr, nullptr);
      EXPECT_FALSE(e) << shop::outcome(e);
      if (e || position < 0) break;
      Row row;
      for (TableDesc* node = cursor_table(c); node; node = node->next)
        for (FieldDesc* f = node->fields; f; f = f->next) row.push_back(value_text_of(f, cursor_record_buffer(c)));
      backward.push_back(row);
    }
    ASSERT_FALSE(cursor_close(c, Err()));
    ASSERT_FALSE(cat_query_release(item, Err()));
    std::vector<Row> expected = theirs(lite);
    std::sort(backward.begin(), backward.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(backward, expected) << sql;
  }
}

// A number compared with a field is read straight from its literal when
// it is one (short and full-width Integers, negative ones, Reals) and
// worked out when it is a calculation: a key bound by it, or a field
// filtered by it, gives SQLite's rows either way.
TEST_F(KeyRanges, NumberLiteralsOfEveryFormBoundAndFilterAlike) {
  const char* const conditions[] = {
      "M = -5",          "M > -3 And M < 4", "M < 100000000",  "M > -100000000 And M <= 6", "M >= 2 + 3",
      "M = 2147483646",  "V > 3.5",          "V <= -2.5",      "3.5 < V And M > 0",          "M < 20 And V = 0.5",
      "V >= 10 - 20.5", "-4 >= M",         "M <> 7 And V < 1.5"};
  size_t some = 0;
  for (const char* condition : conditions) {
    std::string lite = std::string("SELECT M, V FROM Marks WHERE ") + condition;
    for (size_t at = lite.find(" And "); at != std::string::npos; at = lite.find(" And ")) lite.replace(at, 5, " AND ");
    some += expect_same(std::string("Select M, V From Marks Where ") + condition, lite, false) > 0;
  }
  EXPECT_GE(some, std::size(conditions) - 3);
}

// Generated conditions on the key fields (equalities, ranges from both
// sides, prefixes, in either order and with the field on either side of
// the comparison) give SQLite's rows.
TEST_F(KeyRanges, GeneratedKeyConditionsGiveSQLitesRows) {
  std::mt19937 random(2026);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  const char* const words[] = {"a", "ab", "abd", "b", "bab", "c", "d", "zz"};
  const char* const ops[] = {"=", "<", "<=", ">", ">="};
  size_t nonempty = 0;
  const int rounds = 150;
  for (int n = 0; n < rounds; ++n) {
    std::vector<std::string> ours, theirs;
    auto add = [&](const std::string& o, const std::string& t) {
      ours.push_back(o);
      theirs.push_back(t);
    };
    const int shape = pick(4);
    if (shape == 0 || pick(2) == 0) {
      const std::string a = std::to_string(pick(9));
      add("A = " + a, "A = " + a);
    } else {
      const std::string op = ops[1 + pick(4)], a = std::to_string(pick(9));
      add("A " + op + " " + a, "A " + op + " " + a);
    }
    const int b_bounds = pick(3);
    for (int k = 0; k < b_bounds; ++k) {
      const std::string w = words[pick(8)];
      if (pick(4) == 0) {
        add("B Like '" + w + "*'", "B LIKE '" + w + "%'");
      } else {
        const std::string op = ops[pick(5)];
        if (pick(2) == 0)
          add("B " + op + " '" + w + "'", "B " + op + " '" + w + "'");
        else
          add("'" + w + "' " + op + " B", "'" + w + "' " + op + " B");
      }
    }
    if (pick(3) == 0) {
      const std::string v = std::to_string(pick(20));
      add("Num < " + v, "Num < " + v);
    }
    std::shuffle(ours.begin(), ours.end(), random);
    std::string o, t;
    for (size_t i = 0; i < ours.size(); ++i) {
      o += (i ? " And " : "") + ours[i];
    }
    // SQLite's conditions in any order: a conjunction.
    for (size_t i = 0; i < theirs.size(); ++i) t += (i ? " AND " : "") + theirs[i];
    // The same conditions in SQLite's order need not match ours: a
    // conjunction is one whatever the order.
    const std::string from = pick(3) == 0 ? "Links Inner Join Pairs On Links.RA = Pairs.A" : "Pairs";
    const std::string list = from == "Pairs" ? "A, B, Num" : "Links.Id, A, B, Num";
    nonempty += expect_same("Select " + list + " From " + from + " Where " + o,
                            "SELECT " + list + " FROM " + (from == "Pairs" ? from : "Links INNER JOIN Pairs ON Links.RA = Pairs.A") +
                                " WHERE " + t,
                            false) > 0;
    if (HasFailure()) break;
  }
  EXPECT_GT(nonempty, static_cast<size_t>(rounds / 4));
}

// A range of a 10,000-record table reads the records in it (and the one
// after it), not the table: counted by the progress poll each record read
// passes (the bound itself and the record past the end may be read
// too), worked out in memory and stepped alike.
TEST_F(KeyRanges, ARangeOfTenThousandRecordsReadsOnlyTheRange) {
  TableDesc* big = key_table(h_, "Big", {{"Grp", kTypeInteger, true}, {"Name", kTypeText, true}, {"Size", kTypeInteger}});
  ASSERT_NE(big, nullptr);
  ASSERT_FALSE(bulk_fill::fill(big, 10000, [](int k, std::vector<std::string>* texts) {
    char name[16];
    std::snprintf(name, sizeof name, "n%06d", k);
    *texts = {std::to_string(k / 100), name, std::to_string(k % 7)};
  }));
  // The same numbers under a key that sorts descending.
  TableDesc* down = key_table(h_, "Down", {{"M", kTypeInteger, true, true}, {"Name", kTypeText}});
  ASSERT_NE(down, nullptr);
  ASSERT_FALSE(bulk_fill::fill(down, 10000, [](int k, std::vector<std::string>* texts) {
    *texts = {std::to_string(k), "d" + std::to_string(k)};
  }));
  ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
  struct Case {
    const char* sql;
    int rows;
  };
  const Case cases[] = {
      {"Select * From Big Where Grp = 42", 100},
      {"Select * From Big Where Grp = 42 And Name Like 'n00420*'", 10},
      {"Select * From Big Where Grp >= 10 And Grp < 12", 200},
      {"Select * From Big Where Grp = 7 And Name >= 'n000750' And Name < 'n000760'", 10},
      {"Select Name From Big Where Grp > 97", 200},
      {"Select Name From Big Where Grp = 3 And Size = 2", 14},
      {"Select * From Down Where M >= 5000 And M < 5100", 100},
      {"Select * From Down Where M > 9950", 49},
      {"Select * From Down Where M <= 30", 31},
  };
  RequestLinkHooks hooks;
  hooks.escape_poll = key_range_count_poll;
  for (const Case& c : cases)
    for (bool reader : {false, true}) {
      storage_set_request_link_hooks(hooks);
      g_key_range_polls = 0;
      std::vector<Row> rows;
      ASSERT_EQ(ours(c.sql, &rows, reader), "") << c.sql;
      storage_set_request_link_hooks(RequestLinkHooks());
      EXPECT_EQ(static_cast<int>(rows.size()), c.rows) << c.sql;
      // The records of the range; the Size condition reads the whole group.
      const int in_range = std::string(c.sql).find("Size") != std::string::npos ? 100 : c.rows;
      EXPECT_LE(g_key_range_polls, in_range + 3) << c.sql << (reader ? " stepped" : " in memory");
    }
}

}  // namespace
