// SQL statements against SQLite on a generated shop: the same rows in a
// database file here and in an SQLite database in memory, and generated
// statements in both dialects, each giving the same rows through the
// cursor a record window opens and through a reader's cursor.
//
//   Customers  CId (key)  Name  Region  Balance (Real)  Vip (Boolean)  Score
//   Products   PId (key)  PName  Tier  Price (Real)  Active (Boolean)
//   Orders     OId (key)  OCust  OProd  Qty  Amount (Real)  Paid (Boolean)
//   Places     Place (a text key)  Zone  Rate (Real)
//
// Texts come in case variants and with Latin-1 accents; every column but
// the keys has nulls; orders refer to customers and products that do not
// exist, or to none.  Stored queries read as tables are SQLite views.
//
// The statements: projections, arithmetic, text joined with "+",
// comparisons (with the Null literal too), Like, And, Or, Not, DISTINCT,
// ordering, grouping with every aggregate, HAVING, inner, left, right and
// full joins, two joins in a row, self-joins, pairings of every row with
// every row, and stored queries read as tables (grouped and DISTINCT ones
// too, one reading another, one joined back to its records).  Where the
// system differs by design, SQLite's statement is written to match:
// - texts compare and sort without case or accents: SQLite's columns and
//   text expressions use a collation made of the system's own
//   (territory_collate), and its LIKE is replaced by one that folds as the
//   system does and reads "%" and "_" where the system reads "*" and "?";
//   an empty text is a null;
// - nulls sort last, and first when descending;
// - a comparison with the Null literal holds as a value (a null equals
//   it, every other value sorts before it): IS NULL and IS NOT NULL;
// - "/" divides as Reals, Div and Mod as 32-bit Integers truncated toward
//   zero; text joined to a null keeps the text;
// - a Sum over no values is 0 (an aggregate without GROUP BY over no
//   records gives its one row as SQLite does), and records whose group
//   keys are all null form no group.
// Rows compare as multisets of canonical texts (numbers to 1e-9 relative;
// texts folded where DISTINCT or grouping keeps any of several equal
// variants); with ORDER BY the ordered columns must also come in the same
// sequence.
//
// QB_SQL_DIFF_QUERIES sets how many statements run (a few hundred in CI;
// tens of thousands by hand), QB_SQL_DIFF_SEED the seed.  Each statement
// that differs is printed with both dialects; the test fails on any.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "catalogue/queries/query_items.h"
#include "host/text/territory.h"
#include "shop_views.h"
#include "sqlite_side.h"
#include "storage/system/catalogue_rows.h"
#include "storage/files/update_bracket.h"

namespace QB_FILE_NS {

using sqlite_side::Row;

// --- Canonical values ------------------------------------------------------

std::string number_text(double d) { return sqlite_side::number_text(d, 17); }

// Two canonical values alike: texts equal, numbers to 1e-9 relative (sums
// of Reals taken in another order differ in their last bits).
bool alike(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (a.empty() || b.empty() || a[0] != '#' || b[0] != '#') return false;
  const double x = std::strtod(a.c_str() + 1, nullptr), y = std::strtod(b.c_str() + 1, nullptr);
  return std::fabs(x - y) <= 1e-9 * std::max({1.0, std::fabs(x), std::fabs(y)});
}

bool rows_alike(const std::vector<std::vector<std::string>>& a, const std::vector<std::vector<std::string>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t r = 0; r < a.size(); ++r) {
    if (a[r].size() != b[r].size()) return false;
    for (size_t i = 0; i < a[r].size(); ++i)
      if (!alike(a[r][i], b[r][i])) return false;
  }
  return true;
}

// Rows in an order that does not hang on the last digits of numbers.
void sort_rows(std::vector<std::vector<std::string>>* rows) {
  auto key = [](const std::vector<std::string>& row) {
    std::vector<std::string> k;
    for (const std::string& v : row) {
      if (v.empty() || v[0] != '#') {
        k.push_back(v);
        continue;
      }
      char text[64];
      std::snprintf(text, sizeof text, "#%.6g", std::strtod(v.c_str() + 1, nullptr));
      k.push_back(text);
    }
    return k;
  };
  std::stable_sort(rows->begin(), rows->end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
}
using sqlite_side::kNull;

std::string folded(const std::string& text) {
  const uint8_t* fold = territory_casefold_table(territory_current());
  std::string out = text;
  for (char& c : out) c = static_cast<char>(fold[static_cast<uint8_t>(c)]);
  return out;
}

std::string our_value(FieldDesc* f, RecordBuffer* b) {
  TypedValue v;
  if (field_get_value_ex(f, b, 0, &v)) return "~error";
  return sqlite_side::formatted_text(field_value_type(f), v, number_text);
}

std::string sqlite_value(sqlite3_stmt* s, int i) { return sqlite_side::column_text(s, i, number_text); }

// --- SQLite made to compare texts as the system does -----------------------

int collate_as_system(void*, int a_length, const void* a, int b_length, const void* b) {
  return territory_collate(territory_current(), a, a_length, b, b_length);
}

// Like with "%" and "_", bytes compared through the system's fold table.
bool like_match(const uint8_t* t, const uint8_t* t_end, const uint8_t* p, const uint8_t* p_end) {
  const uint8_t* fold = territory_casefold_table(territory_current());
  const uint8_t *star = nullptr, *resume = nullptr;
  while (t < t_end) {
    if (p < p_end && *p == '%') {
      star = ++p;
      resume = t;
    } else if (p < p_end && (*p == '_' || fold[*p] == fold[*t])) {
      ++p;
      ++t;
    } else if (star) {
      p = star;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < p_end && *p == '%') ++p;
  return p == p_end;
}

void like_as_system(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const auto* pattern = sqlite3_value_text(argv[0]);
  const int pattern_length = sqlite3_value_bytes(argv[0]);
  const auto* text = sqlite3_value_text(argv[1]);
  const int text_length = sqlite3_value_bytes(argv[1]);
  sqlite3_result_int(context, like_match(text, text + text_length, pattern, pattern + pattern_length) ? 1 : 0);
}

// --- The shop --------------------------------------------------------------

struct Column {
  const char* name;
  char type;  // i Integer, r Real, t Text, b Boolean
};
struct Table {
  const char* name;
  const char* alias;
  std::vector<Column> columns;  // the key first
};
const Table kCustomers = {"Customers", "C",
                          {{"CId", 'i'}, {"Name", 't'}, {"Region", 't'}, {"Balance", 'r'}, {"Vip", 'b'}, {"Score", 'i'}}};
const Table kProducts = {"Products", "P",
                         {{"PId", 'i'}, {"PName", 't'}, {"Tier", 'i'}, {"Price", 'r'}, {"Active", 'b'}}};
const Table kOrders = {"Orders", "O",
                       {{"OId", 'i'}, {"OCust", 'i'}, {"OProd", 'i'}, {"Qty", 'i'}, {"Amount", 'r'}, {"Paid", 'b'}}};
// A table keyed by a text: places that regions name in any case.
const Table kPlaces = {"Places", "L", {{"Place", 't'}, {"Zone", 'i'}, {"Rate", 'r'}}};
const char* const kPlaceNames[] = {"North", "S\xFC" "d", "East", "\xCE" "le", "Ouest", "Lyon", "Oslo", "Bern"};

// Texts in Latin-1: case variants and accents that fold alike.
const char* const kRegions[] = {"North", "north", "NORTH", "S\xFC" "d", "s\xFC" "d", "SUD", "East", "east",
                                "\xCE" "le", "ile", "Ouest", "Z\xFC" "rich", "zurich", "\xC5" "rhus"};
const char* const kNames[] = {"Anne", "anne", "\xC9" "mile", "emile", "Bob", "BOB", "Zo\xEB", "zoe",
                              "Chlo\xE9", "chloe", "Dan", "dan", "\xD8" "ystein", "Ana\xEF" "s"};
const char* const kProductNames[] = {"Pen", "pen", "Ink", "INK", "Pad", "p\xE2" "te", "P\xC2" "TE", "Cap",
                                     "caf\xE9", "CAFE"};

// Stored queries read as tables: ours, and SQLite's view of the same rows.
struct Stored {
  const char* name;
  const char* ours;
  const char* theirs;
  std::vector<Column> columns;
};
const Stored kStored[] = {
    {"BigOrders", "Select O.OId, O.OCust, O.Qty, O.Amount From Orders As O Where O.Amount > 100",
     "SELECT O.OId, O.OCust, O.Qty, O.Amount FROM Orders AS O WHERE O.Amount > 100",
     {{"OId", 'i'}, {"OCust", 'i'}, {"Qty", 'i'}, {"Amount", 'r'}}},
    {"RegionStats",
     "Select C.Region, Count(*) As Members, Sum(C.Score) As Total, Average(C.Balance) As Mean From Customers As C "
     "Group By C.Region",
     "SELECT C.Region AS Region, COUNT(*) AS Members, COALESCE(SUM(C.Score), 0) AS Total, AVG(C.Balance) AS Mean "
     "FROM Customers AS C GROUP BY C.Region HAVING C.Region IS NOT NULL",
     {{"Region", 't'}, {"Members", 'i'}, {"Total", 'i'}, {"Mean", 'r'}}},
    {"CustOrders",
     "Select C.CId, C.Name, O.OId, O.Amount From Customers As C Inner Join Orders As O On C.CId = O.OCust",
     "SELECT C.CId, C.Name, O.OId, O.Amount FROM Customers AS C INNER JOIN Orders AS O ON C.CId = O.OCust",
     {{"CId", 'i'}, {"Name", 't'}, {"OId", 'i'}, {"Amount", 'r'}}},
    {"Tiers", "Select Distinct P.Tier From Products As P", "SELECT DISTINCT P.Tier FROM Products AS P",
     {{"Tier", 'i'}}},
    // A stored query that reads another.
    {"RichRegions", "Select R.Region, R.Members, R.Mean From RegionStats As R Where R.Mean > 1500",
     "SELECT R.Region, R.Members, R.Mean FROM RegionStats AS R WHERE R.Mean > 1500",
     {{"Region", 't'}, {"Members", 'i'}, {"Mean", 'r'}}},
};

// --- Statements ------------------------------------------------------------

// An expression in both dialects, with its type.
struct Expr {
  std::string ours, theirs;
  char type = 'i';
  bool column = false;  // a column of a table as it stands
};

struct Statement {
  std::string ours, theirs;
  std::vector<size_t> ordered;  // result columns whose sequence ORDER BY fixes
  bool fold = false;            // texts compare folded (DISTINCT or grouping keeps any variant)
};

// A table of the FROM list as the statement names it.
struct Source {
  std::string alias;
  std::vector<Column> columns;
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  Statement next() {
    Statement s;
    pick_from();
    const int shape = pick(20);
    if (shape < 6) grouped(&s, true);
    else if (shape < 8) grouped(&s, false);
    else plain(&s, shape < 11);
    return s;
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return pick(100) < percent; }
  template <typename T, size_t N>
  const T& one_of(const T (&list)[N]) {
    return list[static_cast<size_t>(pick(static_cast<int>(N)))];
  }

  void add_source(const Table& t, const std::string& alias) { sources_.push_back({alias, t.columns}); }

  void pick_from() {
    sources_.clear();
    static const char* const kinds[][2] = {
        {"Inner Join", "INNER JOIN"}, {"Left Join", "LEFT JOIN"}, {"Right Join", "RIGHT JOIN"}, {"Outer Join", "FULL JOIN"}};
    const auto& kind = [&]() -> const char* const* { return kinds[pick(4)]; };
    auto on_extra = [&](std::string* o, std::string* t, const char* const* k) {
      // A full join takes only field pairs in its ON condition.
      if (k[0][0] == 'O' || !chance(20)) return;
      Expr c = condition_on(sources_.back());
      *o += " And " + c.ours;
      *t += " AND " + c.theirs;
    };
    switch (pick(14)) {
      case 0:
      case 1:
        add_source(kCustomers, "C");
        from_ours_ = "Customers As C";
        break;
      case 2:
        add_source(kProducts, "P");
        from_ours_ = "Products As P";
        break;
      case 3:
        add_source(kOrders, "O");
        from_ours_ = "Orders As O";
        break;
      case 4:
      case 5: {
        const char* const* k = kind();
        add_source(kCustomers, "C");
        add_source(kOrders, "O");
        from_ours_ = std::string("Customers As C ") + k[0] + " Orders As O On C.CId = O.OCust";
        from_theirs_ = std::string("Customers AS C ") + k[1] + " Orders AS O ON C.CId = O.OCust";
        on_extra(&from_ours_, &from_theirs_, k);
        return;
      }
      case 6: {
        const char* const* k = kind();
        add_source(kOrders, "O");
        add_source(kProducts, "P");
        from_ours_ = std::string("Orders As O ") + k[0] + " Products As P On O.OProd = P.PId";
        from_theirs_ = std::string("Orders AS O ") + k[1] + " Products AS P ON O.OProd = P.PId";
        on_extra(&from_ours_, &from_theirs_, k);
        return;
      }
      case 7:
      case 8: {
        const char* const* k1 = kind();
        const char* const* k2 = kind();
        add_source(kCustomers, "C");
        add_source(kOrders, "O");
        add_source(kProducts, "P");
        from_ours_ = std::string("Customers As C ") + k1[0] + " Orders As O On C.CId = O.OCust " + k2[0] +
                     " Products As P On O.OProd = P.PId";
        from_theirs_ = std::string("Customers AS C ") + k1[1] + " Orders AS O ON C.CId = O.OCust " + k2[1] +
                       " Products AS P ON O.OProd = P.PId";
        return;
      }
      case 9: {
        // A self-join, on a text (folded) or a number.
        add_source(kCustomers, "C");
        add_source(kCustomers, "C2");
        const bool text = chance(50);
        const char* on = text ? "C.Region = C2.Region" : "C.Score = C2.Score";
        const char* const* k = chance(70) ? kinds[0] : kinds[1];
        from_ours_ = std::string("Customers As C ") + k[0] + " Customers As C2 On " + on;
        from_theirs_ = std::string("Customers AS C ") + k[1] + " Customers AS C2 ON " + on;
        return;
      }
      case 11:
        // A text key, bounded by conditions and Like patterns.
        add_source(kPlaces, "L");
        from_ours_ = "Places As L";
        break;
      case 12: {
        // Customers joined to places through the text key, folded.
        const char* const* k = kind();
        add_source(kCustomers, "C");
        add_source(kPlaces, "L");
        from_ours_ = std::string("Customers As C ") + k[0] + " Places As L On C.Region = L.Place";
        from_theirs_ = std::string("Customers AS C ") + k[1] + " Places AS L ON C.Region = L.Place";
        on_extra(&from_ours_, &from_theirs_, k);
        return;
      }
      case 10:
        // Every customer with every product.
        add_source(kCustomers, "C");
        add_source(kProducts, "P");
        from_ours_ = "Customers As C, Products As P";
        from_theirs_ = "Customers AS C, Products AS P";
        return;
      default: {
        const Stored& q = one_of(kStored);
        sources_.push_back({"V", q.columns});
        if (std::string(q.name) == "RegionStats" && chance(40)) {
          // Grouped rows joined back to the records they were made of.
          const char* const* k = chance(50) ? kinds[0] : kinds[2];
          add_source(kCustomers, "C");
          from_ours_ = std::string("RegionStats As V ") + k[0] + " Customers As C On V.Region = C.Region";
          from_theirs_ = std::string("RegionStats AS V ") + k[1] + " Customers AS C ON V.Region = C.Region";
          return;
        }
        if (std::string(q.name) == "BigOrders" && chance(50)) {
          const char* const* k = chance(50) ? kinds[0] : kinds[1];
          add_source(kCustomers, "C");
          from_ours_ = std::string("BigOrders As V ") + k[0] + " Customers As C On V.OCust = C.CId";
          from_theirs_ = std::string("BigOrders AS V ") + k[1] + " Customers AS C ON V.OCust = C.CId";
          return;
        }
        from_ours_ = std::string(q.name) + " As V";
        from_theirs_ = std::string(q.name) + " AS V";
        return;
      }
    }
    from_theirs_ = from_ours_;
    for (size_t at; (at = from_theirs_.find(" As ")) != std::string::npos;) from_theirs_.replace(at, 4, " AS ");
  }

  const Source& some_source() { return sources_[static_cast<size_t>(pick(static_cast<int>(sources_.size())))]; }

  Expr column_of(const Source& s, char want = 0) {
    std::vector<const Column*> fit;
    for (const Column& c : s.columns)
      if (!want || c.type == want) fit.push_back(&c);
    if (fit.empty()) return column_of(s);
    const Column& c = *fit[static_cast<size_t>(pick(static_cast<int>(fit.size())))];
    Expr e;
    e.ours = e.theirs = s.alias + "." + c.name;
    e.type = c.type;
    e.column = true;
    return e;
  }
  Expr column(char want = 0) {
    for (int tries = 0; want && tries < 8; ++tries) {
      const Source& s = some_source();
      for (const Column& c : s.columns)
        if (c.type == want) return column_of(s, want);
    }
    return column_of(some_source(), want);
  }

  Expr literal(char type) {
    Expr e;
    e.type = type;
    switch (type) {
      case 'i': e.ours = e.theirs = std::to_string(pick(60) - 5); break;
      case 'r': e.ours = e.theirs = std::to_string(pick(400) - 20) + "." + std::to_string(pick(4) * 25); break;
      case 'b': {
        const bool yes = chance(50);
        e.ours = yes ? "True" : "False";
        e.theirs = yes ? "1" : "0";
        break;
      }
      default: {
        const char* text = chance(50) ? one_of(kRegions) : chance(50) ? one_of(kNames) : one_of(kProductNames);
        e.ours = e.theirs = std::string("'") + text + "'";
        break;
      }
    }
    return e;
  }

  // A value: a column, or arithmetic or text made of columns and literals.
  Expr value(int depth = 0) {
    const int k = depth > 1 ? 0 : pick(10);
    if (k < 5) return column();
    if (k < 8) {
      Expr a = column(chance(60) ? 'i' : 'r');
      if (a.type != 'i' && a.type != 'r') return a;
      Expr b = chance(60) ? literal(chance(70) ? 'i' : 'r') : column(a.type);
      if (b.type != 'i' && b.type != 'r') b = literal('i');
      Expr e;
      e.type = a.type == 'r' || b.type == 'r' ? 'r' : 'i';
      switch (pick(6)) {
        case 0:
        case 1:
          e.ours = "(" + a.ours + " + " + b.ours + ")";
          e.theirs = "(" + a.theirs + " + " + b.theirs + ")";
          break;
        case 2:
          e.ours = "(" + a.ours + " - " + b.ours + ")";
          e.theirs = "(" + a.theirs + " - " + b.theirs + ")";
          break;
        case 3:
          e.ours = "(" + a.ours + " * " + b.ours + ")";
          e.theirs = "(" + a.theirs + " * " + b.theirs + ")";
          break;
        case 4: {
          // Divided by a number that is never 0.
          const std::string d = std::to_string(1 + pick(7));
          e.type = 'r';
          e.ours = "(" + a.ours + " / " + d + ")";
          e.theirs = "(CAST(" + a.theirs + " AS REAL) / " + d + ")";
          break;
        }
        default: {
          const std::string d = std::to_string(chance(50) ? 2 + pick(6) : -2 - pick(3));
          const bool div = chance(50);
          e.type = 'i';
          e.ours = "(" + a.ours + (div ? " Div " : " Mod ") + d + ")";
          e.theirs = "(CAST(" + a.theirs + " AS INTEGER) " + (div ? "/ " : "% ") + d + ")";
          break;
        }
      }
      if (chance(10)) {
        e.ours = "-" + e.ours;
        e.theirs = "-" + e.theirs;
      }
      return e;
    }
    // Texts joined: a null on either side leaves the other.
    Expr a = column('t'), b = chance(50) ? column('t') : literal('t');
    if (a.type != 't') return a;
    if (b.type != 't') b = literal('t');
    Expr e;
    e.type = 't';
    e.ours = "(" + a.ours + " + '-' + " + b.ours + ")";
    e.theirs = "NULLIF(COALESCE(" + a.theirs + ", '') || '-' || COALESCE(" + b.theirs + ", ''), '')";
    return e;
  }

  static const char* sqlite_op(const std::string& op) { return op == "<>" ? "<>" : op.c_str(); }

  // One comparison: a value with a literal, with another value of its
  // type, with the Null literal, or a Like.
  Expr comparison(Expr left) {
    static const char* const ops[] = {"=", "<>", "<", "<=", ">", ">="};
    const std::string op = one_of(ops);
    Expr e;
    e.type = 'b';
    const int k = pick(10);
    if (k == 0) {
      // The Null literal: a value, equal to a null, after every other.
      e.ours = left.ours + " " + op + " Null";
      const std::string is_null = "(" + left.theirs + " IS NULL)", not_null = "(" + left.theirs + " IS NOT NULL)";
      e.theirs = op == "=" || op == ">=" ? is_null : op == "<>" || op == "<" ? not_null : op == "<=" ? "(1 = 1)" : "(1 = 0)";
      return e;
    }
    if (k == 1 && left.type == 't') {
      // A pattern: "*" any run, "?" one character.
      std::string text = left.column ? literal('t').ours : "'x'";
      text = text.substr(1, text.size() - 2);
      std::string pattern;
      switch (pick(4)) {
        case 0: pattern = text.substr(0, 1) + "*"; break;
        case 1: pattern = "*" + text.substr(text.size() > 2 ? text.size() - 2 : 0); break;
        case 2: pattern = "?" + text.substr(1, 2) + "*"; break;
        default: pattern = "*" + text.substr(1, 1) + "*"; break;
      }
      std::string theirs = pattern;
      for (char& c : theirs) c = c == '*' ? '%' : c == '?' ? '_' : c;
      e.ours = left.ours + " Like '" + pattern + "'";
      e.theirs = "(" + left.theirs + " LIKE '" + theirs + "')";
      return e;
    }
    Expr right = k < 4 ? column(left.type) : literal(left.type);
    if (right.type != left.type && !((right.type == 'i' || right.type == 'r') && (left.type == 'i' || left.type == 'r')))
      right = literal(left.type);
    if (left.type == 'b' && op != "=" && op != "<>") {
      e.ours = left.ours + " = " + right.ours;
      e.theirs = "(" + left.theirs + " = " + right.theirs + ")";
      return e;
    }
    e.ours = left.ours + " " + op + " " + right.ours;
    e.theirs = "(" + left.theirs + " " + sqlite_op(op) + " " + right.theirs + ")";
    if (left.type == 't' && !left.column) e.theirs = "(" + left.theirs + " COLLATE qb " + op + " " + right.theirs + ")";
    return e;
  }

  Expr condition_on(const Source& s) { return comparison(column_of(s)); }

  Expr condition(int depth = 0) {
    const int k = depth > 1 ? 0 : pick(10);
    if (k < 6 && chance(8)) {
      // A Boolean field alone is a condition (a null one holds Maybe).
      Expr b = column('b');
      if (b.type == 'b') return b;
    }
    if (k < 6) return comparison(chance(75) ? column() : value());
    Expr a = condition(depth + 1);
    if (k == 6) {
      Expr e;
      e.type = 'b';
      e.ours = "Not (" + a.ours + ")";
      e.theirs = "NOT (" + a.theirs + ")";
      return e;
    }
    Expr b = condition(depth + 1);
    const bool both = k < 9;
    Expr e;
    e.type = 'b';
    e.ours = "(" + a.ours + (both ? " And " : " Or ") + b.ours + ")";
    e.theirs = "(" + a.theirs + (both ? " AND " : " OR ") + b.theirs + ")";
    return e;
  }

  void where(Statement* s) {
    if (chance(35)) return;
    const Expr c = condition();
    s->ours += " Where " + c.ours;
    s->theirs += " WHERE " + c.theirs;
  }

  // ORDER BY some of the result's items (the texts given), each with a
  // direction; a text item sorts through the system's collation.
  // A DISTINCT statement is ordered by its plain columns only.
  void order(Statement* s, const std::vector<Expr>& items, bool distinct = false) {
    if (chance(45)) return;
    const size_t n = 1 + static_cast<size_t>(pick(2));
    std::string o, t;
    for (size_t i = 0; i < n; ++i) {
      const auto c = static_cast<size_t>(pick(static_cast<int>(items.size())));
      if (distinct && !items[c].column) continue;
      if (std::find(s->ordered.begin(), s->ordered.end(), c) != s->ordered.end()) continue;
      const bool down = chance(35);
      o += std::string(o.empty() ? " Order By " : ", ") + items[c].ours + (down ? " Desc" : "");
      t += std::string(t.empty() ? " ORDER BY " : ", ") + items[c].theirs + (items[c].type == 't' ? " COLLATE qb" : "") +
           (down ? " DESC NULLS FIRST" : " NULLS LAST");
      s->ordered.push_back(c);
    }
    s->ours += o;
    s->theirs += t;
  }

  void plain(Statement* s, bool distinct) {
    std::vector<Expr> items;
    const int n = 1 + pick(4);
    for (int i = 0; i < n; ++i) {
      Expr e = chance(65) ? column() : chance(80) ? value() : comparison(column());
      bool seen = false;
      for (const Expr& x : items) seen = seen || x.ours == e.ours;
      if (!seen) items.push_back(e);
    }
    // Right after Select "-" is no operator (it may join the words of a
    // name): a first item is not negated.
    if (items[0].ours[0] == '-' || items[0].ours.rfind("(-", 0) == 0) items.insert(items.begin(), column());
    std::string o, t;
    for (const Expr& e : items) {
      o += (o.empty() ? "" : ", ") + e.ours;
      // DISTINCT over a text that is no column compares it folded.
      t += (t.empty() ? "" : ", ") + e.theirs + (distinct && e.type == 't' && !e.column ? " COLLATE qb" : "");
    }
    s->ours = std::string("Select ") + (distinct ? "Distinct " : "") + o + " From " + from_ours_;
    s->theirs = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + t + " FROM " + from_theirs_;
    s->fold = distinct;
    where(s);
    order(s, items, distinct);
  }

  void grouped(Statement* s, bool keys) {
    std::vector<Expr> ours_items, key_list;
    std::vector<std::string> theirs_items;
    if (keys) {
      const int n = 1 + pick(2);
      for (int i = 0; i < n; ++i) {
        Expr c = column();
        if (c.type == 'r') continue;
        bool seen = false;
        for (const Expr& k : key_list) seen = seen || k.ours == c.ours;
        if (seen) continue;
        key_list.push_back(c);
        ours_items.push_back(c);
      }
    }
    const int aggregates = 1 + pick(3);
    for (int i = 0; i < aggregates; ++i) ours_items.push_back(chance(80) ? aggregate() : aggregate_arithmetic());
    std::string o, t;
    for (const Expr& e : ours_items) {
      o += (o.empty() ? "" : ", ") + e.ours;
      t += (t.empty() ? "" : ", ") + e.theirs;
    }
    s->ours = "Select " + o + " From " + from_ours_;
    s->theirs = "SELECT " + t + " FROM " + from_theirs_;
    s->fold = true;
    where(s);
    if (!key_list.empty()) {
      std::string list, all_null;
      for (const Expr& k : key_list) {
        list += (list.empty() ? "" : ", ") + k.ours;
        all_null += (all_null.empty() ? "" : " AND ") + k.theirs + " IS NULL";
      }
      s->ours += " Group By " + list;
      s->theirs += " GROUP BY " + list + " HAVING NOT (" + all_null + ")";
      if (chance(35)) {
        Expr a = aggregate();
        Expr c;
        if (chance(15)) {
          c.ours = a.ours + " = Null";
          c.theirs = "(" + a.theirs + " IS NULL)";
        } else {
          c = comparison_with_literal(a);
        }
        if (chance(25)) {
          const Expr d = comparison_with_literal(aggregate());
          const bool both = chance(50);
          c.ours = "(" + c.ours + (both ? " And " : " Or ") + d.ours + ")";
          c.theirs = "(" + c.theirs + (both ? " AND " : " OR ") + d.theirs + ")";
        }
        s->ours += " Having " + c.ours;
        s->theirs += " AND " + c.theirs;
      }
    }
    order(s, ours_items);
  }

  Expr comparison_with_literal(const Expr& left) {
    static const char* const ops[] = {"=", "<>", "<", "<=", ">", ">="};
    const std::string op = one_of(ops);
    const Expr right = literal(left.type);
    Expr e;
    e.type = 'b';
    e.ours = left.ours + " " + op + " " + right.ours;
    // An aggregate's text is no column: it compares through the collation
    // only when asked.
    e.theirs = "(" + left.theirs + (left.type == 't' ? " COLLATE qb " : " ") + op + " " + right.theirs + ")";
    return e;
  }

  // Aggregates worked together: a sum over a count, a spread, a scale.
  Expr aggregate_arithmetic() {
    Expr a = aggregate(), b = aggregate();
    if (a.type != 'i' && a.type != 'r') return a;
    Expr e;
    e.type = 'r';
    switch (pick(3)) {
      case 0:
        e.ours = a.ours + " / (Count(*) + 1)";
        e.theirs = "(CAST(" + a.theirs + " AS REAL) / (COUNT(*) + 1))";
        break;
      case 1:
        if (b.type != 'i' && b.type != 'r') b = literal('i');
        e.type = a.type == 'r' || b.type == 'r' ? 'r' : 'i';
        e.ours = "(" + a.ours + " - " + b.ours + ")";
        e.theirs = "(" + a.theirs + " - " + b.theirs + ")";
        break;
      default:
        e.type = a.type;
        e.ours = a.ours + " * 3";
        e.theirs = "(" + a.theirs + " * 3)";
        break;
    }
    return e;
  }

  Expr aggregate() {
    Expr e;
    const int k = pick(6);
    if (k == 2) {
      e.ours = "Count(*)";
      e.theirs = "COUNT(*)";
      e.type = 'i';
      return e;
    }
    Expr arg = k == 1 || k >= 4 ? (chance(80) ? column() : value()) : column(chance(50) ? 'i' : 'r');
    if ((k == 0 || k == 3) && arg.type != 'i' && arg.type != 'r') arg = column('i');
    if ((k == 0 || k == 3) && arg.type != 'i' && arg.type != 'r') arg = literal('i');
    switch (k) {
      case 0:
        e.ours = "Sum(" + arg.ours + ")";
        e.theirs = "COALESCE(SUM(" + arg.theirs + "), 0)";
        e.type = arg.type;
        break;
      case 1:
        e.ours = "Count(" + arg.ours + ")";
        e.theirs = "COUNT(" + arg.theirs + ")";
        e.type = 'i';
        break;
      case 3:
        e.ours = "Average(" + arg.ours + ")";
        e.theirs = "AVG(" + arg.theirs + ")";
        e.type = 'r';
        break;
      case 4:
        e.ours = "Min(" + arg.ours + ")";
        e.theirs = "MIN(" + arg.theirs + (arg.type == 't' && !arg.column ? " COLLATE qb" : "") + ")";
        e.type = arg.type;
        break;
      default:
        e.ours = "Max(" + arg.ours + ")";
        e.theirs = "MAX(" + arg.theirs + (arg.type == 't' && !arg.column ? " COLLATE qb" : "") + ")";
        e.type = arg.type;
        break;
    }
    return e;
  }

  std::mt19937 random_;
  std::vector<Source> sources_;
  std::string from_ours_, from_theirs_;
};

int setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

class SqliteShop : public sqlite_side::BothDatabases {
 protected:
  SqliteShop() : BothDatabases("sqlite_shop", "shop.qb1") {}

  void make_tables() override {
    Err e;
    ASSERT_NO_FATAL_FAILURE(compare_texts_as("qb", collate_as_system, "like", like_as_system));
    std::mt19937 random(static_cast<uint32_t>(setting("QB_SQL_DIFF_SEED", 7070)));
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    auto chance = [&](int percent) { return pick(100) < percent; };
    const int customers = 60, products = 14, orders = 260;
    // The records go in as one change: a commit per record would take
    // most of the test's time.
    blockfile_begin_update();
    make(kCustomers, customers, [&](int id, std::vector<std::string>* v) {
      v->push_back(std::to_string(id));
      v->push_back(chance(8) ? "" : kNames[pick(14)]);
      v->push_back(chance(15) ? "" : kRegions[pick(14)]);
      v->push_back(chance(12) ? "" : std::to_string(pick(5500) - 500) + "." + std::to_string(pick(100)));
      v->push_back(chance(20) ? "" : chance(50) ? "Yes" : "No");
      v->push_back(chance(10) ? "" : std::to_string(pick(550) - 50));
    });
    make(kProducts, products, [&](int id, std::vector<std::string>* v) {
      v->push_back(std::to_string(id));
      v->push_back(chance(8) ? "" : kProductNames[pick(10)]);
      v->push_back(chance(12) ? "" : std::to_string(1 + pick(4)));
      v->push_back(chance(8) ? "" : std::to_string(1 + pick(120)) + "." + std::to_string(pick(4) * 25));
      v->push_back(chance(20) ? "" : chance(50) ? "Yes" : "No");
    });
    make(kOrders, orders, [&](int id, std::vector<std::string>* v) {
      v->push_back(std::to_string(id));
      v->push_back(chance(6) ? "" : std::to_string(1 + pick(customers + 8)));  // some refer to no customer
      v->push_back(chance(6) ? "" : std::to_string(1 + pick(products + 3)));
      v->push_back(chance(5) ? "" : std::to_string(1 + pick(9)));
      v->push_back(chance(6) ? "" : std::to_string(pick(300)) + "." + std::to_string(pick(1000)));
      v->push_back(chance(20) ? "" : chance(50) ? "Yes" : "No");
    });
    make(kPlaces, 8, [&](int id, std::vector<std::string>* v) {
      v->push_back(kPlaceNames[id - 1]);
      v->push_back(chance(10) ? "" : std::to_string(pick(5)));
      v->push_back(chance(10) ? "" : std::to_string(pick(90)) + "." + std::to_string(pick(4) * 25));
    });
    e = blockfile_end_update(catalogue_write_query_row(h_->catalogue, 0));
    ASSERT_FALSE(e) << shop::outcome(e);
    for (const Stored& q : kStored) {
      shop::stored_query(h_->catalogue, q.name, q.ours, false);
      exec(std::string("CREATE VIEW ") + q.name + " AS " + q.theirs);
    }
  }

  // The table in both, its records made by `row` (display texts; "" null).
  template <typename Make>
  void make(const Table& t, int count, Make row) {
    std::vector<shop::Column> columns;
    std::string create = std::string("CREATE TABLE ") + t.name + " (";
    for (const Column& c : t.columns) {
      const FieldType type = c.type == 'i' ? kTypeInteger : c.type == 'r' ? kTypeReal : c.type == 'b' ? kTypeBoolean : kTypeText;
      columns.push_back({c.name, type, &c == &t.columns.front()});
      create += std::string(&c == &t.columns.front() ? "" : ", ") + c.name +
                (c.type == 'i' || c.type == 'b' ? " INTEGER" : c.type == 'r' ? " REAL" : " TEXT COLLATE qb") +
                (&c == &t.columns.front() ? " PRIMARY KEY" : "");
    }
    TableDesc* desc = shop::make_table(h_, t.name, columns, true);
    ASSERT_NE(desc, nullptr);
    exec(create + ")");
    for (int id = 1; id <= count; ++id) {
      std::vector<std::string> values;
      row(id, &values);
      std::vector<const char*> texts;
      std::string insert = std::string("INSERT INTO ") + t.name + " VALUES (";
      for (size_t i = 0; i < values.size(); ++i) {
        texts.push_back(values[i].empty() ? nullptr : values[i].c_str());
        const char type = t.columns[i].type;
        std::string v = values[i].empty() ? "NULL"
                        : type == 't'     ? "'" + values[i] + "'"
                        : type == 'b'     ? (values[i] == "Yes" ? "1" : "0")
                                          : values[i];
        insert += (i ? ", " : "") + v;
      }
      ASSERT_FALSE(shop::add_record(desc, texts));
      exec(insert + ")");
    }
  }

  std::string theirs(const std::string& sql, std::vector<Row>* rows) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return sqlite3_errmsg(db_);
    const int step = sqlite_side::step_rows(s, rows, sqlite_value);
    sqlite3_finalize(s);
    return step == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
  }

  // The rows of a statement here, through the cursor a record window opens
  // or a reader's, or the failure as "TOKEN: text".
  std::string ours(const std::string& sql, std::vector<Row>* rows, bool reader) {
    return shop_views::each_row(h_->catalogue, sql, reader,
                                 [&](RecordCursor* c) { rows->push_back(shop_views::record_texts(c, our_value)); });
  }
};

std::vector<Row> canonical(std::vector<Row> rows, bool fold) {
  if (fold)
    for (Row& r : rows)
      for (std::string& v : r)
        if (!v.empty() && v[0] == '\'') v = folded(v);
  return rows;
}

std::vector<Row> project(const std::vector<Row>& rows, const std::vector<size_t>& columns) {
  return sqlite_side::columns_of(rows, columns, folded);
}

std::string rows_text(const std::vector<Row>& rows) {
  std::string out;
  for (size_t i = 0; i < rows.size() && i < 12; ++i) {
    for (const std::string& v : rows[i]) out += v + " | ";
    out += "\n";
  }
  if (rows.size() > 12) out += "... (" + std::to_string(rows.size()) + " rows)\n";
  return out;
}

TEST_F(SqliteShop, GeneratedStatementsGiveSQLitesRows) {
  Generator generate(static_cast<uint32_t>(setting("QB_SQL_DIFF_SEED", 7070)));
  const int count = setting("QB_SQL_DIFF_QUERIES", 1000);
  int differing = 0, with_rows = 0, theirs_refused = 0;
  for (int n = 0; n < count; ++n) {
    const Statement s = generate.next();
    if (std::getenv("QB_SQL_DIFF_PRINT")) std::printf("%s\n", s.ours.c_str());
    std::vector<Row> expected;
    const std::string refused = theirs(s.theirs, &expected);
    if (!refused.empty()) {
      ++theirs_refused;
      ADD_FAILURE() << "SQLite refused: " << refused << "\n" << s.theirs;
      continue;
    }
    if (!expected.empty()) ++with_rows;
    bool same = true;
    for (const bool reader : {false, true}) {
      std::vector<Row> mine;
      const std::string failed = ours(s.ours, &mine, reader);
      std::string why;
      if (!failed.empty()) {
        why = failed;
      } else {
        if (!s.ordered.empty() && !rows_alike(project(mine, s.ordered), project(expected, s.ordered)))
          why = "order differs";
        std::vector<Row> a = canonical(mine, s.fold), b = canonical(expected, s.fold);
        sort_rows(&a);
        sort_rows(&b);
        if (!rows_alike(a, b)) why = "rows differ";
      }
      if (why.empty()) continue;
      same = false;
      ADD_FAILURE() << why << (reader ? " (reader)" : " (window)") << "\n  ours:   " << s.ours << "\n  SQLite: " << s.theirs
                    << "\n-- ours:\n"
                    << rows_text(mine) << "-- SQLite:\n"
                    << rows_text(expected);
      break;
    }
    if (!same) ++differing;
  }
  std::printf("%d statements, %d with rows, %d differ, %d refused by SQLite\n", count, with_rows, differing,
              theirs_refused);
  EXPECT_GT(with_rows, count / 2);
}

}  // namespace QB_FILE_NS
