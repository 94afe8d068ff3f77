// Generated statements of the whole dialect against SQLite: two tables
// with nulls, duplicates, negative numbers, texts in both cases and with
// accents, and dates; statements of seeded random shape (conditions with
// And, Or, Not, Like, comparisons with Null, ranges; arithmetic with
// nulls; grouping with the five aggregates and group filters; Distinct;
// orderings on several keys either way; inner and left joins, a table
// joined with itself under two names, pairings by columns that are no
// key), each giving SQLite's rows, read through a reader's cursor and a
// window's alike, with and without orderings kept by the catalogue.
//
// Where the two differ by design, SQLite's text is written to match:
// texts are equal when equal but for case and order by the territory's
// collation (a collation of the same name in SQLite), Like folds case and
// accents through the territory's table, And binds no tighter than Or (so
// the generator brackets), "= Null" is IS NULL,
// "/" divides as Reals, Div and Mod truncate toward zero, a Sum of nulls
// only is 0, records whose group keys are all null form no group, nulls
// sort last ascending and first descending, and "+" on texts joins them
// with a null counting as empty.  Rows compare as multisets; with an
// ordering the ordered columns also come in the same sequence (texts
// folded: ties of case may come either way).
//
// Statements the system must refuse (a calculation that overflows or
// divides by zero, values that do not convert) are refused with its own
// message rather than answered.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "catalogue/tables/table_list.h"
#include "host/text/territory.h"
#include "recordsets/actions/action_query.h"
#include "recordsets/cursors/query_cursor.h"
#include "shop_views.h"
#include "sql/plan_fixture.h"
#include "sqlite_side.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

using sqlite_side::kNull;
using sqlite_side::Row;
constexpr int kTerritory = 1;  // the territory of every text field made here

// A number to nine significant digits (reals summed in another order
// agree to that); one within rounding of zero is zero.
std::string number_text(double d) { return sqlite_side::number_text(d, 9, 1e-9); }

std::string value_text(FieldType type, const TypedValue& v) {
  if (value_is_null(type, v)) return kNull;
  if (type == kTypeInteger || type == kTypeBoolean) return number_text(v.word);
  if (type == kTypeReal) return number_text(v.real);
  if (type == kTypeDate) {
    char text[32];
    std::snprintf(text, sizeof text, "'%04d-%02d-%02d", v.date.year, date_month(v.date.packed),
                  date_day(v.date.packed));
    return text;
  }
  if (field_type_is_text_form(type))
    return v.text.length > 0 ? "'" + std::string(v.text.bytes(), static_cast<size_t>(v.text.length)) : kNull;
  return "?type " + std::to_string(type);
}

std::string folded(std::string s) {
  const uint8_t* fold = territory_casefold_table(kTerritory);
  for (char& c : s) c = static_cast<char>(fold[static_cast<uint8_t>(c)]);
  return s;
}

// SQLite's comparison of texts as the system's: equal when equal but for
// case, else in the territory's order (whose case pairs lie next to each
// other, so the two agree).
int territory_order(void*, int a_length, const void* a, int b_length, const void* b) {
  if (a_length == b_length) {
    const uint8_t* fold = territory_casefold_table(kTerritory);
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    int i = 0;
    while (i < a_length && fold[x[i]] == fold[y[i]]) ++i;
    if (i == a_length) return 0;
  }
  return territory_collate(kTerritory, a, a_length, b, b_length);
}

// SQLite's Like as the system's: both texts through the territory's fold
// table (which also takes accents off) before the match.
void territory_like(sqlite3_context* context, int, sqlite3_value** values) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
  const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(values[1]));
  if (!text || !pattern) return sqlite3_result_null(context);
  sqlite3_result_int(context, sqlite3_strlike(folded(pattern).c_str(), folded(text).c_str(), 0) == 0);
}

struct Query {
  std::string ours, theirs;
  std::vector<size_t> ordered;  // the result columns an ordering fixes
};

// The tables: People (P) and Orders (O), each column with its type letter
// (i Integer, r Real, t Text, d Date).
struct Column {
  const char* name;
  char type;
};
const Column kPeople[] = {{"Id", 'i'}, {"Boss", 'i'}, {"Age", 'i'}, {"Pay", 'r'}, {"Name", 't'}, {"Born", 'd'}};
const Column kOrders[] = {{"Id", 'i'}, {"Who", 'i'}, {"Qty", 'i'}, {"Price", 'r'}, {"Note", 't'}, {"Sent", 'd'}};
// Lower-case accents only: an upper-case accented letter lies apart from
// its small one in the territory's order.
const char* const kNames[] = {"anna", "Anna", "ANNA", "bob", "Bob", "zo\xeb", "Zo\xeb", "\xe9lise", "eve", "Eve"};
const char* const kPatterns[] = {"a*", "A*", "*b", "*o*", "e*", "*\xeb", "\xe9*", "*n*a", "b*b", "*"};

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  // A change to the orders: an Update of one column by a calculation, or a
  // Delete, of the records a condition keeps.  A Real calculation goes only
  // into the Real column.
  Query change() {
    Query q;
    sources_ = {{"O", kOrders}};
    from_ours_ = from_theirs_ = "O";
    const int k = pick(9);
    if (k == 0) {
      // Only some records go: the condition is never left out.
      std::string o, t;
      condition(&o, &t, 0);
      q.ours = "Delete From O Where " + o;
      q.theirs = "DELETE FROM O WHERE " + t;
      return q;
    }
    if (k == 8) {
      // New orders from people, their keys new too.
      sources_ = {{"P", kPeople}};
      const std::string base = std::to_string(1000 * ++inserts_);
      q.ours = "Insert Into O (Id, Who, Qty, Price, Note, Sent) Select P.Id + " + base +
               ", P.Boss, P.Age, P.Pay, P.Name, P.Born From P";
      q.theirs = "INSERT INTO O (Id, Who, Qty, Price, Note, Sent) SELECT P.Id + " + base +
                 ", P.Boss, P.Age, P.Pay, P.Name, P.Born FROM P";
      where(&q);
      return q;
    }
    {
      std::string o, t;
      char type = 0;
      const char* target = "Qty";
      if (k < 4) {
        do arithmetic(&o, &t, &type);
        while (type != 'i' || o.find('/') != std::string::npos);
      } else if (k < 6) {
        arithmetic(&o, &t, &type);
        target = "Price";
      } else if (k < 7) {
        char other = 0;
        const std::string c = column('t', &other);
        const std::string name = kNames[pick(10)];
        o = c + " + '" + name + "'";
        t = "NULLIF(COALESCE(" + c + ", '') || '" + name + "', '')";
        target = "Note";
      } else {
        o = t = "Null";
        target = pick(2) ? "Qty" : "Note";
      }
      q.ours = std::string("Update O Set ") + target + " = " + o;
      q.theirs = std::string("UPDATE O SET ") + target + " = " + t;
    }
    where(&q);
    return q;
  }

  Query next() {
    Query q;
    pick_from();
    const int shape = pick(10);
    if (shape < 4) grouped(&q);
    else plain(&q, shape < 6);
    return q;
  }

 private:
  struct Source {
    std::string name;  // the table's name or alias
    const Column* columns;
  };

  int pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

  void pick_from() {
    pick_tables();
    if (sources_.size() == 2 && pick(3) == 0) {
      // The join's condition goes on beyond the pairing: on either table
      // (an outer join keeps its left rows whatever it says).
      std::string o, t;
      comparison(&o, &t);
      from_ours_ += " And " + o;
      from_theirs_ += " AND " + t;
    }
  }

  void pick_tables() {
    sources_.clear();
    switch (pick(7)) {
      case 6: {
        // Each order with its person and the person's boss.
        const bool left = pick(2) == 0;
        sources_ = {{"O", kOrders}, {"P", kPeople}, {"B", kPeople}};
        from_ours_ = std::string("O Inner Join P On O.Who = P.Id ") + (left ? "Left" : "Inner") +
                     " Join P As B On P.Boss = B.Id";
        from_theirs_ = std::string("O INNER JOIN P ON O.Who = P.Id ") + (left ? "LEFT" : "INNER") +
                       " JOIN P AS B ON P.Boss = B.Id";
        break;
      }
      case 0:
        sources_ = {{"P", kPeople}};
        from_ours_ = from_theirs_ = "P";
        break;
      case 1:
        sources_ = {{"O", kOrders}};
        from_ours_ = from_theirs_ = "O";
        break;
      case 2:
      case 3: {
        // Paired by the key, or by columns that are no key (many to many).
        static const char* const pairs[] = {"P.Id = O.Who", "P.Age = O.Qty", "P.Name = O.Note", "P.Born = O.Sent",
                                            "P.Pay = O.Price"};
        const bool left = pick(2) == 0;
        const char* on = pairs[pick(3) == 0 ? 1 + pick(4) : 0];
        sources_ = {{"P", kPeople}, {"O", kOrders}};
        from_ours_ = std::string("P ") + (left ? "Left" : "Inner") + " Join O On " + on;
        from_theirs_ = std::string("P ") + (left ? "LEFT" : "INNER") + " JOIN O ON " + on;
        break;
      }
      case 4: {
        // The table joined with itself: each person with their boss.
        const bool left = pick(2) == 0;
        sources_ = {{"A", kPeople}, {"B", kPeople}};
        from_ours_ = std::string("P As A ") + (left ? "Left" : "Inner") + " Join P As B On A.Boss = B.Id";
        from_theirs_ = std::string("P AS A ") + (left ? "LEFT" : "INNER") + " JOIN P AS B ON A.Boss = B.Id";
        break;
      }
      default:
        sources_ = {{"O", kOrders}, {"P", kPeople}};
        from_ours_ = "O Left Join P On O.Who = P.Id";
        from_theirs_ = "O LEFT JOIN P ON O.Who = P.Id";
        break;
    }
  }

  // A column of a table read, of the type when `want` is not 0.
  std::string column(char want, char* type) {
    for (;;) {
      const Source& s = sources_[static_cast<size_t>(pick(static_cast<int>(sources_.size())))];
      const Column& c = s.columns[pick(6)];
      if (want && c.type != want) continue;
      *type = c.type;
      return s.name + "." + c.name;
    }
  }

  std::string number(char type) {
    const int n = pick(21) - 10;
    return type == 'r' ? std::to_string(n) + ".5" : std::to_string(n);
  }

  // A value of a number type: a column, or a calculation on one.
  void arithmetic(std::string* ours, std::string* theirs, char* type) {
    const char want = pick(3) == 0 ? 'r' : 'i';
    const std::string a = column(want, type);
    switch (pick(10)) {
      case 0: {
        char other = 0;
        const std::string b = column(pick(2) ? 'i' : 'r', &other);
        const char* op = pick(2) ? " + " : " - ";
        *ours = *theirs = a + op + b;
        if (other == 'r') *type = 'r';
        return;
      }
      case 1: {
        const std::string n = number('i');
        if (pick(2)) {
          *ours = *theirs = a + " * " + n;
          return;
        }
        char other = 0;
        const std::string b = column(want, &other);
        *ours = *theirs = "(" + a + " + " + b + ") * " + n;
        return;
      }
      case 2: {
        std::string n = std::to_string(1 + pick(4));
        if (pick(2)) n = "-" + n;
        *ours = a + " / " + n;
        *theirs = "CAST(" + a + " AS REAL) / " + n;
        *type = 'r';
        return;
      }
      case 3: {
        const std::string n = std::to_string(2 + pick(3));
        const bool mod = pick(2) == 0;
        *ours = a + (mod ? " Mod " : " Div ") + n;
        *theirs = "CAST(" + a + " AS INTEGER)" + (mod ? " % " : " / ") + n;
        *type = 'i';
        return;
      }
      case 4:
        *ours = *theirs = "-" + a;
        return;
      case 5: {
        const int f = pick(3);
        if (f == 0) {
          *ours = "Abs(" + a + ")";
          *theirs = "ABS(" + a + ")";
        } else if (f == 1) {
          *ours = "Int(" + a + ")";
          *theirs = "CAST(" + a + " AS INTEGER)";
          *type = 'i';
        } else {
          const std::string t = column('t', type);
          *ours = "Len(" + t + ")";
          *theirs = "LENGTH(CAST(" + t + " AS BLOB))";
          *type = 'i';
        }
        return;
      }
      case 6: {
        // A Real literal against an Integer, or an Integer against a Real.
        const std::string n = number(*type == 'r' ? 'i' : 'r');
        *ours = *theirs = a + " + " + n;
        *type = 'r';
        return;
      }
      default:
        *ours = *theirs = a;
        return;
    }
  }

  void comparison(std::string* ours, std::string* theirs) {
    static const char* const ops[] = {"=", "<>", "<", "<=", ">", ">="};
    const char* op = ops[pick(6)];
    switch (pick(7)) {
      case 0: {
        // Against Null: a null value is equal to the literal.
        char type = 0;
        const std::string c = column(0, &type);
        const bool equal = pick(2) == 0;
        *ours = c + (equal ? " = Null" : " <> Null");
        *theirs = c + (equal ? " IS NULL" : " IS NOT NULL");
        return;
      }
      case 1: {
        char type = 0;
        const std::string c = column('t', &type);
        const char* pattern = kPatterns[pick(10)];
        std::string sqlite_pattern = pattern;
        std::replace(sqlite_pattern.begin(), sqlite_pattern.end(), '*', '%');
        *ours = c + " Like '" + pattern + "'";
        *theirs = "TERRITORY_LIKE(" + c + ", '" + sqlite_pattern + "')";
        return;
      }
      case 2: {
        char type = 0;
        const std::string c = column('t', &type);
        if (pick(2)) {
          char other = 0;
          *ours = *theirs = c + " " + op + " " + column('t', &other);
        } else {
          *ours = *theirs = c + " " + op + " '" + kNames[pick(10)] + "'";
        }
        return;
      }
      case 3: {
        // A range: both bounds, as a Between would be.
        std::string o, t;
        char type = 0;
        arithmetic(&o, &t, &type);
        const int low = pick(15) - 8;
        const std::string high = std::to_string(low + pick(10));
        // And binds no tighter than Or: the range is bracketed.
        *ours = "(" + o + " >= " + std::to_string(low) + " And " + o + " <= " + high + ")";
        *theirs = "(" + t + " >= " + std::to_string(low) + " AND " + t + " <= " + high + ")";
        return;
      }
      case 4: {
        char type = 0, other = 0;
        const std::string a = column('d', &type), b = column('d', &other);
        *ours = *theirs = a + " " + op + " " + b;
        return;
      }
      default: {
        std::string o, t, o2, t2;
        char type = 0, other = 0;
        arithmetic(&o, &t, &type);
        if (pick(2)) {
          arithmetic(&o2, &t2, &other);
        } else {
          o2 = t2 = number(type);
        }
        *ours = o + " " + op + " " + o2;
        *theirs = t + " " + op + " " + t2;
        return;
      }
    }
  }

  void condition(std::string* ours, std::string* theirs, int depth) {
    const int k = depth > 1 ? 3 : pick(6);
    if (k >= 3) return comparison(ours, theirs);
    if (k == 2) {
      std::string o, t;
      condition(&o, &t, depth + 1);
      *ours = "Not (" + o + ")";
      *theirs = "NOT (" + t + ")";
      return;
    }
    std::string a, ta, b, tb;
    condition(&a, &ta, depth + 1);
    condition(&b, &tb, depth + 1);
    *ours = "(" + a + (k ? " And " : " Or ") + b + ")";
    *theirs = "(" + ta + (k ? " AND " : " OR ") + tb + ")";
  }

  void where(Query* q) {
    if (pick(4) == 0) return;
    std::string o, t;
    condition(&o, &t, 0);
    q->ours += " Where " + o;
    q->theirs += " WHERE " + t;
  }

  // A select item: a column, a calculation or texts joined.
  void item(std::string* ours, std::string* theirs, char* type) {
    const int k = pick(6);
    if (k == 0) {
      char other = 0;
      const std::string a = column('t', type), b = column('t', &other);
      *ours = a + " + " + b;
      *theirs = "(NULLIF(COALESCE(" + a + ", '') || COALESCE(" + b + ", ''), '') COLLATE TERRITORY)";
      return;
    }
    if (k == 1) return arithmetic(ours, theirs, type);
    *ours = *theirs = column(0, type);
  }

  // A Distinct statement orders only by plain columns of its list (a
  // calculation is refused there).
  // Only a plain statement may end its ordering with a column it does not
  // show.
  void order(const std::vector<std::string>& ours, const std::vector<std::string>& theirs, Query* q, bool distinct,
             bool plain) {
    if (pick(3) == 0) return;
    const size_t n = 1 + static_cast<size_t>(pick(3));
    std::string o, t;
    for (size_t i = 0; i < n; ++i) {
      const auto c = static_cast<size_t>(pick(static_cast<int>(ours.size())));
      if (std::find(q->ordered.begin(), q->ordered.end(), c) != q->ordered.end()) continue;
      if (distinct && ours[c].find_first_of(" -(") != std::string::npos) continue;
      const bool down = pick(2) == 0;
      o += std::string(o.empty() ? " Order By " : ", ") + ours[c] + (down ? " Desc" : "");
      t += std::string(t.empty() ? " ORDER BY " : ", ") + theirs[c] + " COLLATE TERRITORY" +
           (down ? " DESC NULLS FIRST" : " NULLS LAST");
      q->ordered.push_back(c);
    }
    if (!o.empty() && plain && !distinct && pick(3) == 0) {
      // Last, a column the list need not show (it only breaks ties).
      char type = 0;
      const std::string c = column(0, &type);
      const bool down = pick(2) == 0;
      o += ", " + c + (down ? " Desc" : "");
      t += ", " + c + " COLLATE TERRITORY" + (down ? " DESC NULLS FIRST" : " NULLS LAST");
    }
    q->ours += o;
    q->theirs += t;
  }

  void plain(Query* q, bool distinct) {
    std::vector<std::string> ours, theirs;
    const int n = 1 + pick(3);
    for (int i = 0; i < n; ++i) {
      std::string o, t;
      char type = 0;
      item(&o, &t, &type);
      if (std::find(ours.begin(), ours.end(), o) != ours.end()) continue;
      ours.push_back(o);
      theirs.push_back(t);
    }
    sqlite_side::select_both(ours, theirs, from_ours_, from_theirs_, &q->ours, &q->theirs, distinct);
    where(q);
    order(ours, theirs, q, distinct, true);
  }

  // With `numeric`, only an aggregate that counts or sums.
  void aggregate(std::string* ours, std::string* theirs, bool numeric = false) {
    char type = 0;
    switch (pick(numeric ? 3 : 6)) {
      case 0: {
        std::string o, t;
        arithmetic(&o, &t, &type);
        *ours = "Sum(" + o + ")";
        *theirs = "COALESCE(SUM(" + t + "), 0)";
        if (pick(4) == 0) {
          // A calculation on the aggregate.
          *ours += " * 2 + 1";
          *theirs += " * 2 + 1";
        }
        return;
      }
      case 1: {
        const std::string c = column(0, &type);
        *ours = "Count(" + c + ")";
        *theirs = "COUNT(" + c + ")";
        return;
      }
      case 2:
        if (!numeric && pick(3) == 0) {
          // Aggregates combined.
          const std::string c = column('i', &type);
          *ours = "Max(" + c + ") - Min(" + c + ") + Count(*)";
          *theirs = "MAX(" + c + ") - MIN(" + c + ") + COUNT(*)";
          return;
        }
        *ours = "Count(*)";
        *theirs = "COUNT(*)";
        return;
      case 3: {
        std::string o, t;
        arithmetic(&o, &t, &type);
        *ours = "Average(" + o + ")";
        *theirs = "AVG(" + t + ")";
        return;
      }
      default: {
        const std::string c = column(0, &type);
        const bool least = pick(2) == 0;
        *ours = (least ? "Min(" : "Max(") + c + ")";
        *theirs = (least ? "MIN(" : "MAX(") + c + ")";
        return;
      }
    }
  }

  void grouped(Query* q) {
    std::vector<std::string> ours, theirs, keys;
    const int n = pick(3);
    for (int i = 0; i < n; ++i) {
      char type = 0;
      const std::string c = column(0, &type);
      if (type == 'r' || std::find(keys.begin(), keys.end(), c) != keys.end()) continue;
      keys.push_back(c);
      ours.push_back(c);
      theirs.push_back(c);
    }
    const int aggregates = 1 + pick(3);
    for (int i = 0; i < aggregates; ++i) {
      std::string o, t;
      aggregate(&o, &t);
      ours.push_back(o);
      theirs.push_back(t);
    }
    sqlite_side::select_both(ours, theirs, from_ours_, from_theirs_, &q->ours, &q->theirs);
    where(q);
    if (!keys.empty()) {
      sqlite_side::group_by(keys, &q->ours, &q->theirs);
      if (pick(3) == 0) {
        std::string o, t;
        aggregate(&o, &t, true);
        const std::string bound = number('i');
        q->ours += " Having " + o + " > " + bound;
        q->theirs += " AND (" + t + " > " + bound;
        if (pick(2) == 0) {
          // Two group filters, or a filter on a group key.
          std::string o2, t2;
          char type = 0;
          const bool both = pick(2) == 0;
          if (pick(2)) {
            aggregate(&o2, &t2, true);
            o2 += " < " + number('i');
            t2 += o2.substr(o2.rfind(" < "));
          } else {
            o2 = t2 = keys[0] + " <> Null";
            t2 = keys[0] + " IS NOT NULL";
            (void)type;
          }
          q->ours += std::string(both ? " And " : " Or ") + o2;
          q->theirs += std::string(both ? " AND " : " OR ") + t2;
        }
        q->theirs += ")";
      }
    }
    order(ours, theirs, q, false, false);
  }

  std::mt19937 random_;
  int inserts_ = 0;  // Inserts made by change()
  std::vector<Source> sources_;
  std::string from_ours_, from_theirs_;
};

class GeneratedSql : public sqlite_side::BothDatabases {
 protected:
  GeneratedSql() : BothDatabases("generated_sql", "people.qb1") {}

  void make_tables() override {
    Err e;
    ASSERT_NO_FATAL_FAILURE(compare_texts_as("TERRITORY", territory_order, "TERRITORY_LIKE", territory_like));
    std::mt19937 random(20261216);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const int sizes[] = {24, 40};
    for (int t = 0; t < 2; ++t) {
      const Column* columns = t == 0 ? kPeople : kOrders;
      const char* name = t == 0 ? "P" : "O";
      std::vector<shop::Column> fields;
      std::string create = std::string("CREATE TABLE ") + name + " (";
      for (int c = 0; c < 6; ++c) {
        const char type = columns[c].type;
        fields.push_back({columns[c].name,
                          type == 'i' ? kTypeInteger : type == 'r' ? kTypeReal : type == 't' ? kTypeText : kTypeDate,
                          c == 0});
        create += std::string(c ? ", " : "") + columns[c].name +
                  (c == 0            ? " INTEGER PRIMARY KEY"
                   : type == 'i'     ? " INTEGER"
                   : type == 'r'     ? " REAL"
                   : type == 't'     ? " TEXT COLLATE TERRITORY"
                                     : " TEXT");
      }
      TableDesc* desc = shop::make_table(h_, name, fields, true);
      ASSERT_NE(desc, nullptr);
      exec(create + ")");
      for (int id = 1; id <= sizes[t]; ++id) {
        // Ours as typed, SQLite's as SQL literals; empty for null.
        std::string typed[6], literal[6];
        typed[0] = literal[0] = std::to_string(id);
        if (!chance(15)) typed[1] = literal[1] = std::to_string(1 + static_cast<int>(random() % 26));
        if (!chance(15)) typed[2] = literal[2] = std::to_string(static_cast<int>(random() % 13) - 4);
        if (!chance(15)) {
          typed[3] = literal[3] = std::to_string(static_cast<int>(random() % 21) - 10) + "." +
                                  std::to_string(static_cast<int>(random() % 4) * 25);
        }
        if (!chance(15)) {
          typed[4] = kNames[random() % 10];
          literal[4] = "'" + typed[4] + "'";
        }
        if (!chance(15)) {
          const int year = 1990 + static_cast<int>(random() % 4), month = 1 + static_cast<int>(random() % 3),
                    day = 1 + static_cast<int>(random() % 3);
          char text[32];
          std::snprintf(text, sizeof text, "%d/%d/%d", day, month, year);
          typed[5] = text;
          std::snprintf(text, sizeof text, "'%04d-%02d-%02d'", year, month, day);
          literal[5] = text;
        }
        std::vector<const char*> texts;
        std::string insert = std::string("INSERT INTO ") + name + " VALUES (";
        for (int c = 0; c < 6; ++c) {
          texts.push_back(typed[c].empty() ? nullptr : typed[c].c_str());
          insert += std::string(c ? ", " : "") + (literal[c].empty() ? "NULL" : literal[c]);
        }
        e = shop::add_record(desc, texts);
        ASSERT_FALSE(e) << shop::outcome(e);
        exec(insert + ")");
      }
    }
    ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
  }

  // Orderings the catalogue keeps, which the planner reads joins and
  // ranges through: by texts in both cases, by a key not unique, by two
  // fields one of them descending, by dates.
  void add_orderings() {
    shop::stored_query(h_->catalogue, "People by name", "Select * From P Order By Name", true);
    shop::stored_query(h_->catalogue, "People by age", "Select * From P Order By P.Age Desc, Pay", true);
    shop::stored_query(h_->catalogue, "People by birth", "Select * From P Order By Born", true);
    shop::stored_query(h_->catalogue, "Orders by person", "Select * From O Order By Who", true);
    shop::stored_query(h_->catalogue, "Orders by note", "Select * From O Order By Note, Sent", true);
    shop::stored_query(h_->catalogue, "Orders by quantity", "Select * From O Order By Qty", true);
  }

  std::vector<Row> theirs(const std::string& sql) {
    return sqlite_side::rows_of(db_, sql, [](sqlite3_stmt* s, int i) { return sqlite_side::column_text(s, i, number_text); });
  }

  // The rows of the statement through a reader's cursor, or the failure
  // as "TOKEN: text" (the whole answer when it fails to open).
  // With `window`, through the cursor a record window opens instead.
  std::string ours(const std::string& sql, std::vector<Row>* rows, bool window = false) {
    return shop_views::each_row_through(
        h_->catalogue, sql,
        [&](CompiledView* view, RecordCursor** c) {
          return window ? cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, c)
                        : recordset_open_reader(view->view, nullptr, nullptr, c);
        },
        [&](RecordCursor* c) {
          Row row;
          for (TableDesc* node = cursor_table(c); node; node = node->next)
            for (FieldDesc* f = node->fields; f; f = f->next) {
              TypedValue v;
              QB_TRY(field_get_value_ex(f, cursor_record_buffer(c), 0, &v));
              row.push_back(value_text(field_value_type(f), v));
            }
          rows->push_back(row);
          return Err();
        });
  }

  void compare_generated(uint32_t first, uint32_t seeds);

  // Runs an action statement: "" or "TOKEN: text".
  std::string act(const std::string& sql) { return shop_views::run_statement(h_->catalogue, sql); }
};

// The rows' columns, texts folded: Distinct and grouping keep either of
// two texts equal but for case, and an ordering takes them in either order.
std::vector<Row> ordered_columns(const std::vector<Row>& rows, const std::vector<size_t>& columns) {
  return sqlite_side::columns_of(rows, columns, folded);
}

// The statements of seeds first .. first + seeds - 1, a hundred each, give
// SQLite's rows (stops at the first that differs).
void GeneratedSql::compare_generated(uint32_t first, uint32_t seeds) {
  int compared = 0, nonempty = 0;
  for (uint32_t seed = first; seed < first + seeds; ++seed) {
    Generator generate(seed);
    for (int n = 0; n < 100; ++n) {
      const Query q = generate.next();
      std::vector<Row> mine;
      const std::string failed = ours(q.ours, &mine);
      EXPECT_EQ(failed, "") << q.ours;
      if (!failed.empty()) continue;
      std::vector<Row> windowed;
      EXPECT_EQ(ours(q.ours, &windowed, true), "") << q.ours;
      EXPECT_EQ(windowed, mine) << q.ours;
      std::vector<Row> expected = theirs(q.theirs);
      if (!q.ordered.empty()) {
        EXPECT_EQ(ordered_columns(mine, q.ordered), ordered_columns(expected, q.ordered)) << q.ours << "\n" << q.theirs;
      }
      std::vector<size_t> all(mine.empty() ? 0 : mine[0].size());
      for (size_t i = 0; i < all.size(); ++i) all[i] = i;
      mine = ordered_columns(mine, all);
      expected = ordered_columns(expected, all);
      std::sort(mine.begin(), mine.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(mine, expected) << q.ours << "\n" << q.theirs;
      ++compared;
      if (!expected.empty()) ++nonempty;
      if (::testing::Test::HasFailure()) return;  // one statement's story at a time
    }
  }
  EXPECT_EQ(compared, static_cast<int>(seeds) * 100);
  EXPECT_GT(nonempty, compared / 2);
}

TEST_F(GeneratedSql, GeneratedStatementsGiveSQLitesRows) { compare_generated(1, 10); }

// Generated changes (Update by a calculation, Delete, under generated
// conditions) leave the same records as SQLite's; one the system refuses
// changes nothing, and SQLite is not asked.
TEST_F(GeneratedSql, GeneratedChangesLeaveSQLitesRecords) {
  const std::string all = "Select O.Id, O.Who, O.Qty, O.Price, O.Note, O.Sent From O";
  Generator generate(77);
  int applied = 0;
  for (int n = 0; n < 150; ++n) {
    const Query q = generate.change();
    const std::string outcome = act(q.ours);
    if (outcome.empty()) {
      exec(q.theirs);
      ++applied;
    }
    std::vector<Row> stored;
    ASSERT_EQ(ours(all, &stored), "");
    std::vector<Row> expected = theirs(all);
    std::sort(stored.begin(), stored.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(stored, expected) << q.ours << " (" << outcome << ")\n" << q.theirs;
  }
  EXPECT_GT(applied, 100);
}

// The same with orderings kept by the catalogue, which joins and ranges
// are read through.
TEST_F(GeneratedSql, GeneratedStatementsThroughOrderingsGiveSQLitesRows) {
  add_orderings();
  compare_generated(101, 10);
}

// Calculations that overflow, divide by zero or give a value the column
// cannot hold are refused with the system's message, whether read or
// stored; a refused change leaves every record as it was (SQLite's copy,
// which is never changed, still gives the same rows).
TEST_F(GeneratedSql, FaultyCalculationsAreRefusedAndStoreNothing) {
  struct Case {
    const char* sql;
    const char* outcome;  // the start of the refusal
  };
  const Case cases[] = {
      {"Select O.Qty * 1000000000 From O", "ErFi: Error in field 'Expr_1001': Expression cannot be calculated due to arithmetic overflow"},
      {"Select O.Id * 100000 * 100000 From O", "ErFi: Error in field 'Expr_1001': Expression cannot be calculated due to arithmetic overflow"},
      {"Select O.Id Div 0 From O", "ErFi: Error in field 'Expr_1001': Run time error:Division by Zero"},
      {"Select O.Id Mod 0 From O", "ErFi: Error in field 'Expr_1001': Run time error:Division by Zero"},
      {"Select O.Id / 0 From O", "ErFi: Error in field 'Expr_1001': Run time error:Division by Zero"},
      {"Select O.Id From O Where (O.Id = 1 Or O.Id Div 0 = 1)", "ErDivByZero: Run time error:Division by Zero"},
      {"Select Sum(O.Id * 100000000) From O", "ErFi: Error in field '__Aggr_1': Expression cannot be calculated due to arithmetic overflow"},
      {"Select O.Who, Max(O.Qty * 1000000000) From O Group By O.Who", "ErFi: Error in field '__Aggr_1': Expression cannot be calculated due to arithmetic overflow"},
      {"Select O.Id From O Order By O.Id * 1000000000", "ErFi: Error in field ''O.Id' * 1000000000': Expression cannot be calculated due to arithmetic overflow"},
      {"Select Int(O.Price * 10000000000) From O", "ErFi: Error in field 'Expr_1001': Expression cannot be calculated due to arithmetic overflow"},
      {"Select O.Note + O.Id From O", "ErExpr8: Type mismatch: text cannot be combined with integer in this context"},
      {"Update O Set Qty = Price * 1000000000000", "ErFi: Error in field 'Qty': Value is too large for an integer"},
      {"Update O Set Qty = Qty * 1000000000", "ErFi: Error in field 'Qty': Expression cannot be calculated due to arithmetic overflow"},
      {"Update O Set Qty = 2147483647 + 5", "ErFi: Error in field 'Qty': Value is too large for an integer"},
      {"Update O Set Qty = 1 Div (O.Id - 5)", "ErFi: Error in field 'Qty': Run time error:Division by Zero"},
      {"Update O Set Qty = Note Where O.Note <> Null", "ErFi: Error in field 'Qty': '"},
      {"Update O Set Sent = Note Where O.Note <> Null", "ErFi: Error in field 'Sent': '"},
      {"Update O Set Qty = 3000000000", "BigInt: Value is too large for an integer"},
      {"Update O Set Qty = '12abc'", "BadInt: '12abc' is not a valid integer"},
      {"Update O Set Price = Price * 1e308 * 10 Where O.Price <> Null", "ErFi: Error in field 'Price': Expression cannot be calculated due to arithmetic overflow"},
      {"Insert Into O (Id, Qty) Select P.Id + 100, P.Name From P Where P.Name <> Null", "ErFi: Error in field 'Qty': '"},
  };
  const std::string all = "Select O.Id, O.Who, O.Qty, O.Price, O.Note, O.Sent From O";
  for (const Case& c : cases) {
    std::vector<Row> rows;
    std::string outcome;
    if (std::strncmp(c.sql, "Select", 6) == 0) outcome = ours(c.sql, &rows);
    else outcome = act(c.sql);
    EXPECT_EQ(outcome.substr(0, std::strlen(c.outcome)), c.outcome) << c.sql;
    std::vector<Row> stored;
    ASSERT_EQ(ours(all, &stored), "");
    std::vector<Row> expected = theirs(all);
    std::sort(stored.begin(), stored.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected) << "after " << c.sql;
  }
}

}  // namespace QB_FILE_NS
