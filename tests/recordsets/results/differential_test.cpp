// Record sets against SQLite: random data in three tables, the same rows in
// an SQLite database in memory, and hundreds of generated queries (inner,
// left, right and full joins, conditions, DISTINCT, GROUP BY with the five
// aggregates, HAVING, ORDER BY), each giving the same rows in both.
//
// Where the two differ by design, SQLite's query is written to match:
// texts compare without case (COLLATE NOCASE), a Sum of nulls only is 0,
// records whose group keys are all null form no group, and nulls sort
// last ascending (an aggregate without GROUP BY over no records gives its
// one row in both).  Rows compare as
// multisets; with ORDER BY the ordered columns must also come in the same
// sequence.  Reals compare to 1e-9 relative.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "catalogue/tables/table_list.h"
#include "recordsets/cursors/query_cursor.h"
#include "recordsets/results/query_runs.h"
#include "shop_views.h"
#include "sqlite_side.h"
#include "fields/value_text.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "sql/planner/view_build.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

using sqlite_side::kNull;
using sqlite_side::Row;

// A number to nine significant digits, so that reals equal to 1e-9
// relative give the same text; a text keeps its bytes.
std::string canonical_number(double d) { return sqlite_side::number_text(d); }

// The canonical text of a value: a number's, or a text's bytes.
std::string value_text(FieldType type, const TypedValue& v) {
  const std::string text = sqlite_side::formatted_text(type, v, canonical_number);
  EXPECT_NE(text, "~error");
  return text;
}

std::string our_value(FieldDesc* f, RecordBuffer* b) {
  TypedValue v;
  Err e = field_get_value_ex(f, b, 0, &v);
  EXPECT_FALSE(e) << shop::outcome(e);
  return e ? kNull : value_text(field_value_type(f), v);
}

std::string sqlite_value(sqlite3_stmt* s, int i) { return sqlite_side::column_text(s, i, canonical_number); }

// A generated query in both dialects, with the result columns an ORDER BY
// fixes (empty when the rows come in any order).
struct Query {
  std::string ours, theirs;
  std::vector<size_t> ordered;
  std::vector<std::string> values;  // of the parameters, in the order declared (none without)
};

struct Table {
  const char* name;
  const char* integer;  // an Integer column besides the key
  const char* real;
  const char* text;
};
const Table kTables[] = {{"Ta", "X", "R", "T"}, {"Tb", "Y", "S", "U"}, {"Tc", "Z", "Q", "V"}};
const char* const kWords[] = {"ab", "cd", "ef", "gh", "ij"};

class Generator {
 public:
  // With `nested`, every query reads the three tables, the second join of
  // any kind, or the second and third tables joined first and their rows
  // paired with every row of the first.
  // With `parameters`, every query declares the parameters Low and High
  // (Integers), Half (a Real) and Word (a Text), whose values it is given
  // (Query::values) and its conditions compare with in place of literals;
  // SQLite's text has the values written in.
  explicit Generator(uint32_t seed, bool nested = false, bool parameters = false)
      : random_(seed), nested_(nested), parameters_(parameters) {}
  // Conditions that bound a table's key (recordsets/live/key_bounds.h) now and
  // then.
  Generator& with_key_ranges() {
    key_ranges_ = true;
    return *this;
  }

  Query next() {
    Query q;
    from_ = pick_from();
    if (parameters_) {
      values_ = {std::to_string(pick(10)), std::to_string(pick(10)), std::to_string(pick(10)) + ".5", kWords[pick(5)]};
      q.values = values_;
    }
    const int shape = pick(10);
    if (shape < 3) grouped(&q, true);
    else if (shape < 4) grouped(&q, false);
    else plain(&q, shape < 6);
    if (parameters_) q.ours = "Parameters Low Integer, High Integer, Half Real, Word Text " + q.ours;
    return q;
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

  struct From {
    std::string ours, theirs;
    std::vector<const Table*> tables;
    std::string only_first;  // a condition the Where clause always holds
  };

  From pick_from() {
    From f;
    static const char* const kinds[][2] = {
        {"Inner Join", "INNER JOIN"}, {"Left Join", "LEFT JOIN"}, {"Right Join", "RIGHT JOIN"}, {"Outer Join", "FULL JOIN"}};
    const int n = nested_ ? 3 : pick(10) < 3 ? 1 : (pick(4) == 0 ? 3 : 2);
    f.tables.push_back(&kTables[0]);
    if (nested_ && pick(3) == 0) {
      // A join on the right of a pairing with every row of the first
      // table, which a condition on that table alone keeps small.
      const int k = pick(4);
      const std::string x = std::to_string(pick(10));
      f.tables.push_back(&kTables[1]);
      f.tables.push_back(&kTables[2]);
      f.ours = std::string("Ta, Tb ") + kinds[k][0] + " Tc On Tb.Id = Tc.Ref";
      f.theirs = std::string("Ta, (Tb ") + kinds[k][1] + " Tc ON Tb.Id = Tc.Ref)";
      f.only_first = "Ta.X = " + x;
      return f;
    }
    f.ours = f.theirs = "Ta";
    if (n >= 2) {
      const int k = pick(4);
      f.tables.push_back(&kTables[1]);
      f.ours += std::string(" ") + kinds[k][0] + " Tb On Ta.Id = Tb.Ref";
      f.theirs += std::string(" ") + kinds[k][1] + " Tb ON Ta.Id = Tb.Ref";
    }
    if (n == 3) {
      // A second join is inner or left: the first join's rows are read as
      // they are (nested queries take any kind).
      const int k = pick(nested_ ? 4 : 2);
      f.tables.push_back(&kTables[2]);
      f.ours += std::string(" ") + kinds[k][0] + " Tc On Tb.Id = Tc.Ref";
      f.theirs = f.theirs + " " + kinds[k][1] + " Tc ON Tb.Id = Tc.Ref";
    }
    return f;
  }

  const Table& some_table() { return *from_.tables[static_cast<size_t>(pick(static_cast<int>(from_.tables.size())))]; }

  // A column of one of the tables read, with its type letter.
  std::string column(char* type) {
    const Table& t = some_table();
    const int k = pick(4);
    *type = k == 0 || k == 1 ? 'i' : k == 2 ? 'r' : 't';
    const char* name = k == 0 ? "Id" : k == 1 ? t.integer : k == 2 ? t.real : t.text;
    return std::string(t.name) + "." + name;
  }

  std::string literal(char type) {
    if (type == 'i') return std::to_string(pick(10));
    if (type == 'r') return std::to_string(pick(10)) + ".5";
    return std::string("'") + kWords[pick(5)] + "'";
  }

  // A value of the type: a literal, or with parameters one of them
  // (*theirs its value written in).
  std::string value(char type, std::string* theirs) {
    if (!parameters_ || pick(4) == 0) return *theirs = literal(type);
    if (type == 'i') {
      const int k = pick(2);
      *theirs = values_[static_cast<size_t>(k)];
      return k == 0 ? "Low" : "High";
    }
    if (type == 'r') {
      *theirs = values_[2];
      return "Half";
    }
    *theirs = "'" + values_[3] + "'";
    return "Word";
  }

  void comparison(std::string* ours, std::string* theirs) {
    static const char* const ops[] = {"=", "<", ">", "<=", ">="};
    char type = 0;
    const std::string left = column(&type);
    const char* op = ops[pick(5)];
    std::string right, right_theirs;
    char other = 0;
    if (pick(4) == 0) {
      right = column(&other);
      right_theirs = right;
      if ((other == 't') != (type == 't')) right = value(type, &right_theirs);
    } else {
      right = value(type, &right_theirs);
    }
    if (parameters_ && type == 'i' && pick(4) == 0) {
      // A parameter inside a calculation: no key range, the condition decides.
      std::string v;
      const std::string shift = value('i', &v);
      *ours = left + " + " + shift + " " + op + " " + right;
      *theirs = left + " + " + v + " " + op + " " + right_theirs;
      return;
    }
    *ours = left + " " + op + " " + right;
    *theirs = left + " " + op + " " + right_theirs;
  }

  // A range on a table's key: from below, from above, from both sides or
  // one value, the key on either side of a comparison.
  void key_range(std::string* ours, std::string* theirs) {
    const std::string id = std::string(some_table().name) + ".Id";
    const std::string low = std::to_string(pick(30)), high = std::to_string(5 + pick(40));
    switch (pick(5)) {
      case 0: *ours = id + " >= " + low + " And " + id + " < " + high; break;
      case 1: *ours = id + " > " + low; break;
      case 2: *ours = high + " >= " + id; break;
      case 3: *ours = id + " = " + low; break;
      default: *ours = id + " <= " + high + " And " + low + " < " + id; break;
    }
    *theirs = *ours;
    for (size_t at; (at = theirs->find(" And ")) != std::string::npos;) theirs->replace(at, 5, " AND ");
  }

  void where(std::string* ours, std::string* theirs) {
    if (key_ranges_ && pick(3) == 0) {
      std::string o, t;
      key_range(&o, &t);
      if (pick(2) == 0) {
        std::string o2, t2;
        comparison(&o2, &t2);
        o += " And " + o2;
        t += " AND " + t2;
      }
      if (!from_.only_first.empty()) {
        o = from_.only_first + " And " + o;
        t = from_.only_first + " AND " + t;
      }
      *ours += " Where " + o;
      *theirs += " WHERE " + t;
      return;
    }
    if (pick(3) == 0) {
      if (!from_.only_first.empty()) {
        *ours += " Where " + from_.only_first;
        *theirs += " WHERE " + from_.only_first;
      }
      return;
    }
    std::string o, t;
    comparison(&o, &t);
    if (pick(3) == 0) {
      std::string o2, t2;
      comparison(&o2, &t2);
      const bool both = pick(2) == 0;
      o = "(" + o + (both ? " And " : " Or ") + o2 + ")";
      t = "(" + t + (both ? " AND " : " OR ") + t2 + ")";
    }
    if (!from_.only_first.empty()) {
      o = from_.only_first + " And " + o;
      t = from_.only_first + " AND " + t;
    }
    *ours += " Where " + o;
    *theirs += " WHERE " + t;
  }

  // With `hidden` (a grouped query), the ordering may end in an aggregate
  // the list does not show.
  void order(const std::vector<std::string>& ours, const std::vector<std::string>& theirs, Query* q,
             bool hidden = false) {
    if (pick(2) == 0) return;
    const size_t n = 1 + static_cast<size_t>(pick(2));
    std::string o, t;
    for (size_t i = 0; i < n; ++i) {
      const auto c = static_cast<size_t>(pick(static_cast<int>(ours.size())));
      if (std::find(q->ordered.begin(), q->ordered.end(), c) != q->ordered.end()) continue;
      const bool down = pick(3) == 0;
      // A numeric aggregate may be ordered by inside a calculation that
      // keeps its order (the column still shows the order).
      const bool numeric = ours[c].rfind("Count(", 0) == 0 || ours[c].rfind("Sum(", 0) == 0 ||
                           ours[c].rfind("Average(", 0) == 0;
      const bool doubled = numeric && pick(3) == 0;
      o += std::string(o.empty() ? " Order By " : ", ") + ours[c] + (doubled ? " * 2" : "") + (down ? " Desc" : "");
      t += std::string(t.empty() ? " ORDER BY " : ", ") + theirs[c] + (doubled ? " * 2" : "") +
           (down ? " DESC NULLS FIRST" : " NULLS LAST");
      q->ordered.push_back(c);
    }
    if (!o.empty() && hidden && pick(2) == 0) {
      // Last, an aggregate the list need not show (the shown columns' order
      // is checked; this one only decides among their ties).
      char type = 0;
      const std::string c = column(&type);
      const bool down = pick(2) == 0;
      const int k = pick(3);
      o += ", " + (k == 0 ? "Count(*)" : k == 1 ? "Max(" + c + ")" : "Count(" + c + ")") + (down ? " Desc" : "");
      t += ", " + (k == 0 ? "COUNT(*)" : k == 1 ? "MAX(" + c + ")" : "COUNT(" + c + ")") +
           (down ? " DESC NULLS FIRST" : " NULLS LAST");
    }
    q->ours += o;
    q->theirs += t;
  }

  void plain(Query* q, bool distinct) {
    std::vector<std::string> columns;
    const int n = 1 + pick(3);
    for (int i = 0; i < n; ++i) {
      char type = 0;
      std::string c = column(&type);
      if (std::find(columns.begin(), columns.end(), c) == columns.end()) columns.push_back(c);
    }
    std::string list;
    for (const std::string& c : columns) list += (list.empty() ? "" : ", ") + c;
    q->ours = std::string("Select ") + (distinct ? "Distinct " : "") + list + " From " + from_.ours;
    q->theirs = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + list + " FROM " + from_.theirs;
    where(&q->ours, &q->theirs);
    order(columns, columns, q);
  }

  void grouped(Query* q, bool keys) {
    std::vector<std::string> ours, theirs, key_list;
    if (keys) {
      const int n = 1 + pick(2);
      for (int i = 0; i < n; ++i) {
        char type = 0;
        std::string c = column(&type);
        if (type == 'r' || std::find(key_list.begin(), key_list.end(), c) != key_list.end()) continue;
        key_list.push_back(c);
        ours.push_back(c);
        theirs.push_back(c);
      }
    }
    const int aggregates = 1 + pick(3);
    for (int i = 0; i < aggregates; ++i) {
      char type = 0;
      std::string c = column(&type);
      switch (pick(6)) {
        case 0:
          if (type == 't') c = std::string(some_table().name) + ".Id";
          ours.push_back("Sum(" + c + ")");
          theirs.push_back("COALESCE(SUM(" + c + "), 0)");
          break;
        case 1:
          ours.push_back("Count(" + c + ")");
          theirs.push_back("COUNT(" + c + ")");
          break;
        case 2:
          ours.push_back("Count(*)");
          theirs.push_back("COUNT(*)");
          break;
        case 3:
          if (type == 't') c = std::string(some_table().name) + ".Id";
          ours.push_back("Average(" + c + ")");
          theirs.push_back("AVG(" + c + ")");
          break;
        case 4:
          ours.push_back("Min(" + c + ")");
          theirs.push_back("MIN(" + c + ")");
          break;
        default:
          ours.push_back("Max(" + c + ")");
          theirs.push_back("MAX(" + c + ")");
          break;
      }
    }
    sqlite_side::select_both(ours, theirs, from_.ours, from_.theirs, &q->ours, &q->theirs);
    where(&q->ours, &q->theirs);
    if (!key_list.empty()) {
      sqlite_side::group_by(key_list, &q->ours, &q->theirs);
      if (pick(4) == 0) {
        // A group filter on an aggregate, against a parameter too.
        std::string bound = std::to_string(1 + pick(3)), bound_theirs = bound;
        if (parameters_ && pick(2) == 0) bound = value('i', &bound_theirs) + " - 4", bound_theirs += " - 4";
        q->ours += " Having Count(*) > " + bound;
        q->theirs += " AND COUNT(*) > " + bound_theirs;
      }
    }
    order(ours, theirs, q, parameters_);
  }

  std::mt19937 random_;
  bool nested_ = false;
  bool parameters_ = false;
  bool key_ranges_ = false;
  std::vector<std::string> values_;  // Low, High, Half, Word of the query being made
  From from_;
};

// The rows of a run of the query (filled from its steps and read back
// from memory or its result file), or "TOKEN: text" as the last row.
std::vector<Row> run_rows(QueryPart* root, RecordBuffer* parameters, Err* e) {
  std::shared_ptr<QueryRun> run;
  *e = query_run_attach(root, parameters, &run);
  std::vector<Row> rows;
  if (*e) return rows;
  const auto source = query_run_source(run);
  size_t columns = 0;
  for (const TableDesc* node = source->view(); node; node = node->next)
    for (const FieldDesc* f = node->fields; f; f = f->next) ++columns;
  for (int32_t r = 0; !*e; ++r) {
    *e = source->reach(r);
    if (*e || r >= source->row_count()) break;
    *e = source->read_row(r);
    if (*e) break;
    Row row;
    for (size_t k = 0; k < columns; ++k) {
      FieldType type = 0;
      const TypedValue* v = source->value(r, k, &type);
      row.push_back(v ? value_text(type, *v) : kNull);
    }
    rows.push_back(row);
  }
  query_run_release(run.get());
  return rows;
}

class Differential : public sqlite_side::BothDatabases {
 protected:
  Differential() : BothDatabases("differential", "three.qb1") {}

  void make_tables() override {
    std::mt19937 random(20261212);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const int sizes[] = {30, 45, 40};
    for (int t = 0; t < 3; ++t) {
      const Table& table = kTables[t];
      TableDesc* desc = shop::make_table(h_, table.name,
                                         {{"Id", kTypeInteger, true},
                                          {"Ref", kTypeInteger},
                                          {table.integer, kTypeInteger},
                                          {table.real, kTypeReal},
                                          {table.text, kTypeText}},
                                         true);
      ASSERT_NE(desc, nullptr);
      exec(std::string("CREATE TABLE ") + table.name + " (Id INTEGER PRIMARY KEY, Ref INTEGER, " + table.integer +
           " INTEGER, " + table.real + " REAL, " + table.text + " TEXT COLLATE NOCASE)");
      for (int id = 1; id <= sizes[t]; ++id) {
        // Ref points into the table before, missing now and then.
        std::string values[4];
        values[0] = chance(10) ? "" : std::to_string(1 + static_cast<int>(random() % (t == 0 ? 10u : 36u)));
        values[1] = chance(20) ? "" : std::to_string(static_cast<int>(random() % 10));
        values[2] = chance(20) ? "" : std::to_string(static_cast<int>(random() % 40) - 10) + "." +
                                            std::to_string(static_cast<int>(random() % 4) * 25);
        values[3] = chance(20) ? "" : kWords[random() % 5];
        const std::string key = std::to_string(id);
        std::vector<const char*> texts = {key.c_str()};
        for (const std::string& v : values) texts.push_back(v.empty() ? nullptr : v.c_str());
        ASSERT_FALSE(shop::add_record(desc, texts));
        std::string sql = std::string("INSERT INTO ") + table.name + " VALUES (" + key;
        for (int i = 0; i < 4; ++i)
          sql += ", " + (values[i].empty() ? std::string("NULL") : i == 3 ? "'" + values[i] + "'" : values[i]);
        exec(sql + ")");
      }
    }
    ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
  }

  std::vector<Row> theirs(const std::string& sql) { return sqlite_side::rows_of(db_, sql, sqlite_value); }

  // The rows of the statement here, or the failure as "TOKEN: text".
  // With `reader`, through a cursor for a reader that reads the rows once
  // (stepped from the table where the plan allows: *stepped).
  std::string ours(const std::string& sql, std::vector<Row>* rows, bool reader = false, bool* stepped = nullptr) {
    return shop_views::each_row_through(
        h_->catalogue, sql,
        [&](CompiledView* view, RecordCursor** c) {
          Err e = reader ? recordset_open_reader(view->view, nullptr, nullptr, c)
                         : cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, c);
          // A reader whose rows are stepped knows none of them before the first move.
          if (!e && reader && stepped) *stepped = (*c)->count == 0;
          return e;
        },
        [&](RecordCursor* c) {
          rows->push_back(shop_views::record_texts(c, our_value));
          return Err();
        });
  }


  // Each statement gives the same rows read through a run and through a
  // reader's cursor, between `least` and `most` of them, and SQLite's rows
  // of the statement paired with it.
  template <size_t N>
  void expect_sqlites_rows(const std::pair<const char*, const char*> (&cases)[N], size_t least, size_t most) {
    for (const auto& [sql, theirs_sql] : cases) {
      std::vector<Row> filled, read;
      ASSERT_EQ(ours(sql, &filled), "") << sql;
      ASSERT_EQ(ours(sql, &read, true), "") << sql;
      EXPECT_EQ(read, filled) << sql;
      EXPECT_GE(filled.size(), least) << sql;
      EXPECT_LE(filled.size(), most) << sql;
      EXPECT_EQ(filled, theirs(theirs_sql)) << sql;
    }
  }

  // The rows of a query with parameters (values in the order of its
  // parameter list, as texts) or "TOKEN: text": read through a run of the
  // query (filled from its steps, then read back), or, with `reader`,
  // through a reader's cursor (*stepped as above; without `stepped`,
  // through the cursor a window opens), the buffer of values freed once
  // the cursor is open.
  std::string with_parameters(const std::string& sql, const std::vector<std::string>& values, std::vector<Row>* rows,
                              bool reader, bool* stepped) {
    CatalogueItem* item = nullptr;
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item);
    if (!e) e = cat_query_set_sql(item, kModeUser, sql);
    CompiledView* view = nullptr;
    if (!e) e = cat_query_open(item, &view);
    if (e) return shop::outcome(cat_query_discard(item, e));
    RecordBuffer* parameters = nullptr;
    e = shop_views::parameter_values(view->root->parameters, values, &parameters);
    if (!reader) {
      if (!e) e = query_build_view(view->root);
      if (!e) *rows = run_rows(view->root, parameters, &e);
      if (parameters) e = recbuf_free(&parameters, e);
      return shop::outcome(cat_query_release(item, e));
    }
    RecordCursor* c = nullptr;
    if (!e && stepped) e = recordset_open_reader(view->view, parameters, nullptr, &c);
    // Without `stepped`: the cursor a record window opens over the query.
    if (!e && !stepped) e = recordset_open_cursor(view->view, parameters, kLockNone, &c);
    if (parameters) e = recbuf_free(&parameters, e);
    if (!e && stepped) *stepped = c->count == 0;
    for (int32_t request = kMoveFirst; !e; request = kMoveNext) {
      int32_t position = request;
      e = cursor_locate(c, &position, nullptr, nullptr);
      if (e || position < 0) break;
      Row row;
      for (TableDesc* node = cursor_table(c); node; node = node->next)
        for (FieldDesc* f = node->fields; f; f = f->next) row.push_back(our_value(f, cursor_record_buffer(c)));
      rows->push_back(row);
    }
    if (c) e = cursor_close(c, e);
    return shop::outcome(cat_query_release(item, e));
  }

  // The rows of a statement without parameters read through a run of it
  // (filled from its steps, then read back), or the failure as one row
  // "TOKEN: text".
  std::vector<Row> worked_out(const std::string& sql) {
    CatalogueItem* item = nullptr;
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item);
    if (!e) e = cat_query_set_sql(item, kModeUser, sql);
    CompiledView* view = nullptr;
    if (!e) e = cat_query_open(item, &view);
    if (e) return {{shop::outcome(cat_query_discard(item, e))}};
    e = query_build_view(view->root);
    std::vector<Row> rows;
    if (!e) rows = run_rows(view->root, nullptr, &e);
    e = cat_query_release(item, e);
    if (e) rows.push_back({shop::outcome(e)});
    return rows;
  }

  // Generated queries, each giving SQLite's rows (and, with `reader`, the
  // same rows stepped for a reader as read through a run); stops at the
  // first that differs.  How many were compared, and how many had rows.
  std::pair<int, int> compare_generated(Generator& generate, int count, bool reader);
};

std::vector<Row> project(const std::vector<Row>& rows, const std::vector<size_t>& columns) {
  return sqlite_side::columns_of(rows, columns, [](const std::string& v) { return v; });
}

std::pair<int, int> Differential::compare_generated(Generator& generate, int count, bool reader) {
  int compared = 0, nonempty = 0;
  for (int n = 0; n < count; ++n) {
    const Query q = generate.next();
    std::vector<Row> mine, read;
    const std::string failed = ours(q.ours, &mine);
    EXPECT_EQ(failed, "") << q.ours;
    if (!failed.empty()) continue;
    if (reader) {
      EXPECT_EQ(ours(q.ours, &read, true), "") << q.ours;
      EXPECT_EQ(read, mine) << q.ours;
    }
    std::vector<Row> expected = theirs(q.theirs);
    if (!q.ordered.empty()) {
      EXPECT_EQ(project(mine, q.ordered), project(expected, q.ordered)) << q.ours << "\n" << q.theirs;
    }
    std::sort(mine.begin(), mine.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(mine, expected) << q.ours << "\n" << q.theirs;
    ++compared;
    if (!expected.empty()) ++nonempty;
    if (::testing::Test::HasFailure()) break;  // one query's story at a time
  }
  return {compared, nonempty};
}

TEST_F(Differential, GeneratedQueriesGiveSQLitesRows) {
  Generator generate(18);
  const auto [compared, nonempty] = compare_generated(generate, 400, false);
  EXPECT_GT(nonempty, compared / 2);
}

// Generated queries with ranges on the tables' keys give SQLite's rows,
// read through a run and stepped for a reader alike.
TEST_F(Differential, GeneratedKeyRangesGiveSQLitesRows) {
  Generator generate(1818);
  generate.with_key_ranges();
  const auto [compared, nonempty] = compare_generated(generate, 200, true);
  EXPECT_GT(nonempty, compared / 3);
}

// Generated queries whose conditions compare with parameters give
// SQLite's rows with the values written in: read through a run, stepped
// for a reader, and through the cursor a window opens, all alike.
TEST_F(Differential, GeneratedParameterQueriesGiveSQLitesRows) {
  Generator generate(1213, false, true), generate_nested(1214, true, true);
  int compared = 0, nonempty = 0, stepped_count = 0;
  for (int n = 0; n < 240; ++n) {
    const Query q = n % 4 == 3 ? generate_nested.next() : generate.next();
    std::vector<Row> filled, read, windowed;
    bool stepped = false;
    ASSERT_EQ(with_parameters(q.ours, q.values, &filled, false, nullptr), "") << q.ours;
    ASSERT_EQ(with_parameters(q.ours, q.values, &read, true, &stepped), "") << q.ours;
    ASSERT_EQ(with_parameters(q.ours, q.values, &windowed, true, nullptr), "") << q.ours;
    EXPECT_EQ(read, filled) << q.ours;
    EXPECT_EQ(windowed, filled) << q.ours;
    std::vector<Row> expected = theirs(q.theirs);
    if (!q.ordered.empty()) {
      EXPECT_EQ(project(filled, q.ordered), project(expected, q.ordered)) << q.ours << "\n" << q.theirs;
    }
    std::sort(filled.begin(), filled.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filled, expected) << q.ours << "\n" << q.theirs;
    ++compared;
    if (!expected.empty()) ++nonempty;
    if (stepped && !expected.empty()) ++stepped_count;
    if (HasFailure()) break;
  }
  EXPECT_GT(nonempty, compared / 2);
  EXPECT_GT(stepped_count, compared / 3);
}

// Rows stepped as a reader asks for them (one table, chains of joins,
// groups in key order or gathered, rows sorted or made distinct after
// stepping) are the rows read through a run, in the same order, and
// SQLite's: generated queries, and key ranges, aliases, filters, joins,
// orderings, DISTINCTs and groupings that step.
TEST_F(Differential, SteppedRowsAreTheRowsWorkedOutInMemory) {
  // Ours and SQLite's text.
  std::vector<std::pair<std::string, std::string>> queries;
  for (const char* sql : {"Select * From Ta", "Select Id, T From Ta Where Id >= 7 And Id < 19",
                          "Select Id, X From Ta Where Id >= 7 And Id <= 19 And X > 3", "Select * From Tb Where Id = 12",
                          "Select * From Tb Where Id > 100", "Select A.Id, A.S From Tb A Where A.S > 2.5 Or A.U = 'ab'",
                          "Select T, Id From Ta Where T = 'cd' Or X < 0",
                          // Comparisons decided over each record without the language.
                          "Select Id, X, Ref From Ta Where X >= Ref", "Select Id, T From Ta Where T > 'b' And T <= 'cd'",
                          "Select * From Tb Where Tb.Y > 1 And S <= 2.5", "Select Id From Ta Where X = 3 And R < 4.5",
                          // Joins whose second table is sought by its key.
                          "Select Tb.Id, Ta.Id, Ta.X From Tb Inner Join Ta On Tb.Ref = Ta.Id",
                          "Select * From Tb Left Join Ta On Tb.Ref = Ta.Id",
                          "Select Tb.Id, Ta.T From Tb Left Join Ta On Tb.Ref = Ta.Id Where Tb.S > 0",
                          "Select Tb.Id, Ta.T From Tb Left Join Ta On Tb.Ref = Ta.Id And Ta.X > 4",
                          "Select Tb.Id, Ta.T From Tb Left Join Ta On Tb.Ref = Ta.Id Where Ta.X > 4 Or Tb.Y < 3",
                          "Select Tc.Id, Tb.Y, Tb.U From Tc Inner Join Tb On Tc.Ref = Tb.Id Where Tc.Q > 1 And Tb.S < 5",
                          "Select Tc.Z, Tb.Y From Tc Inner Join Tb On Tb.Id = Tc.Ref Where Tb.Y = Tc.Z",
                          "Select Tb.Id, Tc.Id From Tb Inner Join Tc On Tb.Id = Tc.Ref",
                          "Select A.Id, B.Id, B.S From Tb A Inner Join Tb B On A.Ref = B.Id Where B.Y > 2",
                          "Select A.Id, B.U From Tb A Left Join Tb B On A.Ref = B.Id",
                          // The second table's own conditions, decided once per record.
                          "Select Tb.Id, Ta.X From Tb Inner Join Ta On Tb.Ref = Ta.Id Where Ta.X > 2",
                          "Select Tb.Id, Ta.T From Tb Left Join Ta On Tb.Ref = Ta.Id Where Ta.T = 'ab' Or Ta.R > 1.5",
                          // Three tables, each sought by its key.
                          "Select Tc.Id, Tb.Id, Ta.Id From Tc Inner Join Tb On Tc.Ref = Tb.Id Inner Join Ta On Tb.Ref = Ta.Id",
                          "Select Tc.Id, Tb.Y, Ta.X From Tc Left Join Tb On Tc.Ref = Tb.Id Left Join Ta On Tb.Ref = Ta.Id "
                          "Where Tc.Z > 2 Or Ta.X < 4",
                          "Select Tc.V, Tb.U, Ta.T From Tc Inner Join Tb On Tc.Ref = Tb.Id And Tb.S > 0 "
                          "Left Join Ta On Tb.Ref = Ta.Id Where Ta.X > 1",
                          // Joins not by key: the second table sorted once.
                          "Select Ta.Id, Tb.Id, Tb.Y From Ta Inner Join Tb On Ta.Id = Tb.Ref",
                          "Select Ta.Id, Tb.Id From Ta Left Join Tb On Ta.Id = Tb.Ref Where Tb.Y > 3 Or Ta.X < 2",
                          "Select Ta.Id, Tb.Id From Ta Right Join Tb On Ta.Id = Tb.Ref And Ta.X > 4",
                          "Select Ta.Id, Tb.Id From Ta Outer Join Tb On Ta.X = Tb.Y Where Ta.T <> 'cd' Or Tb.Id > 30",
                          "Select Ta.T, Tb.U From Ta Inner Join Tb On Ta.T = Tb.U",
                          "Select Ta.Id, Tb.Id From Ta Inner Join Tb On Ta.X > Tb.Y Where Tb.Id < 5",
                          "Select Ta.Id, Tb.Id, Tc.Id From Ta Left Join Tb On Ta.Id = Tb.Ref Inner Join Tc On Tb.Id = Tc.Ref",
                          // Orderings the first table's key order serves.
                          "Select * From Ta Order By Id", "Select U, Id From Tb Where Id > 20 Order By Id",
                          "Select Tb.Id, Ta.X From Tb Inner Join Ta On Tb.Ref = Ta.Id Order By Tb.Id",
                          "Select Ta.Id, Tb.Id From Ta Right Join Tb On Ta.Id = Tb.Ref Order By Ta.Id",
                          // The whole unique key descending: the key order read backwards.
                          "Select * From Ta Order By Id Desc", "Select Id, U From Tb Where Id > 10 Order By Id Desc",
                          // DISTINCT over rows that show a whole unique key keeps them all.
                          "Select Distinct T, Id From Ta Where X > 2", "Select Distinct * From Tb Order By Id Desc",
                          // Read once, then sorted: orderings the key order does not give.
                          "Select * From Ta Order By X", "Select Id, T, R From Ta Where Id > 5 Order By T Desc, R",
                          "Select * From Tb Order By S Desc", "Select U, Tb.Y From Tb Where S > 0 Order By U, Tb.Y Desc",
                          "Select Tb.Id, Ta.X, Ta.T From Tb Inner Join Ta On Tb.Ref = Ta.Id Order By Ta.T, Tb.Id Desc",
                          "Select Ta.Id, Tb.Id From Ta Left Join Tb On Ta.Id = Tb.Ref Order By Tb.Y Desc",
                          "Select Ta.Id, Tb.Id, Tb.S From Ta Inner Join Tb On Ta.X = Tb.Y Order By Tb.S, Ta.Id",
                          // The first table's key descending under a join.
                          "Select Tb.Id, Ta.X From Tb Inner Join Ta On Tb.Ref = Ta.Id Order By Tb.Id Desc",
                          "Select Tc.Id, Tb.Id, Ta.Id From Tc Inner Join Tb On Tc.Ref = Tb.Id Inner Join Ta On Tb.Ref = Ta.Id "
                          "Order By Ta.Id Desc, Tc.Id",
                          "Select Ta.Id, Tb.Id From Ta Right Join Tb On Ta.Id = Tb.Ref Order By Ta.Id Desc",
                          // DISTINCT over chosen fields.
                          "Select Distinct T From Ta", "Select Distinct X, T From Ta Where Id > 3 Order By T",
                          "Select Distinct Tb.Y From Tb Inner Join Ta On Tb.Ref = Ta.Id",
                          "Select Distinct Ta.T, Tb.U From Ta Left Join Tb On Ta.Id = Tb.Ref Order By Tb.U Desc",
                          // Calculated items worked out over each row (numbers alone by their plan; nulls,
                          // mixed types and rows without a partner the language's way).
                          "Select Id, X + 1, X * Ref - 3, R / 4, R * 2.5 + R, Id + Ref From Ta",
                          "Select Id, X + R, Ref * 2, 7 - X From Ta Where Id > 5",
                          "Select Tb.Id, Ta.X + Tb.Y, Tb.S * Ta.R, Ta.Id + 100 From Tb Left Join Ta On Tb.Ref = Ta.Id",
                          "Select A.Id + B.Id, A.S - B.S From Tb A Inner Join Tb B On A.Ref = B.Id"})
  {
    std::string theirs_sql = sql;
    if (const size_t at = theirs_sql.find(" Outer Join "); at != std::string::npos)
      theirs_sql.replace(at, 12, " FULL JOIN ");
    queries.emplace_back(sql, theirs_sql);
  }
  // Groups in the table's key order, and the whole table as one group.
  const std::pair<const char*, const char*> grouped[] = {
      {"Select Id, Count(*), Sum(X), Min(T), Max(R) From Ta Group By Id",
       "SELECT Id, COUNT(*), COALESCE(SUM(X), 0), MIN(T), MAX(R) FROM Ta GROUP BY Id"},
      {"Select Ta.Id, Count(Ta.X), Max(Ta.T), Sum(Ta.R) From Ta Where Ta.X > 2 Group By Ta.Id "
       "Having Count(*) > 0 Order By Ta.Id",
       "SELECT Ta.Id, COUNT(Ta.X), MAX(Ta.T), COALESCE(SUM(Ta.R), 0) FROM Ta WHERE Ta.X > 2 GROUP BY Ta.Id "
       "HAVING COUNT(*) > 0 ORDER BY Ta.Id"},
      {"Select Id, Average(S), Count(U) From Tb Where Id < 20 Or Tb.Y = 3 Group By Id",
       "SELECT Id, AVG(S), COUNT(U) FROM Tb WHERE Id < 20 OR Tb.Y = 3 GROUP BY Id"},
      {"Select Count(*), Sum(X), Average(R), Min(T), Max(Id) From Ta",
       "SELECT COUNT(*), COALESCE(SUM(X), 0), AVG(R), MIN(T), MAX(Id) FROM Ta"},
      {"Select Sum(S), Average(Tb.Y), Count(*) From Tb Where U = 'ab' Or S > 2.5",
       "SELECT COALESCE(SUM(S), 0), AVG(Tb.Y), COUNT(*) FROM Tb WHERE U = 'ab' OR S > 2.5"},
      {"Select Count(*), Min(Z) From Tc Where Id > 100", "SELECT COUNT(*), MIN(Z) FROM Tc WHERE Id > 100"},
      // Groups of joined rows, in the first table's key order.
      {"Select Ta.Id, Count(*), Sum(Tb.S), Max(Tb.U) From Ta Inner Join Tb On Ta.Id = Tb.Ref Group By Ta.Id",
       "SELECT Ta.Id, COUNT(*), COALESCE(SUM(Tb.S), 0), MAX(Tb.U) FROM Ta INNER JOIN Tb ON Ta.Id = Tb.Ref GROUP BY Ta.Id"},
      {"Select Tb.Id, Count(Ta.X), Min(Ta.T) From Tb Left Join Ta On Tb.Ref = Ta.Id Where Tb.S > 0 Group By Tb.Id "
       "Having Count(Ta.X) > 0 Order By Tb.Id",
       "SELECT Tb.Id, COUNT(Ta.X), MIN(Ta.T) FROM Tb LEFT JOIN Ta ON Tb.Ref = Ta.Id WHERE Tb.S > 0 GROUP BY Tb.Id "
       "HAVING COUNT(Ta.X) > 0 ORDER BY Tb.Id"},
      {"Select Count(*), Max(Tc.Z), Sum(Ta.R) From Tc Inner Join Tb On Tc.Ref = Tb.Id Inner Join Ta On Tb.Ref = Ta.Id "
       "Where Ta.X > 2",
       "SELECT COUNT(*), MAX(Tc.Z), COALESCE(SUM(Ta.R), 0) FROM Tc INNER JOIN Tb ON Tc.Ref = Tb.Id INNER JOIN Ta "
       "ON Tb.Ref = Ta.Id WHERE Ta.X > 2"},
  };
  // Groups by fields that do not lead the key: gathered, then given in key order.
  const std::pair<const char*, const char*> gathered[] = {
      {"Select X, Count(*), Sum(R), Min(T), Max(Id) From Ta Group By X",
       "SELECT X, COUNT(*), COALESCE(SUM(R), 0), MIN(T), MAX(Id) FROM Ta GROUP BY X HAVING X IS NOT NULL"},
      {"Select Ta.T, Count(Ta.X), Average(Ta.R) From Ta Group By Ta.T Order By Count(Ta.X) Desc",
       "SELECT Ta.T, COUNT(Ta.X), AVG(Ta.R) FROM Ta GROUP BY Ta.T HAVING Ta.T IS NOT NULL ORDER BY COUNT(Ta.X) DESC"},
      {"Select Ref, X, Sum(R) From Ta Group By Ref, X Having Count(*) > 1",
       "SELECT Ref, X, COALESCE(SUM(R), 0) FROM Ta GROUP BY Ref, X HAVING NOT (Ref IS NULL AND X IS NULL) "
       "AND COUNT(*) > 1"},
      {"Select Tb.Y, Count(*) From Tb Where S > 0 Group By Tb.Y Order By Tb.Y",
       "SELECT Tb.Y, COUNT(*) FROM Tb WHERE S > 0 GROUP BY Tb.Y HAVING Tb.Y IS NOT NULL ORDER BY Tb.Y"},
      {"Select Tb.U, Count(*), Max(Ta.X) From Tb Inner Join Ta On Tb.Ref = Ta.Id Group By Tb.U",
       "SELECT Tb.U, COUNT(*), MAX(Ta.X) FROM Tb INNER JOIN Ta ON Tb.Ref = Ta.Id GROUP BY Tb.U HAVING Tb.U IS NOT NULL"},
      {"Select Ta.T, Count(Tb.Id), Sum(Tb.S) From Ta Left Join Tb On Ta.Id = Tb.Ref Group By Ta.T Order By Ta.T Desc",
       "SELECT Ta.T, COUNT(Tb.Id), COALESCE(SUM(Tb.S), 0) FROM Ta LEFT JOIN Tb ON Ta.Id = Tb.Ref GROUP BY Ta.T "
       "HAVING Ta.T IS NOT NULL ORDER BY Ta.T DESC"},
      {"Select Ref, Count(*), Max(R), Count(T) From Ta Where R < 4 Group By Ref",
       "SELECT Ref, COUNT(*), MAX(R), COUNT(T) FROM Ta WHERE R < 4 GROUP BY Ref HAVING Ref IS NOT NULL"},
      {"Select Tb.Y, Tb.Ref, Sum(S), Min(U) From Tb Group By Tb.Y, Tb.Ref Order By Tb.Y Desc",
       "SELECT Tb.Y, Tb.Ref, COALESCE(SUM(S), 0), MIN(U) FROM Tb GROUP BY Tb.Y, Tb.Ref "
       "HAVING NOT (Tb.Y IS NULL AND Tb.Ref IS NULL) ORDER BY Tb.Y DESC"},
      {"Select Distinct Count(*) From Ta Group By X",
       "SELECT DISTINCT COUNT(*) FROM Ta GROUP BY X HAVING X IS NOT NULL"},
      {"Select Tc.Z, Tb.Y, Count(*), Min(Tc.V) From Tc Inner Join Tb On Tc.Ref = Tb.Id Group By Tc.Z, Tb.Y "
       "Order By Min(Tc.V), Tc.Z Desc",
       "SELECT Tc.Z, Tb.Y, COUNT(*), MIN(Tc.V) FROM Tc INNER JOIN Tb ON Tc.Ref = Tb.Id GROUP BY Tc.Z, Tb.Y "
       "HAVING NOT (Tc.Z IS NULL AND Tb.Y IS NULL)"},
  };
  for (const auto& [ours_sql, theirs_sql] : grouped) queries.emplace_back(ours_sql, theirs_sql);
  for (const auto& [ours_sql, theirs_sql] : gathered) queries.emplace_back(ours_sql, theirs_sql);
  // A join whose second operand is a join (the second and third tables
  // joined, paired with every row of the first), and right and full joins
  // below another join: their records no row paired come after the rows
  // of their join, before the next join reads them.
  const std::pair<const char*, const char*> nested[] = {
      {"Select Ta.Id, Tb.Id, Tc.Id From Ta, Tb Inner Join Tc On Tb.Id = Tc.Ref Where Ta.Id = Tb.Ref",
       "SELECT Ta.Id, Tb.Id, Tc.Id FROM Ta, (Tb INNER JOIN Tc ON Tb.Id = Tc.Ref) WHERE Ta.Id = Tb.Ref"},
      {"Select Ta.Id, Tb.Id, Tc.Id From Ta, Tb Left Join Tc On Tb.Id = Tc.Ref Where Ta.X = 3",
       "SELECT Ta.Id, Tb.Id, Tc.Id FROM Ta, (Tb LEFT JOIN Tc ON Tb.Id = Tc.Ref) WHERE Ta.X = 3"},
      {"Select Ta.Id, Tb.Id, Tc.Id From Ta, Tb Right Join Tc On Tb.Id = Tc.Ref Where Ta.X = 4 And Tc.Z > 2",
       "SELECT Ta.Id, Tb.Id, Tc.Id FROM Ta, (Tb RIGHT JOIN Tc ON Tb.Id = Tc.Ref) WHERE Ta.X = 4 AND Tc.Z > 2"},
      {"Select Ta.T, Tb.U, Tc.V From Ta, Tb Outer Join Tc On Tb.Id = Tc.Ref Where Ta.Id < 3 Order By Tc.V",
       "SELECT Ta.T, Tb.U, Tc.V FROM Ta, (Tb FULL JOIN Tc ON Tb.Id = Tc.Ref) WHERE Ta.Id < 3 ORDER BY Tc.V NULLS LAST"},
      {"Select Ta.Id, Tb.Id, Tc.Id From Ta Right Join Tb On Ta.Id = Tb.Ref Inner Join Tc On Tb.Id = Tc.Ref",
       "SELECT Ta.Id, Tb.Id, Tc.Id FROM Ta RIGHT JOIN Tb ON Ta.Id = Tb.Ref INNER JOIN Tc ON Tb.Id = Tc.Ref"},
      {"Select Ta.Id, Tb.Id, Tc.Id From Ta Outer Join Tb On Ta.Id = Tb.Ref Left Join Tc On Tb.Id = Tc.Ref "
       "Where Tc.Z > 3 Or Ta.X < 2",
       "SELECT Ta.Id, Tb.Id, Tc.Id FROM Ta FULL JOIN Tb ON Ta.Id = Tb.Ref LEFT JOIN Tc ON Tb.Id = Tc.Ref "
       "WHERE Tc.Z > 3 OR Ta.X < 2"},
      {"Select Ta.Id, Tb.Id, Tc.Id From Ta Right Join Tb On Ta.Id = Tb.Ref Right Join Tc On Tb.Id = Tc.Ref",
       "SELECT Ta.Id, Tb.Id, Tc.Id FROM Ta RIGHT JOIN Tb ON Ta.Id = Tb.Ref RIGHT JOIN Tc ON Tb.Id = Tc.Ref"},
      {"Select Ta.X, Tb.Y, Tc.Z From Ta Outer Join Tb On Ta.X = Tb.Y Outer Join Tc On Tb.Y = Tc.Z "
       "Where Ta.Id < 10 Or Tc.Id < 5",
       "SELECT Ta.X, Tb.Y, Tc.Z FROM Ta FULL JOIN Tb ON Ta.X = Tb.Y FULL JOIN Tc ON Tb.Y = Tc.Z "
       "WHERE Ta.Id < 10 OR Tc.Id < 5"},
      {"Select Tb.Id, Ta.Id, Tc.Id From Tb Right Join Ta On Tb.Ref = Ta.Id Inner Join Tc On Tc.Ref = Tb.Id "
       "Order By Tc.Id",
       "SELECT Tb.Id, Ta.Id, Tc.Id FROM Tb RIGHT JOIN Ta ON Tb.Ref = Ta.Id INNER JOIN Tc ON Tc.Ref = Tb.Id "
       "ORDER BY Tc.Id"},
      {"Select Tb.Id, Count(*), Max(Tc.Z) From Ta Right Join Tb On Ta.Id = Tb.Ref Left Join Tc On Tb.Id = Tc.Ref "
       "Group By Tb.Id",
       "SELECT Tb.Id, COUNT(*), MAX(Tc.Z) FROM Ta RIGHT JOIN Tb ON Ta.Id = Tb.Ref LEFT JOIN Tc ON Tb.Id = Tc.Ref "
       "GROUP BY Tb.Id"},
  };
  for (const auto& [ours_sql, theirs_sql] : nested) queries.emplace_back(ours_sql, theirs_sql);
  // Every query above steps (the generated ones where their plan allows).
  const size_t explicit_queries = queries.size();
  Generator generate(1812);
  for (int n = 0; n < 400; ++n) {
    const Query q = generate.next();
    queries.emplace_back(q.ours, q.theirs);
  }
  Generator generate_nested(2026, true);
  for (int n = 0; n < 120; ++n) {
    const Query q = generate_nested.next();
    queries.emplace_back(q.ours, q.theirs);
  }
  int stepped_count = 0, stepped_joins = 0, stepped_three = 0, stepped_orders = 0, stepped_groups = 0,
      stepped_distinct = 0, stepped_sorts = 0, stepped_gathered = 0, stepped_down_joined = 0, stepped_nested = 0,
      stepped_right_below = 0;
  for (size_t n = 0; n < queries.size(); ++n) {
    // Named references rather than a structured binding: the lambdas
    // below capture them, which clang refuses for bindings.
    const std::string& sql = queries[n].first;
    const std::string& theirs_sql = queries[n].second;
    std::vector<Row> filled, read;
    bool stepped = false;
    ASSERT_EQ(ours(sql, &filled), "") << sql;
    ASSERT_EQ(ours(sql, &read, true, &stepped), "") << sql;
    EXPECT_EQ(read, filled) << sql;
    if (n < explicit_queries) {
      EXPECT_TRUE(stepped) << sql;
    }
    const size_t order_by = sql.find(" Order By "), group_by = sql.find(" Group By ");
    const bool by_key = [&](size_t at) {
      if (at == std::string::npos) return true;
      const std::string first = sql.substr(at + 10, sql.find_first_of(",) ", at + 10) - at - 10);
      return first == "Id" || (first.size() > 3 && first.substr(first.size() - 3) == ".Id");
    }(order_by);
    if (stepped && !filled.empty() && order_by != std::string::npos && !by_key) ++stepped_sorts;
    const auto id_at = [&](size_t at) { return at + 2 <= sql.size() && sql.compare(at, 2, "Id") == 0; };
    if (stepped && !filled.empty() && group_by != std::string::npos && !id_at(group_by + 10) && !id_at(group_by + 13))
      ++stepped_gathered;
    if (stepped && !filled.empty() && sql.find(" Join ") != std::string::npos && order_by != std::string::npos &&
        sql.find(" Desc", order_by) != std::string::npos)
      ++stepped_down_joined;
    if (stepped && !filled.empty()) ++stepped_count;
    if (stepped && !filled.empty() && sql.find(", Tb ") != std::string::npos) ++stepped_nested;
    const size_t right_at = std::min(sql.find(" Right Join "), sql.find(" Outer Join "));
    if (stepped && !filled.empty() && right_at != std::string::npos && right_at + 6 < sql.rfind(" Join "))
      ++stepped_right_below;
    if (stepped && !filled.empty() && sql.find(" Join ") != std::string::npos) ++stepped_joins;
    if (stepped && !filled.empty() && sql.find(" Join ") != sql.rfind(" Join ")) ++stepped_three;
    if (stepped && !filled.empty() && sql.find(" Order By ") != std::string::npos) ++stepped_orders;
    if (stepped && !filled.empty() && sql.find("Count(") != std::string::npos) ++stepped_groups;
    if (stepped && !filled.empty() && sql.find("Distinct ") != std::string::npos) ++stepped_distinct;
    std::vector<Row> expected = theirs(theirs_sql);
    std::sort(read.begin(), read.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(read, expected) << sql;
    if (HasFailure()) break;
  }
  EXPECT_GE(stepped_count, 20);
  EXPECT_GE(stepped_joins, 6);
  EXPECT_GE(stepped_three, 4);
  EXPECT_GE(stepped_orders, 6);
  EXPECT_GE(stepped_groups, 8);
  EXPECT_GE(stepped_distinct, 2);
  // Orderings and DISTINCTs through the sort step, groupings gathered.
  EXPECT_GE(stepped_sorts, 100);
  EXPECT_GE(stepped_gathered, 45);
  EXPECT_GE(stepped_down_joined, 30);
  EXPECT_GE(stepped_distinct, 50);
  // Joins whose second operand is a join; right and full joins below another.
  EXPECT_GE(stepped_nested, 20);
  EXPECT_GE(stepped_right_below, 30);
}

// Texts equal by their collation but not in their bytes tie: the sort
// step keeps them in the order the rows read through a run have (the
// table's key order), DISTINCT and a grouping keep the first of them.
TEST_F(Differential, SortedRowsKeepTiesOfTheCollationAsInMemory) {
  TableDesc* t = shop::make_table(h_, "Td", {{"Id", kTypeInteger, true}, {"T", kTypeText}, {"Num", kTypeInteger}}, true);
  ASSERT_NE(t, nullptr);
  const std::vector<std::vector<const char*>> records = {
      {"1", "AB", "5"}, {"2", "cd", "7"}, {"3", "ab", "5"}, {"4", nullptr, "1"}, {"5", "Ab", "7"}, {"6", "CD", nullptr}};
  for (const auto& r : records) ASSERT_FALSE(shop::add_record(t, r));
  struct Case {
    const char* sql;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"Select Id, T From Td Order By T",
       {{"#1", "'AB"}, {"#3", "'ab"}, {"#5", "'Ab"}, {"#2", "'cd"}, {"#6", "'CD"}, {"#4", kNull}}},
      {"Select Id From Td Order By T Desc", {{"#4"}, {"#2"}, {"#6"}, {"#1"}, {"#3"}, {"#5"}}},
      {"Select Id, T From Td Order By Num Desc, T", {{"#6", "'CD"}, {"#5", "'Ab"}, {"#2", "'cd"}, {"#1", "'AB"},
                                                   {"#3", "'ab"}, {"#4", kNull}}},
      {"Select Distinct T From Td", {{"'AB"}, {"'cd"}, {kNull}}},
      {"Select Distinct Num, T From Td Order By Num", {{"#1", kNull}, {"#5", "'AB"}, {"#7", "'Ab"}, {"#7", "'cd"},
                                                   {kNull, "'CD"}}},
      {"Select T, Count(*), Min(T), Max(T), Sum(Num) From Td Group By T",
       {{"'AB", "#3", "'AB", "'AB", "#17"}, {"'cd", "#2", "'cd", "'cd", "#7"}}},
      {"Select Num, Count(*) From Td Group By Num Order By Count(*) Desc, Num Desc", {{"#7", "#2"}, {"#5", "#2"}, {"#1", "#1"}}},
  };
  for (const Case& c : cases) {
    std::vector<Row> filled, read;
    bool stepped = false;
    ASSERT_EQ(ours(c.sql, &filled), "") << c.sql;
    ASSERT_EQ(ours(c.sql, &read, true, &stepped), "") << c.sql;
    EXPECT_TRUE(stepped) << c.sql;
    EXPECT_EQ(filled, c.rows) << c.sql;
    EXPECT_EQ(read, filled) << c.sql;
  }
}

// One table read twice (or three times) under aliases: each read keeps its
// own records, whether a field is joined on, filtered, sorted or grouped.
// SQLite's text is ours with its join words; `ordered` names the result
// columns an Order By fixes.
TEST_F(Differential, SelfJoinsKeepEachReadApart) {
  struct Case {
    const char* ours;
    const char* theirs;
    std::vector<size_t> ordered;
  };
  const Case cases[] = {
      {"Select A.Id, B.Id, B.X From Ta As A Inner Join Ta As B On A.Ref = B.Id",
       "SELECT A.Id, B.Id, B.X FROM Ta AS A INNER JOIN Ta AS B ON A.Ref = B.Id", {}},
      // Joined on a column that is not a key: no cross product.
      {"Select A.Id, B.Id From Ta As A Inner Join Ta As B On A.X = B.X",
       "SELECT A.Id, B.Id FROM Ta AS A INNER JOIN Ta AS B ON A.X = B.X", {}},
      // The first read under the table's own name.
      {"Select Ta.Id, B.T From Ta Inner Join Ta As B On Ta.Ref = B.Id",
       "SELECT Ta.Id, B.T FROM Ta INNER JOIN Ta AS B ON Ta.Ref = B.Id", {}},
      {"Select B.Id, Ta.T From Ta As B Inner Join Ta On Ta.Ref = B.Id",
       "SELECT B.Id, Ta.T FROM Ta AS B INNER JOIN Ta ON Ta.Ref = B.Id", {}},
      {"Select Ta.Id, Other.Id From Ta Inner Join Ta As Other On Ta.T = Other.T",
       "SELECT Ta.Id, Other.Id FROM Ta INNER JOIN Ta AS Other ON Ta.T = Other.T", {}},
      {"Select Boss.Id, Count(*), Min(Ta.R) From Ta Inner Join Ta As Boss On Ta.Ref = Boss.Id Group By Boss.Id",
       "SELECT Boss.Id, COUNT(*), MIN(Ta.R) FROM Ta INNER JOIN Ta AS Boss ON Ta.Ref = Boss.Id GROUP BY Boss.Id", {}},
      {"Select Ta.X, Boss.X From Ta Left Join Ta As Boss On Ta.Ref = Boss.Id Order By Boss.X, Ta.X Desc",
       "SELECT Ta.X, Boss.X FROM Ta LEFT JOIN Ta AS Boss ON Ta.Ref = Boss.Id ORDER BY Boss.X NULLS LAST, "
       "Ta.X DESC NULLS FIRST",
       {1, 0}},
      {"Select Count(*), Max(A.X), Max(B.X), Sum(B.Id) From Ta As A Inner Join Ta As B On A.Ref = B.Id",
       "SELECT COUNT(*), MAX(A.X), MAX(B.X), SUM(B.Id) FROM Ta AS A INNER JOIN Ta AS B ON A.Ref = B.Id", {}},
      {"Select B.T, Max(A.X), Min(B.X) From Ta As A Inner Join Ta As B On A.Ref = B.Id Group By B.T "
       "Order By Max(A.X) Desc",
       "SELECT B.T, MAX(A.X), MIN(B.X) FROM Ta AS A INNER JOIN Ta AS B ON A.Ref = B.Id GROUP BY B.T "
       "HAVING B.T IS NOT NULL ORDER BY MAX(A.X) DESC NULLS FIRST",
       {1}},
      {"Select A.Id, B.Id From Ta As A, Ta As B Where A.Ref = B.Id And A.X = B.X",
       "SELECT A.Id, B.Id FROM Ta AS A, Ta AS B WHERE A.Ref = B.Id AND A.X = B.X", {}},
      {"Select Ta.Id, A.Id, A.T From Ta As A Right Join Ta On A.X = Ta.Ref Where Ta.T <> 'ab'",
       "SELECT Ta.Id, A.Id, A.T FROM Ta AS A RIGHT JOIN Ta ON A.X = Ta.Ref WHERE Ta.T <> 'ab'", {}},
      {"Select Ta.Id, A.Id From Ta Outer Join Ta As A On Ta.R = A.R Order By A.Id Desc, Ta.Id",
       "SELECT Ta.Id, A.Id FROM Ta FULL JOIN Ta AS A ON Ta.R = A.R ORDER BY A.Id DESC NULLS FIRST, Ta.Id NULLS LAST",
       {1, 0}},
      {"Select Distinct B.X, A.X From Ta As A Inner Join Ta As B On A.Ref = B.Id Order By A.X Desc",
       "SELECT DISTINCT B.X, A.X FROM Ta AS A INNER JOIN Ta AS B ON A.Ref = B.Id ORDER BY A.X DESC NULLS FIRST",
       {1}},
      {"Select Ta.Id, B.Id From Ta As B Inner Join Ta On Ta.Ref = B.Id Where B.X > 3 And Ta.X < 8",
       "SELECT Ta.Id, B.Id FROM Ta AS B INNER JOIN Ta ON Ta.Ref = B.Id WHERE B.X > 3 AND Ta.X < 8", {}},
      {"Select Ta.Id, B.Id From Ta As B Left Join Ta On Ta.Ref = B.Id And Ta.X > 2 Where B.R > 0",
       "SELECT Ta.Id, B.Id FROM Ta AS B LEFT JOIN Ta ON Ta.Ref = B.Id AND Ta.X > 2 WHERE B.R > 0", {}},
      {"Select Distinct A.T, B.T From Ta As A Inner Join Ta As B On A.Ref = B.Id Where A.T <> B.T",
       "SELECT DISTINCT A.T, B.T FROM Ta AS A INNER JOIN Ta AS B ON A.Ref = B.Id WHERE A.T <> B.T", {}},
      {"Select Ta.Id, B.T From Ta Inner Join Ta As B On Ta.Ref = B.Id Where B.X > 3",
       "SELECT Ta.Id, B.T FROM Ta INNER JOIN Ta AS B ON Ta.Ref = B.Id WHERE B.X > 3", {}},
      {"Select A.Id, B.Id, B.R From Ta As A Left Join Ta As B On A.Ref = B.Id Where A.X < 6",
       "SELECT A.Id, B.Id, B.R FROM Ta AS A LEFT JOIN Ta AS B ON A.Ref = B.Id WHERE A.X < 6", {}},
      {"Select A.Id, B.Id From Ta As A Right Join Ta As B On A.Ref = B.Id",
       "SELECT A.Id, B.Id FROM Ta AS A RIGHT JOIN Ta AS B ON A.Ref = B.Id", {}},
      {"Select A.Id, B.Id From Ta As A Outer Join Ta As B On A.X = B.Id",
       "SELECT A.Id, B.Id FROM Ta AS A FULL JOIN Ta AS B ON A.X = B.Id", {}},
      // A condition comparing the two reads' same column.
      {"Select A.Id, B.Id From Ta As A Inner Join Ta As B On A.Ref = B.Id Where A.X > B.X",
       "SELECT A.Id, B.Id FROM Ta AS A INNER JOIN Ta AS B ON A.Ref = B.Id WHERE A.X > B.X", {}},
      {"Select A.Id, B.X From Ta As A Inner Join Ta As B On A.Ref = B.Id Order By B.X Desc, A.Id",
       "SELECT A.Id, B.X FROM Ta AS A INNER JOIN Ta AS B ON A.Ref = B.Id ORDER BY B.X DESC NULLS FIRST, A.Id",
       {0, 1}},
      {"Select B.Id, Count(*), Max(A.X) From Ta As A Inner Join Ta As B On A.Ref = B.Id Group By B.Id",
       "SELECT B.Id, COUNT(*), MAX(A.X) FROM Ta AS A INNER JOIN Ta AS B ON A.Ref = B.Id GROUP BY B.Id", {}},
      {"Select A.X, Count(B.Id), Min(B.T) From Ta As A Left Join Ta As B On A.Ref = B.Id Group By A.X",
       "SELECT A.X, COUNT(B.Id), MIN(B.T) FROM Ta AS A LEFT JOIN Ta AS B ON A.Ref = B.Id GROUP BY A.X "
       "HAVING A.X IS NOT NULL",
       {}},
      {"Select A.Id, B.Id, C.Id From Ta As A Inner Join Ta As B On A.Ref = B.Id Inner Join Ta As C On B.Ref = C.Id",
       "SELECT A.Id, B.Id, C.Id FROM Ta AS A INNER JOIN Ta AS B ON A.Ref = B.Id INNER JOIN Ta AS C ON B.Ref = C.Id",
       {}},
      // Another table between two reads of one.
      {"Select A.Id, Tb.Id, C.Id From Ta As A Inner Join Tb On A.Id = Tb.Ref Inner Join Ta As C On Tb.Y = C.X",
       "SELECT A.Id, Tb.Id, C.Id FROM Ta AS A INNER JOIN Tb ON A.Id = Tb.Ref INNER JOIN Ta AS C ON Tb.Y = C.X", {}},
  };
  // Each read once more with its aliases written without As.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  std::vector<std::string> bare;
  bare.reserve(all.size());
  for (const Case& c : cases) {
    std::string text = c.ours;
    for (size_t at; (at = text.find(" As ")) != std::string::npos;) text.erase(at, 3);
    bare.push_back(text);
  }
  for (size_t k = 0; k < bare.size(); ++k) all.push_back({bare[k].c_str(), all[k].theirs, all[k].ordered});
  for (const Case& c : all) {
    std::vector<Row> mine;
    const std::string failed = ours(c.ours, &mine);
    EXPECT_EQ(failed, "") << c.ours;
    if (!failed.empty()) continue;
    std::vector<Row> expected = theirs(c.theirs);
    EXPECT_FALSE(expected.empty()) << c.theirs;
    if (!c.ordered.empty()) { EXPECT_EQ(project(mine, c.ordered), project(expected, c.ordered)) << c.ours; }
    std::sort(mine.begin(), mine.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(mine, expected) << c.ours;
  }
}

// Orderings by fields the view does not show, worked out by the query or
// read from a table without being shown, step through the sort step: the
// rows are those read through a run, in the same order, and SQLite's in
// its order (every ordering ends in keys, so no two rows tie).
TEST_F(Differential, OrderingsByFieldsNotShownStep) {
  const std::pair<const char*, const char*> cases[] = {
      {"Select Id From Ta Order By X, Id", "SELECT Id FROM Ta ORDER BY X NULLS LAST, Id"},
      {"Select Id, T From Ta Where Id > 4 Order By X * 2 Desc, Id",
       "SELECT Id, T FROM Ta WHERE Id > 4 ORDER BY X * 2 DESC NULLS FIRST, Id"},
      {"Select T From Ta Order By R + X, Id", "SELECT T FROM Ta ORDER BY R + X NULLS LAST, Id"},
      {"Select Id From Ta Where X > 2 Order By -X, R Desc, Id",
       "SELECT Id FROM Ta WHERE X > 2 ORDER BY -X NULLS LAST, R DESC NULLS FIRST, Id"},
      {"Select Tb.Id From Tb Inner Join Ta On Tb.Ref = Ta.Id Order By Ta.X + Tb.Y, Tb.Id",
       "SELECT Tb.Id FROM Tb INNER JOIN Ta ON Tb.Ref = Ta.Id ORDER BY Ta.X + Tb.Y NULLS LAST, Tb.Id"},
      {"Select Ta.Id From Ta Left Join Tb On Ta.Id = Tb.Ref Order By Tb.S Desc, Ta.Id, Tb.Id",
       "SELECT Ta.Id FROM Ta LEFT JOIN Tb ON Ta.Id = Tb.Ref ORDER BY Tb.S DESC NULLS FIRST, Ta.Id, Tb.Id NULLS LAST"},
      {"Select Ta.T From Ta Right Join Tb On Ta.Id = Tb.Ref Order By Tb.Y * 3 - Tb.Id Desc, Tb.Id",
       "SELECT Ta.T FROM Ta RIGHT JOIN Tb ON Ta.Id = Tb.Ref ORDER BY Tb.Y * 3 - Tb.Id DESC NULLS FIRST, Tb.Id"},
      {"Select Tc.Id, Ta.T From Ta, Tb Inner Join Tc On Tb.Id = Tc.Ref Where Ta.Id < 3 "
       "Order By Tb.Y * 10 - Ta.X, Ta.Id, Tc.Id",
       "SELECT Tc.Id, Ta.T FROM Ta, (Tb INNER JOIN Tc ON Tb.Id = Tc.Ref) WHERE Ta.Id < 3 "
       "ORDER BY Tb.Y * 10 - Ta.X NULLS LAST, Ta.Id, Tc.Id"},
      {"Select Count(*), Max(R) From Ta Group By X Order By X Desc",
       "SELECT COUNT(*), MAX(R) FROM Ta GROUP BY X HAVING X IS NOT NULL ORDER BY X DESC"},
      {"Select Tb.Y, Count(*) From Tb Inner Join Tc On Tb.Id = Tc.Ref Group By Tb.Y Order By Tb.Y * -1",
       "SELECT Tb.Y, COUNT(*) FROM Tb INNER JOIN Tc ON Tb.Id = Tc.Ref GROUP BY Tb.Y HAVING Tb.Y IS NOT NULL "
       "ORDER BY Tb.Y * -1"},
  };
  for (const auto& [sql, theirs_sql] : cases) {
    std::vector<Row> filled, read;
    bool stepped = false;
    ASSERT_EQ(ours(sql, &filled), "") << sql;
    ASSERT_EQ(ours(sql, &read, true, &stepped), "") << sql;
    EXPECT_TRUE(stepped) << sql;
    EXPECT_EQ(read, filled) << sql;
    EXPECT_FALSE(filled.empty()) << sql;
    EXPECT_EQ(read, theirs(theirs_sql)) << sql;
  }
}

// Groups ordered by aggregates, shown or not, alone or inside a
// calculation, come in the order of those aggregates: through a run, stepped,
// and as SQLite orders them (every ordering ends in the group key, so no
// two rows tie).
TEST_F(Differential, GroupsOrderByTheirAggregates) {
  const std::pair<const char*, const char*> cases[] = {
      {"Select X, Count(*) From Ta Group By X Order By Count(*) * 2 Desc, X",
       "SELECT X, COUNT(*) FROM Ta GROUP BY X HAVING X IS NOT NULL ORDER BY COUNT(*) * 2 DESC, X"},
      {"Select X, Count(*) From Ta Group By X Order By Sum(R), X",
       "SELECT X, COUNT(*) FROM Ta GROUP BY X HAVING X IS NOT NULL ORDER BY COALESCE(SUM(R), 0), X"},
      {"Select T, Max(X) From Ta Group By T Order By Min(R) Desc, T",
       "SELECT T, MAX(X) FROM Ta GROUP BY T HAVING T IS NOT NULL ORDER BY MIN(R) DESC NULLS FIRST, T"},
      {"Select X, Sum(R) From Ta Group By X Order By Sum(R) - Count(T) * 3, X",
       "SELECT X, COALESCE(SUM(R), 0) FROM Ta GROUP BY X HAVING X IS NOT NULL "
       "ORDER BY COALESCE(SUM(R), 0) - COUNT(T) * 3, X"},
      {"Select Tb.Y, Count(*) From Tb Inner Join Ta On Tb.Ref = Ta.Id Group By Tb.Y Order By Average(Ta.R), Tb.Y",
       "SELECT Tb.Y, COUNT(*) FROM Tb INNER JOIN Ta ON Tb.Ref = Ta.Id GROUP BY Tb.Y HAVING Tb.Y IS NOT NULL "
       "ORDER BY AVG(Ta.R) NULLS LAST, Tb.Y"},
      {"Select Tb.Id, Max(Tc.V) From Tb Left Join Tc On Tb.Id = Tc.Ref Group By Tb.Id "
       "Order By Count(Tc.Id) Desc, Max(Tc.Q), Tb.Id",
       "SELECT Tb.Id, MAX(Tc.V) FROM Tb LEFT JOIN Tc ON Tb.Id = Tc.Ref GROUP BY Tb.Id "
       "ORDER BY COUNT(Tc.Id) DESC, MAX(Tc.Q) NULLS LAST, Tb.Id"},
      {"Select B.X, Count(*) From Ta As A Inner Join Ta As B On A.Ref = B.Id Group By B.X "
       "Order By Sum(A.R) Desc, B.X",
       "SELECT B.X, COUNT(*) FROM Ta AS A INNER JOIN Ta AS B ON A.Ref = B.Id GROUP BY B.X HAVING B.X IS NOT NULL "
       "ORDER BY COALESCE(SUM(A.R), 0) DESC, B.X"},
      {"Select Tc.Z, Count(*) From Ta, Tb Inner Join Tc On Tb.Id = Tc.Ref Where Ta.Id = Tb.Ref Group By Tc.Z "
       "Order By Min(Ta.T), Tc.Z Desc",
       "SELECT Tc.Z, COUNT(*) FROM Ta, (Tb INNER JOIN Tc ON Tb.Id = Tc.Ref) WHERE Ta.Id = Tb.Ref GROUP BY Tc.Z "
       "HAVING Tc.Z IS NOT NULL ORDER BY MIN(Ta.T) NULLS LAST, Tc.Z DESC"},
      {"Select Ref, Count(*) From Ta Where X > 2 Group By Ref Having Sum(X) > 5 Order By Max(R) * -1, Ref",
       "SELECT Ref, COUNT(*) FROM Ta WHERE X > 2 GROUP BY Ref HAVING Ref IS NOT NULL AND SUM(X) > 5 "
       "ORDER BY MAX(R) * -1 NULLS LAST, Ref"},
  };
  expect_sqlites_rows(cases, 3, SIZE_MAX);
}

// Groups folded from joined rows take each row's values straight from the
// records the joins stand on: Sums, Mins and Maxes of Integers and Reals
// (nulls among them), over pairings of every row with every row, inner
// and left joins (a missing partner's fields null), with and without
// group keys, give SQLite's rows, stepped and through a run.
TEST_F(Differential, GroupsOverJoinedRowsFoldEachRowsValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"Select Count(*), Max(Tb.S), Min(Tb.Y), Sum(Ta.X), Sum(Tb.S) From Ta, Tb",
       "SELECT COUNT(*), MAX(Tb.S), MIN(Tb.Y), COALESCE(SUM(Ta.X), 0), COALESCE(SUM(Tb.S), 0) FROM Ta, Tb"},
      {"Select Count(*), Min(Ta.R), Max(Ta.X), Max(Tc.Q) From Ta, Tc Where Tc.Z > 2",
       "SELECT COUNT(*), MIN(Ta.R), MAX(Ta.X), MAX(Tc.Q) FROM Ta, Tc WHERE Tc.Z > 2"},
      {"Select Ta.X, Count(*), Max(Tb.S), Min(Tb.S), Sum(Tb.Y) From Ta, Tb Group By Ta.X",
       "SELECT Ta.X, COUNT(*), MAX(Tb.S), MIN(Tb.S), COALESCE(SUM(Tb.Y), 0) FROM Ta, Tb GROUP BY Ta.X "
       "HAVING Ta.X IS NOT NULL"},
      {"Select Tb.Id, Count(Tc.Id), Sum(Tc.Q), Min(Tc.Z), Max(Tc.Q) From Tb Left Join Tc On Tb.Id = Tc.Ref "
       "Group By Tb.Id",
       "SELECT Tb.Id, COUNT(Tc.Id), COALESCE(SUM(Tc.Q), 0), MIN(Tc.Z), MAX(Tc.Q) FROM Tb LEFT JOIN Tc "
       "ON Tb.Id = Tc.Ref GROUP BY Tb.Id"},
      {"Select Count(*), Sum(Ta.R), Max(Tb.Y) From Ta Inner Join Tb On Ta.Id = Tb.Ref",
       "SELECT COUNT(*), COALESCE(SUM(Ta.R), 0), MAX(Tb.Y) FROM Ta INNER JOIN Tb ON Ta.Id = Tb.Ref"},
      {"Select Tb.Y, Sum(Ta.X), Min(Ta.R) From Tb Left Join Ta On Tb.Ref = Ta.Id Group By Tb.Y",
       "SELECT Tb.Y, COALESCE(SUM(Ta.X), 0), MIN(Ta.R) FROM Tb LEFT JOIN Ta ON Tb.Ref = Ta.Id GROUP BY Tb.Y "
       "HAVING Tb.Y IS NOT NULL"},
  };
  expect_sqlites_rows(cases, 1, SIZE_MAX);
}

// A join on Integers that are no key finds its partners in an index kept
// by the Integers themselves: negative values, the largest and smallest,
// nulls (no partner) and repeats give SQLite's pairs, inner and left,
// stepped and through a run.
TEST_F(Differential, JoinsOnIntegersThatAreNoKeyFindEveryPartner) {
  TableDesc* p = shop::make_table(h_, "Tp", {{"Id", kTypeInteger, true}, {"N", kTypeInteger}}, true);
  TableDesc* q = shop::make_table(h_, "Tq", {{"Id", kTypeInteger, true}, {"M", kTypeInteger}}, true);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  exec("CREATE TABLE Tp (Id INTEGER PRIMARY KEY, N INTEGER)");
  exec("CREATE TABLE Tq (Id INTEGER PRIMARY KEY, M INTEGER)");
  const char* const ns[] = {"-5", "3", "", "-2147483647", "2147483645", "0", "3", "-1", "7"};
  const char* const ms[] = {"3", "-5", "-1", "", "2147483645", "-2147483647", "3", "8", "-5", "0", "1"};
  int id = 1;
  for (const char* n : ns) {
    const std::string key = std::to_string(id++);
    ASSERT_EQ(shop::outcome(shop::add_record(p, {key.c_str(), n})), "") << n;
    exec("INSERT INTO Tp VALUES (" + key + ", " + (*n ? n : "NULL") + ")");
  }
  for (const char* m : ms) {
    const std::string key = std::to_string(id++);
    ASSERT_EQ(shop::outcome(shop::add_record(q, {key.c_str(), m})), "") << m;
    exec("INSERT INTO Tq VALUES (" + key + ", " + (*m ? m : "NULL") + ")");
  }
  const std::pair<const char*, const char*> cases[] = {
      {"Select Tp.Id, Tq.Id From Tp Inner Join Tq On Tp.N = Tq.M",
       "SELECT Tp.Id, Tq.Id FROM Tp INNER JOIN Tq ON Tp.N = Tq.M"},
      {"Select Tp.Id, Tq.Id, Tq.M From Tp Left Join Tq On Tp.N = Tq.M",
       "SELECT Tp.Id, Tq.Id, Tq.M FROM Tp LEFT JOIN Tq ON Tp.N = Tq.M"},
      {"Select Tp.N, Count(Tq.Id), Min(Tq.Id) From Tp Left Join Tq On Tp.N = Tq.M Group By Tp.N",
       "SELECT Tp.N, COUNT(Tq.Id), MIN(Tq.Id) FROM Tp LEFT JOIN Tq ON Tp.N = Tq.M GROUP BY Tp.N "
       "HAVING Tp.N IS NOT NULL"},
  };
  expect_sqlites_rows(cases, 1, SIZE_MAX);
}

// A DISTINCT grouping sorts on an aggregate its list shows, through a run,
// stepped and as SQLite sorts it; an aggregate the list does not show, or
// a calculation of one, is refused as any other such ordering is (one row
// may stand for groups whose aggregates differ).
TEST_F(Differential, DistinctGroupsSortOnTheAggregatesTheyShow) {
  const std::pair<const char*, const char*> cases[] = {
      {"Select Distinct X, Count(*) From Ta Group By X Order By Count(*) Desc, X",
       "SELECT DISTINCT X, COUNT(*) FROM Ta GROUP BY X HAVING X IS NOT NULL ORDER BY COUNT(*) DESC, X"},
      {"Select Distinct Count(*) From Ta Group By X Order By Count(*)",
       "SELECT DISTINCT COUNT(*) FROM Ta GROUP BY X HAVING X IS NOT NULL ORDER BY COUNT(*)"},
      {"Select Distinct T, Max(X) From Ta Group By T Order By Max(X) Desc, T",
       "SELECT DISTINCT T, MAX(X) FROM Ta GROUP BY T HAVING T IS NOT NULL ORDER BY MAX(X) DESC NULLS FIRST, T"},
      {"Select Distinct Sum(R) As S, Min(Id) From Ta Group By X Order By Sum(R), Min(Id)",
       "SELECT DISTINCT COALESCE(SUM(R), 0), MIN(Id) FROM Ta GROUP BY X HAVING X IS NOT NULL "
       "ORDER BY COALESCE(SUM(R), 0), MIN(Id)"},
      {"Select Distinct Tb.Y, Count(*) From Tb Inner Join Ta On Tb.Ref = Ta.Id Group By Tb.Y "
       "Order By Count(*), Tb.Y Desc",
       "SELECT DISTINCT Tb.Y, COUNT(*) FROM Tb INNER JOIN Ta ON Tb.Ref = Ta.Id GROUP BY Tb.Y "
       "HAVING Tb.Y IS NOT NULL ORDER BY COUNT(*), Tb.Y DESC"},
  };
  expect_sqlites_rows(cases, 3, SIZE_MAX);
  for (const char* sql : {"Select Distinct X, Max(R) From Ta Group By X Order By Count(*)",
                          "Select Distinct X, Count(*) From Ta Group By X Order By Count(*) * 2"}) {
    std::vector<Row> rows;
    EXPECT_EQ(ours(sql, &rows).rfind("ErOrderBy: ", 0), 0u) << sql << ": " << ours(sql, &rows);
  }
}

// An aggregate in the ordering of a query that names no groups is one over
// the whole set, as one in the select list is: the rows the WHERE passes
// make one group (SQLite's one row), never a value per record; a field
// shown beside it that is no aggregate is refused as it is beside an
// aggregate of the list.
TEST_F(Differential, AnAggregateOrderingWithoutGroupsIsOneOverTheWholeSet) {
  const std::pair<const char*, const char*> cases[] = {
      {"Select Count(*), Max(R) From Ta Where X > 2 Order By Sum(X)",
       "SELECT COUNT(*), MAX(R) FROM Ta WHERE X > 2 ORDER BY SUM(X)"},
      {"Select Min(Tb.Y), Count(Ta.T) From Tb Inner Join Ta On Tb.Ref = Ta.Id Order By Max(Ta.R) Desc",
       "SELECT MIN(Tb.Y), COUNT(Ta.T) FROM Tb INNER JOIN Ta ON Tb.Ref = Ta.Id ORDER BY MAX(Ta.R) DESC"},
  };
  expect_sqlites_rows(cases, 1, 1);
  for (const char* sql : {"Select Id, X From Ta Order By Sum(X) Desc", "Select X From Ta Where Id < 9 Order By Count(*)"}) {
    std::vector<Row> rows;
    const std::string outcome = ours(sql, &rows);
    EXPECT_EQ(outcome.rfind("ErField: ", 0), 0u) << sql << ": " << outcome;
    EXPECT_TRUE(rows.empty()) << sql;
  }
}

// Like over a Text key reads a key range from the pattern's fixed
// beginning: every record the pattern matches is still found, whatever
// the case of its letters, stepped or through a run, with the pattern given
// or a parameter's.  SQLite's LIKE (without case, "%" and "_") is the check.
TEST_F(Differential, LikeOnATextKeyFindsEveryMatch) {
  TableDesc* t = shop::make_table(h_, "Tk", {{"Name", kTypeText, true}, {"Num", kTypeInteger}}, true);
  ASSERT_NE(t, nullptr);
  exec("CREATE TABLE Tk (Name TEXT PRIMARY KEY COLLATE NOCASE, Num INTEGER)");
  const char* const names[] = {"ab", "Abc", "abd", "ABE", "aa", "b", "Ba", "bab", "abz", "ac", "a", "ab c", "zz", "Zab"};
  int n = 0;
  for (const char* name : names) {
    const std::string number = std::to_string(n++);
    ASSERT_FALSE(shop::add_record(t, {name, number.c_str()}));
    exec(std::string("INSERT INTO Tk VALUES ('") + name + "', " + number + ")");
  }
  const char* const patterns[] = {"ab*", "AB*", "a*", "ab?", "b*", "Ba*", "ab", "abc*", "z*", "ab *", "aB*c", "*b", "A?"};
  for (const char* pattern : patterns) {
    std::string like = pattern;
    for (char& c : like) c = c == '*' ? '%' : c == '?' ? '_' : c;
    const std::string theirs_sql = "SELECT Name, Num FROM Tk WHERE Name LIKE '" + like + "' ORDER BY Num";
    for (const std::string& sql : {"Select Name, Num From Tk Where Name Like '" + std::string(pattern) + "' Order By Num",
                                   "Select Name, Num From Tk Where Name Like '" + std::string(pattern) + "' And Num >= 0 "
                                   "Order By Num"}) {
      std::vector<Row> filled, read;
      ASSERT_EQ(ours(sql, &filled), "") << sql;
      ASSERT_EQ(ours(sql, &read, true), "") << sql;
      EXPECT_EQ(read, filled) << sql;
      EXPECT_EQ(filled, theirs(theirs_sql)) << sql;
    }
    std::vector<Row> filled, read;
    const std::string sql = "Parameters P Text Select Name, Num From Tk Where Name Like P Order By Num";
    ASSERT_EQ(with_parameters(sql, {pattern}, &filled, false, nullptr), "") << pattern;
    ASSERT_EQ(with_parameters(sql, {pattern}, &read, true, nullptr), "") << pattern;
    EXPECT_EQ(read, filled) << pattern;
    EXPECT_EQ(filled, theirs(theirs_sql)) << pattern;
  }
}

// Queries with parameters step with the values given: the rows are those
// read through a run with the same values, in the same order, and
// SQLite's with the values written in.  The values are the reader's own
// copy: the buffer they came in may go before the first row is read.
TEST_F(Differential, QueriesWithParametersStepWithTheirValues) {
  struct Case {
    const char* ours;
    const char* theirs;  // {0}: Low, {1}: Word
  };
  const Case cases[] = {
      {"Parameters Low Integer Select Id, X From Ta Where X > Low", "SELECT Id, X FROM Ta WHERE X > {0}"},
      {"Parameters Low Integer, Word Text Select Id, T From Ta Where X >= Low Or T = Word Order By T, Id",
       "SELECT Id, T FROM Ta WHERE X >= {0} OR T = '{1}' ORDER BY T NULLS LAST, Id"},
      {"Parameters Low Integer Select Id From Ta Where Id >= 3 And X < Low Order By R Desc, Id",
       "SELECT Id FROM Ta WHERE Id >= 3 AND X < {0} ORDER BY R DESC NULLS FIRST, Id"},
      {"Parameters Low Integer Select Tb.Id, Ta.X From Tb Inner Join Ta On Tb.Ref = Ta.Id Where Ta.X > Low",
       "SELECT Tb.Id, Ta.X FROM Tb INNER JOIN Ta ON Tb.Ref = Ta.Id WHERE Ta.X > {0}"},
      {"Parameters Low Integer Select Tb.Id, Ta.Id From Tb Inner Join Ta On Tb.Ref = Ta.Id "
       "Where Ta.R > Low And Tb.Y < Low + 4",
       "SELECT Tb.Id, Ta.Id FROM Tb INNER JOIN Ta ON Tb.Ref = Ta.Id WHERE Ta.R > {0} AND Tb.Y < {0} + 4"},
      {"Parameters Low Integer Select Ta.Id, Tb.Id From Ta Left Join Tb On Ta.Id = Tb.Ref And Tb.Y > Low",
       "SELECT Ta.Id, Tb.Id FROM Ta LEFT JOIN Tb ON Ta.Id = Tb.Ref AND Tb.Y > {0}"},
      {"Parameters Low Integer, Word Text Select Ta.Id, Tb.Id From Ta Inner Join Tb On Ta.X = Tb.Y "
       "Where Tb.U = Word Or Ta.Id < Low",
       "SELECT Ta.Id, Tb.Id FROM Ta INNER JOIN Tb ON Ta.X = Tb.Y WHERE Tb.U = '{1}' OR Ta.Id < {0}"},
      {"Parameters Low Integer Select X, Count(*), Sum(R) From Ta Where Id > Low Group By X",
       "SELECT X, COUNT(*), COALESCE(SUM(R), 0) FROM Ta WHERE Id > {0} GROUP BY X HAVING X IS NOT NULL"},
      {"Parameters Low Integer Select X, Count(*) From Ta Group By X Having Count(*) > Low - 3",
       "SELECT X, COUNT(*) FROM Ta GROUP BY X HAVING X IS NOT NULL AND COUNT(*) > {0} - 3"},
      {"Parameters Low Integer Select Tb.Id, Count(*), Max(Tc.Q) From Tb Inner Join Tc On Tb.Id = Tc.Ref "
       "Where Tc.Z > Low Group By Tb.Id",
       "SELECT Tb.Id, COUNT(*), MAX(Tc.Q) FROM Tb INNER JOIN Tc ON Tb.Id = Tc.Ref WHERE Tc.Z > {0} GROUP BY Tb.Id"},
      {"Parameters Low Integer Select Id From Ta Where X > Low Order By X * Low, Id",
       "SELECT Id FROM Ta WHERE X > {0} ORDER BY X * {0} NULLS LAST, Id"},
      // Groupings whose input a parameter bounds, by key range or not.
      {"Parameters Low Integer Select Count(*), Sum(X) From Ta Where Id > Low",
       "SELECT COUNT(*), COALESCE(SUM(X), 0) FROM Ta WHERE Id > {0}"},
      {"Parameters Low Real Select X, Count(*) From Ta Where Id > Low Group By X",
       "SELECT X, COUNT(*) FROM Ta WHERE Id > {0} GROUP BY X HAVING X IS NOT NULL"},
      {"Parameters Low Integer Select X, Count(*) From Ta Where Id > Low And X > 2 Group By X",
       "SELECT X, COUNT(*) FROM Ta WHERE Id > {0} AND X > 2 GROUP BY X HAVING X IS NOT NULL"},
      {"Parameters Low Integer Select Id, Sum(X) From Ta Where Id > Low Group By Id",
       "SELECT Id, COALESCE(SUM(X), 0) FROM Ta WHERE Id > {0} GROUP BY Id"},
      {"Parameters Low Integer Select Count(*), Max(S) From Tb Where Id > Low And Ref > 3",
       "SELECT COUNT(*), MAX(S) FROM Tb WHERE Id > {0} AND Ref > 3"},
      {"Parameters Low Integer, Word Select T, Count(*) From Ta Where T >= Word And Id > Low Group By T",
       "SELECT T, COUNT(*) FROM Ta WHERE T >= '{1}' AND Id > {0} GROUP BY T HAVING T IS NOT NULL"},
      {"Parameters Low Integer Select Tb.Y, Count(*) From Tb Inner Join Tc On Tb.Id = Tc.Ref Where Tb.Id > Low "
       "Group By Tb.Y",
       "SELECT Tb.Y, COUNT(*) FROM Tb INNER JOIN Tc ON Tb.Id = Tc.Ref WHERE Tb.Id > {0} GROUP BY Tb.Y "
       "HAVING Tb.Y IS NOT NULL"},
      {"Parameters Low Integer Select Id, Count(*) From Ta Where Id >= Low And Id < Low + 10 Group By Id",
       "SELECT Id, COUNT(*) FROM Ta WHERE Id >= {0} AND Id < {0} + 10 GROUP BY Id"},
      {"Parameters Low Integer, Word Text Select T, Count(*), Min(Id) From Ta Where X < Low Or T = Word Group By T",
       "SELECT T, COUNT(*), MIN(Id) FROM Ta WHERE X < {0} OR T = '{1}' GROUP BY T HAVING T IS NOT NULL"},
      {"Parameters Low Integer Select Ta.X, Count(*) From Ta Inner Join Tb On Ta.Id = Tb.Ref Where Tb.Id > Low "
       "Group By Ta.X Order By Count(*) Desc, Ta.X",
       "SELECT Ta.X, COUNT(*) FROM Ta INNER JOIN Tb ON Ta.Id = Tb.Ref WHERE Tb.Id > {0} GROUP BY Ta.X "
       "HAVING Ta.X IS NOT NULL ORDER BY COUNT(*) DESC, Ta.X"},
      // A join whose second operand is a join, paired with the first table's
      // records that a parameter chooses.
      {"Parameters Low Integer Select Ta.Id, Tb.Id, Tc.Id From Ta, Tb Inner Join Tc On Tb.Id = Tc.Ref "
       "Where Ta.X >= Low And Ta.Id < 6",
       "SELECT Ta.Id, Tb.Id, Tc.Id FROM Ta, (Tb INNER JOIN Tc ON Tb.Id = Tc.Ref) WHERE Ta.X >= {0} AND Ta.Id < 6"},
      {"Parameters Low Integer Select Ta.Id, Tb.Id, Tc.Id From Ta, Tb Inner Join Tc On Tb.Id = Tc.Ref "
       "Where Ta.Id = Tb.Ref And Tc.Z > Low",
       "SELECT Ta.Id, Tb.Id, Tc.Id FROM Ta, (Tb INNER JOIN Tc ON Tb.Id = Tc.Ref) WHERE Ta.Id = Tb.Ref AND Tc.Z > {0}"},
      {"Parameters Low Integer Select Ta.Id, Tb.Id, Tc.Id From Ta, Tb Left Join Tc On Tb.Id = Tc.Ref "
       "Where Ta.Id = Tb.Ref And Ta.X < Low",
       "SELECT Ta.Id, Tb.Id, Tc.Id FROM Ta, (Tb LEFT JOIN Tc ON Tb.Id = Tc.Ref) WHERE Ta.Id = Tb.Ref AND Ta.X < {0}"},
      {"Parameters Low Integer Select Ta.Id, Tb.Id, Tc.Id From Ta, Tb Left Join Tc On Tb.Id = Tc.Ref "
       "Where Ta.Id = Low And Tb.Y > Low",
       "SELECT Ta.Id, Tb.Id, Tc.Id FROM Ta, (Tb LEFT JOIN Tc ON Tb.Id = Tc.Ref) WHERE Ta.Id = {0} AND Tb.Y > {0}"},
      {"Parameters Low Integer, Word Text Select Ta.T, Tb.U, Tc.V From Ta, Tb Outer Join Tc On Tb.Id = Tc.Ref "
       "Where Ta.Id < Low Or Ta.T = Word Order By Tc.V, Tb.U, Ta.T",
       "SELECT Ta.T, Tb.U, Tc.V FROM Ta, (Tb FULL JOIN Tc ON Tb.Id = Tc.Ref) WHERE Ta.Id < {0} OR Ta.T = '{1}' "
       "ORDER BY Tc.V NULLS LAST, Tb.U NULLS LAST, Ta.T NULLS LAST"},
      // Key ranges on a parameter at a joined table, grouped or not.
      {"Parameters Low Integer Select Tb.Id, Ta.X From Tb Inner Join Ta On Tb.Ref = Ta.Id Where Ta.Id > Low",
       "SELECT Tb.Id, Ta.X FROM Tb INNER JOIN Ta ON Tb.Ref = Ta.Id WHERE Ta.Id > {0}"},
      {"Parameters Low Integer Select Tb.Id, Ta.X From Tb Inner Join Ta On Tb.Ref = Ta.Id Where Ta.Id = Low",
       "SELECT Tb.Id, Ta.X FROM Tb INNER JOIN Ta ON Tb.Ref = Ta.Id WHERE Ta.Id = {0}"},
      {"Parameters Low Integer Select Ta.Id, Tb.Id From Ta Inner Join Tb On Ta.X = Tb.Y Where Tb.Id < Low",
       "SELECT Ta.Id, Tb.Id FROM Ta INNER JOIN Tb ON Ta.X = Tb.Y WHERE Tb.Id < {0}"},
      {"Parameters Low Integer Select Ta.Id, Tb.Id From Ta Left Join Tb On Ta.X = Tb.Y And Tb.Id < Low",
       "SELECT Ta.Id, Tb.Id FROM Ta LEFT JOIN Tb ON Ta.X = Tb.Y AND Tb.Id < {0}"},
      {"Parameters Low Integer Select Ta.X, Count(*) From Tb Inner Join Ta On Tb.Ref = Ta.Id Where Ta.Id >= Low "
       "Group By Ta.X",
       "SELECT Ta.X, COUNT(*) FROM Tb INNER JOIN Ta ON Tb.Ref = Ta.Id WHERE Ta.Id >= {0} GROUP BY Ta.X "
       "HAVING Ta.X IS NOT NULL"},
      {"Parameters Low Integer Select Ta.Id, Count(Tb.Id) From Ta Left Join Tb On Ta.Id = Tb.Ref Where Ta.Id > Low "
       "Group By Ta.Id",
       "SELECT Ta.Id, COUNT(Tb.Id) FROM Ta LEFT JOIN Tb ON Ta.Id = Tb.Ref WHERE Ta.Id > {0} GROUP BY Ta.Id"},
      {"Parameters Low Integer Select Ta.Id, Tb.Id, Tc.Id From Ta, Tb Inner Join Tc On Tb.Id = Tc.Ref "
       "Where Tb.Id = Low And Ta.Id < 4",
       "SELECT Ta.Id, Tb.Id, Tc.Id FROM Ta, (Tb INNER JOIN Tc ON Tb.Id = Tc.Ref) WHERE Tb.Id = {0} AND Ta.Id < 4"},
      {"Parameters Low Integer Select Ta.Id, Tb.Id, Tc.Id From Ta, Tb Inner Join Tc On Tb.Id = Tc.Ref "
       "Where Tc.Id > Low And Ta.Id = Tb.Ref",
       "SELECT Ta.Id, Tb.Id, Tc.Id FROM Ta, (Tb INNER JOIN Tc ON Tb.Id = Tc.Ref) WHERE Tc.Id > {0} AND Ta.Id = Tb.Ref"},
      {"Parameters Low Integer Select Ta.Id, Tb.Id, Tc.Id From Ta, Tb Left Join Tc On Tb.Id = Tc.Ref "
       "Where Ta.Id = Low And Tb.Id < 9",
       "SELECT Ta.Id, Tb.Id, Tc.Id FROM Ta, (Tb LEFT JOIN Tc ON Tb.Id = Tc.Ref) WHERE Ta.Id = {0} AND Tb.Id < 9"},
      {"Parameters Low Integer Select Ta.Id, Tb.Id, Tc.Id From Ta, Tb Inner Join Tc On Tb.Id = Tc.Ref And Tc.Id > Low "
       "Where Ta.Id < 3",
       "SELECT Ta.Id, Tb.Id, Tc.Id FROM Ta, (Tb INNER JOIN Tc ON Tb.Id = Tc.Ref AND Tc.Id > {0}) WHERE Ta.Id < 3"},
      {"Parameters Low Integer Select Ta.Id, Tb.Id, Tc.Id From Ta, Tb Left Join Tc On Tb.Id = Tc.Ref And Tc.Z = Low "
       "Where Ta.Id = Tb.Ref",
       "SELECT Ta.Id, Tb.Id, Tc.Id FROM Ta, (Tb LEFT JOIN Tc ON Tb.Id = Tc.Ref AND Tc.Z = {0}) WHERE Ta.Id = Tb.Ref"},
      {"Parameters Low Integer Select Ta.Id, Tb.Id, Tc.Id From Ta, Tb Inner Join Tc On Tb.Id = Tc.Ref "
       "Where Tc.Id = Low And Ta.Id < 5",
       "SELECT Ta.Id, Tb.Id, Tc.Id FROM Ta, (Tb INNER JOIN Tc ON Tb.Id = Tc.Ref) WHERE Tc.Id = {0} AND Ta.Id < 5"},
      {"Parameters Low Integer Select Ta.Id, Tc.Id From Ta Inner Join Tc On Tc.Ref = Ta.Id "
       "Where Ta.Id = Low",
       "SELECT Ta.Id, Tc.Id FROM Ta INNER JOIN Tc ON Tc.Ref = Ta.Id WHERE Ta.Id = {0}"},
      {"Parameters Low Integer Select Tb.Id, Count(*) From Ta, Tb Inner Join Tc On Tb.Id = Tc.Ref "
       "Where Ta.Id = Tb.Ref And Ta.Id > Low Group By Tb.Id",
       "SELECT Tb.Id, COUNT(*) FROM Ta, (Tb INNER JOIN Tc ON Tb.Id = Tc.Ref) WHERE Ta.Id = Tb.Ref AND Ta.Id > {0} "
       "GROUP BY Tb.Id"},
      {"Parameters Low Integer Select Tc.Id, Tb.Id, Ta.Id From Tc Inner Join Tb On Tc.Ref = Tb.Id "
       "Inner Join Ta On Tb.Ref = Ta.Id Where Ta.Id > Low And Tb.Id < Low + 20",
       "SELECT Tc.Id, Tb.Id, Ta.Id FROM Tc INNER JOIN Tb ON Tc.Ref = Tb.Id INNER JOIN Ta ON Tb.Ref = Ta.Id "
       "WHERE Ta.Id > {0} AND Tb.Id < {0} + 20"},
      {"Parameters Low Integer Select Ta.Id, Count(*), Max(Tc.Z) From Ta, Tb Right Join Tc On Tb.Id = Tc.Ref "
       "Where Ta.Id <= Low And Tc.Z > Low Group By Ta.Id",
       "SELECT Ta.Id, COUNT(*), MAX(Tc.Z) FROM Ta, (Tb RIGHT JOIN Tc ON Tb.Id = Tc.Ref) WHERE Ta.Id <= {0} "
       "AND Tc.Z > {0} GROUP BY Ta.Id"},
  };
  for (const Case& c : cases) {
    bool some_rows = false;
    for (const char* low : {"3", "6", "0", "17"}) {
      const std::vector<std::string> values = {low, "cd"};
      std::string theirs_sql = c.theirs;
      for (size_t k = 0; k < values.size(); ++k)
        for (size_t at; (at = theirs_sql.find("{" + std::to_string(k) + "}")) != std::string::npos;)
          theirs_sql.replace(at, 3, values[k]);
      std::vector<Row> filled, read;
      bool stepped = false;
      ASSERT_EQ(with_parameters(c.ours, values, &filled, false, nullptr), "") << c.ours;
      ASSERT_EQ(with_parameters(c.ours, values, &read, true, &stepped), "") << c.ours;
      EXPECT_TRUE(stepped) << c.ours;
      EXPECT_EQ(read, filled) << c.ours << " with " << low;
      std::vector<Row> windowed;
      ASSERT_EQ(with_parameters(c.ours, values, &windowed, true, nullptr), "") << c.ours;
      EXPECT_EQ(windowed, filled) << c.ours << " with " << low;
      std::vector<Row> expected = theirs(theirs_sql);
      some_rows = some_rows || !expected.empty();
      if (std::string(c.ours).find(" Order By ") == std::string::npos) {
        std::sort(read.begin(), read.end());
        std::sort(expected.begin(), expected.end());
      }
      EXPECT_EQ(read, expected) << c.ours << " with " << low;
    }
    EXPECT_TRUE(some_rows) << c.theirs;
  }
}

// Stored queries with groups or DISTINCT of their own, read as tables by
// other queries (alone, filtered, ordered, joined to a table either way,
// grouped again, made distinct): SQLite's rows of the same query written
// as a sub-query in FROM, and the same rows read through a run and
// stepped for a reader.
TEST_F(Differential, QueriesReadAsTablesGiveSQLitesRows) {
  struct Derived {
    const char* name;
    const char* ours;
    const char* theirs;
    const char* key;    // an Integer column to join on
    const char* shown;  // another column
  };
  const Derived derived[] = {
      {"Asums", "Select Ref, Count(*) As Many, Sum(X) As Total, Min(T) As Least, Max(R) As Most From Ta Group By Ref",
       "SELECT Ref, COUNT(*) AS Many, COALESCE(SUM(X), 0) AS Total, MIN(T) AS Least, MAX(R) AS Most FROM Ta "
       "GROUP BY Ref HAVING Ref IS NOT NULL",
       "Ref", "Total"},
      {"Cwords", "Select Z, Count(*) As Many, Max(V) As Last From Tc Where Q > 0 Group By Z Having Count(*) > 1",
       "SELECT Z, COUNT(*) AS Many, MAX(V) AS Last FROM Tc WHERE Q > 0 GROUP BY Z HAVING Z IS NOT NULL AND "
       "COUNT(*) > 1",
       "Z", "Last"},
      {"Bsums", "Select Ref, Count(*) As Many, Max(S) As Top, Min(U) As First From Tb Group By Ref",
       "SELECT Ref, COUNT(*) AS Many, MAX(S) AS Top, MIN(U) AS First FROM Tb GROUP BY Ref HAVING Ref IS NOT NULL",
       "Ref", "First"},
      // Columns renamed with As, and DISTINCT columns written with their
      // table's name: the reader names them by their given or plain names.
      {"Rsums", "Select Ref As Rf, Count(*) As Many, Sum(X) As Amount From Ta Group By Ref",
       "SELECT Ref AS Rf, COUNT(*) AS Many, COALESCE(SUM(X), 0) AS Amount FROM Ta GROUP BY Ref HAVING Ref IS NOT NULL",
       "Rf", "Amount"},
      {"Dpairs", "Select Distinct Ta.Ref, Ta.T From Ta", "SELECT DISTINCT Ta.Ref AS Ref, Ta.T AS T FROM Ta", "Ref",
       "T"},
      {"Dnamed", "Select Distinct Z As Zed, V As Word From Tc Where Q > 0",
       "SELECT DISTINCT Z AS Zed, V AS Word FROM Tc WHERE Q > 0", "Zed", "Word"},
      {"Rplain", "Select Ref As Rf, X As Amount, T From Ta Where X > 1",
       "SELECT Ref AS Rf, X AS Amount, T FROM Ta WHERE X > 1", "Rf", "Amount"},
      {"Dplain", "Select Distinct Rplain.Rf, Rplain.Amount As Sum2 From Rplain",
       "SELECT DISTINCT Ref AS Rf, X AS Sum2 FROM Ta WHERE X > 1", "Rf", "Sum2"},
  };
  for (const Derived& d : derived) shop::stored_query(h_->catalogue, d.name, d.ours, false);
  int compared = 0, nonempty = 0;
  for (const Derived& d : derived) {
    const std::string n = d.name, k = n + "." + d.key, v = n + "." + d.shown,
                      sub = std::string("(") + d.theirs + ") AS " + n;
    const std::pair<std::string, std::string> cases[] = {
        {"Select " + k + ", " + v + " From " + n, "SELECT " + k + ", " + v + " FROM " + sub},
        {"Select " + v + ", " + k + " From " + n + " Where " + k + " > 3 Order By " + k + " Desc",
         "SELECT " + v + ", " + k + " FROM " + sub + " WHERE " + k + " > 3 ORDER BY " + k + " DESC"},
        {"Select Ta.Id, Ta.T, " + v + " From Ta Inner Join " + n + " On Ta.Id = " + k,
         "SELECT Ta.Id, Ta.T, " + v + " FROM Ta INNER JOIN " + sub + " ON Ta.Id = " + k},
        {"Select Tc.Id, " + k + ", " + v + " From Tc Left Join " + n + " On Tc.Ref = " + k + " Where Tc.Z > 4",
         "SELECT Tc.Id, " + k + ", " + v + " FROM Tc LEFT JOIN " + sub + " ON Tc.Ref = " + k + " WHERE Tc.Z > 4"},
        {"Select Tc.Id, " + k + ", " + v + " From Tc Right Join " + n + " On Tc.Ref = " + k,
         "SELECT Tc.Id, " + k + ", " + v + " FROM Tc RIGHT JOIN " + sub + " ON Tc.Ref = " + k},
        {"Select Tb.Id, " + k + " From Tb Outer Join " + n + " On Tb.Y = " + k,
         "SELECT Tb.Id, " + k + " FROM Tb FULL JOIN " + sub + " ON Tb.Y = " + k},
        {"Select " + k + ", Tb.Id, Tb.S From " + n + " Inner Join Tb On " + k + " = Tb.Y Order By Tb.Id",
         "SELECT " + k + ", Tb.Id, Tb.S FROM " + sub + " INNER JOIN Tb ON " + k + " = Tb.Y ORDER BY Tb.Id"},
        {"Select Count(*), Max(" + v + "), Min(" + k + ") From " + n,
         "SELECT COUNT(*), MAX(" + v + "), MIN(" + k + ") FROM " + sub + ""},
        {"Select " + v + ", Count(*) From " + n + " Group By " + v,
         "SELECT " + v + ", COUNT(*) FROM " + sub + " GROUP BY " + v + " HAVING " + v + " IS NOT NULL"},
        {"Select Distinct " + v + " From " + n, "SELECT DISTINCT " + v + " FROM " + sub},
        // Under an alias of its own.
        {"Select Q." + std::string(d.key) + ", Q." + d.shown + " From " + n + " As Q Where Q." + d.key + " > 1",
         "SELECT Q." + std::string(d.key) + ", Q." + d.shown + " FROM (" + d.theirs + ") AS Q WHERE Q." + d.key +
             " > 1"},
        // The columns by their plain names.
        {std::string("Select ") + d.shown + ", " + d.key + " From " + n + " Where " + d.key + " > 2",
         std::string("SELECT ") + d.shown + ", " + d.key + " FROM " + sub + " WHERE " + d.key + " > 2"},
    };
    for (const auto& [o, t] : cases) {
      std::vector<Row> filled, read;
      ASSERT_EQ(ours(o, &filled), "") << o;
      bool stepped = false;
      ASSERT_EQ(ours(o, &read, true, &stepped), "") << o;
      EXPECT_TRUE(stepped) << o;
      EXPECT_EQ(read, filled) << o;
      EXPECT_EQ(worked_out(o), filled) << o;
      std::vector<Row> expected = theirs(t);
      std::sort(filled.begin(), filled.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(filled, expected) << o << "\n" << t;
      ++compared;
      if (!expected.empty()) ++nonempty;
    }
  }
  EXPECT_GT(nonempty, compared * 3 / 4);
}


// Many groups found spread through the input: one, two and three Integer
// keys, a text key and a mix, with nulls among the keys (a group whose
// keys are all null is none), each group folding Count, Sum, Min, Max and
// Average of its rows as SQLite does.
TEST_F(Differential, ManyGroupsSpreadThroughTheInputFoldAsSQLite) {
  TableDesc* t = shop::make_table(h_, "Tg",
                                  {{"Id", kTypeInteger, true}, {"A", kTypeInteger}, {"B", kTypeInteger},
                                   {"C", kTypeInteger}, {"T", kTypeText}, {"R", kTypeReal}},
                                  true);
  ASSERT_NE(t, nullptr);
  exec("CREATE TABLE Tg (Id INTEGER PRIMARY KEY, A INTEGER, B INTEGER, C INTEGER, T TEXT, R REAL)");
  exec("BEGIN");
  for (int i = 1; i <= 2000; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "k%03d", (i * 31) % 700);
    const std::string a = i % 37 ? std::to_string((i * 7919) % 1200 - 300) : "";
    const std::string b = std::to_string(i % 3), c = i % 11 ? std::to_string(i % 5) : "";
    const std::string r = std::to_string(((i * 13) % 1000) / 8.0);
    const char* text = i % 41 ? name : nullptr;
    ASSERT_FALSE(shop::add_record(t, {std::to_string(i).c_str(), a.empty() ? nullptr : a.c_str(), b.c_str(),
                                      c.empty() ? nullptr : c.c_str(), text, r.c_str()}));
    const auto lite = [](const std::string& v) { return v.empty() ? std::string("NULL") : v; };
    exec("INSERT INTO Tg VALUES (" + std::to_string(i) + ", " + lite(a) + ", " + b + ", " + lite(c) + ", " +
         (text ? "'" + std::string(text) + "'" : std::string("NULL")) + ", " + r + ")");
  }
  exec("COMMIT");
  const std::pair<const char*, const char*> cases[] = {
      {"Select A, Count(*), Sum(C), Min(R), Max(R), Average(C) From Tg Group By A",
       "SELECT A, COUNT(*), COALESCE(SUM(C), 0), MIN(R), MAX(R), AVG(C) FROM Tg WHERE A IS NOT NULL GROUP BY A "
       "ORDER BY A"},
      {"Select A, B, Count(C), Min(T), Max(T) From Tg Group By A, B",
       "SELECT A, B, COUNT(C), MIN(T), MAX(T) FROM Tg GROUP BY A, B ORDER BY A IS NULL, A, B"},
      {"Select C, B, A, Sum(R), Max(Id) From Tg Group By C, B, A",
       "SELECT C, B, A, SUM(R), MAX(Id) FROM Tg GROUP BY C, B, A ORDER BY C IS NULL, C, B, A IS NULL, A"},
      {"Select T, Count(*), Sum(A), Min(A), Max(C), Average(R) From Tg Group By T",
       "SELECT T, COUNT(*), COALESCE(SUM(A), 0), MIN(A), MAX(C), AVG(R) FROM Tg WHERE T IS NOT NULL GROUP BY T "
       "ORDER BY T"},
      {"Select T, C, Count(*), Min(R) From Tg Group By T, C",
       "SELECT T, C, COUNT(*), MIN(R) FROM Tg WHERE T IS NOT NULL OR C IS NOT NULL GROUP BY T, C "
       "ORDER BY T IS NULL, T, C IS NULL, C"},
  };
  expect_sqlites_rows(cases, 5, 2000);
}

// A group's Count and Integer Sum run past the Integer's range only as
// far as the range allows: a Sum up to its largest value is given, one
// past it is refused, whichever way the groups are found.
TEST_F(Differential, GroupSumsPastTheIntegerRangeAreRefused) {
  TableDesc* t = shop::make_table(h_, "Th", {{"Id", kTypeInteger, true}, {"G", kTypeInteger}, {"V", kTypeInteger}}, true);
  ASSERT_NE(t, nullptr);
  const std::vector<std::vector<const char*>> records = {
      {"1", "1", "1000000000"}, {"2", "2", "2000000000"}, {"3", "1", "1000000000"}, {"4", "2", "2000000000"},
      {"5", "3", "-7"}, {"6", "4", "2147483644"}, {"7", "4", "1"}, {"8", "5", "2147483645"}, {"9", "5", "1"}};
  for (const auto& r : records) ASSERT_FALSE(shop::add_record(t, r));
  struct Case {
    const char* sql;
    const char* failure;  // the start of the failure, or none
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"Select G, Sum(V) From Th Where G <> 2 And G <> 5 Group By G", nullptr,
       {{"#1", "#2e+09"}, {"#3", "#-7"}, {"#4", "#2.14748364e+09"}}},
      {"Select G, Sum(V) From Th Where G = 5 Group By G", "ArithS", {}},
      {"Select G, Count(*), Sum(V) From Th Group By G", "ArithS", {}},
      {"Select Id, Sum(V) From Th Group By Id", nullptr,
       {{"#1", "#1e+09"}, {"#2", "#2e+09"}, {"#3", "#1e+09"}, {"#4", "#2e+09"}, {"#5", "#-7"}, {"#6", "#2.14748364e+09"},
        {"#7", "#1"}, {"#8", "#2.14748364e+09"}, {"#9", "#1"}}},
      {"Select Sum(V) From Th", "ArithS", {}},
  };
  for (const Case& c : cases)
    for (const bool reader : {false, true}) {
      std::vector<Row> rows;
      const std::string got = ours(c.sql, &rows, reader);
      if (c.failure) {
        EXPECT_EQ(got.rfind(c.failure, 0), 0u) << c.sql << ": " << got;
      } else {
        EXPECT_EQ(got, "") << c.sql;
        EXPECT_EQ(rows, c.rows) << c.sql;
      }
    }
}

}  // namespace
