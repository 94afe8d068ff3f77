// sql_bench: SQL queries on Quillbase against the same queries on SQLite.
//
//   sql_bench [--scales N,N,...] [--keep DIR [--reuse]] [--query TEXT] [--skip TEXT] [--window] [--repeat S]
//             [--wall] [--rounds R] [--cache MB|shipped]
//   sql_bench --records N [--keep DIR] [--query TEXT] [--skip TEXT] [--joins-only] [--orderings N]
//             [--runs-only]
//
// Both engines get the same data: Customers (N/10 records: an Integer key,
// a name, a region of 20 values), Orders (N records: an Integer key, the
// customer, a quantity, a Real amount, a date, the product, a status text
// of 8 values) and Products (500: an Integer key, a name, a tier of 5
// values, a Real price), and a stored query that other queries read as a
// table ("Customer sums": per customer, the count and sum of the orders;
// SQLite a view of the same query).  Both keep a rollback journal beside
// the file, synced at each commit (ours in the safe setting, SQLite with
// journal_mode=DELETE and synchronous=FULL), and with --cache MB a cache of
// the same size (ours' block cache budget; SQLite's cache_size set to it),
// else each side's cache as it ships.
//
// Without --records: for each N of the scales (10,000, 100,000 and
// 1,000,000 unless --scales says otherwise) the data is made afresh in
// both, and each query of the scaled list (a key look-up, a key range, a
// filter on a non-key field, a sort, groupings by an Integer field and by
// a text, 2- and 3-way inner joins, a left join with grouping, DISTINCT,
// the stored query read as a table, a pairing of every customer with
// every product of one tier, the same pairing with every product counted,
// a select of 2,000 calculated items, and COUNT(*) of the orders) is
// compiled and run to its last row, reading every column (both sides'
// rows and a checksum of their values compared, value_checksum.h: a
// difference stops the run with an error), through a
// reader's cursor as qbtool sql reads (--window: the cursor a record
// window opens), against SQLite stepping the same statement; the best
// time of runs repeated for 0.3 s (--repeat S: S seconds, for profiling)
// is taken, each run timed by the processor time of its process (--wall:
// the wall clock); each side runs in R rounds (--rounds, 3 by default),
// the two sides in turn, and the best of them is kept.  Each side makes
// its data, and runs each query, in a process of its own, whose peak
// resident memory is printed beside its time.  Then a table gives ours / SQLite per query and size, the times and peak
// memory at the largest size, and how each engine's time grew from the
// size before it.  Two statements change 10% of the orders (an UPDATE of
// Amount and a DELETE, each chosen by Quantity, so spread over the whole
// table): each run starts from a fresh copy of both files (copied outside
// the time) and is timed from its compile to its commit; then every value
// of the orders is read and both sides' checksums compared.
//
// With --records N, the older detailed runs at N orders: each query of the
// table below is compiled over and over, ours from its stored SQL text into
// a compiled query (opened and released: the last release frees it), and
// SQLite's with sqlite3_prepare_v2 and sqlite3_finalize, and the time of
// one compile is printed for both with their ratio; then the same with the
// view built (planned) after the compile.  Then each query is run once to
// its last row, reading every column, against SQLite stepping the same
// statement.  Then a query's rows are written into a new table (INSERT ...
// SELECT of half the orders), against SQLite running the same statement;
// ours includes its flush at the end.  Then joins: eight tables T1..T8
// (Id key, Ref, A, B, C, D), each joined to the next by T<i>.Ref =
// T<i+1>.Id, with 10, 100 and 1,000 orderings in the catalogue (sorted
// queries kept as indexes, spread over the tables and their fields) against
// SQLite with as many indexes on the same fields; the join of the first 2
// to 8 tables is compiled and its view built, and SQLite prepares the same
// join.
//
// --keep leaves the files in DIR; otherwise they are made in a temporary
// folder and removed.  With --reuse the files of one size that --keep left
// in DIR are read as they are, not made afresh (for profiling a query
// without making its data each time).  --query times only the queries whose name holds the
// text (for profiling), --skip none of those whose name holds it (SQLite
// runs "right join, then join" in time growing with the square of the
// records: 150 s at 100,000); --joins-only skips the shop; --orderings N times
// the joins with N orderings only; --runs-only times only the runs of the
// queries (for profiling them alone).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "value_checksum.h"
#include "bench_cache.h"
#include "bench_tables.h"
#include "run_stats.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/items/item_checks.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "language/compiler/compile_context.h"
#include "language/scripts/language_services.h"
#include "sql/compiler/query_compile.h"
#include "sql/compiler/query_part.h"
#include "sql/statements/sql_text.h"
#include "sql/planner/view_build.h"
#include "storage/system/catalogue_rows.h"
#include "storage/files/block_cache.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/files/journal.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/files/update_bracket.h"
#include "storage/handles/storage_start.h"
#include "layouts/model/catalogue_hooks.h"
#include "recordsets/actions/action_query.h"
#include "recordsets/cursors/query_cursor.h"
#include "storage/records/field_values.h"

using namespace qb::layouts;

namespace {

constexpr int kRegions = 20;
constexpr double kSecondsPerQuery = 0.3;  // each engine compiles a query for about this long

// The queries, in syntax 3 for us and in SQLite's own words.
struct Query {
  const char* name;
  const char* ours;
  const char* sqlite;
};

const Query kQueries[] = {
    {"key range (index)", "Select * From Orders Where Id >= 1000 And Id < 2000",
     "SELECT * FROM orders WHERE id >= 1000 AND id < 2000"},
    {"key upper bound (index)", "Select * From Orders Where 1000 > Id", "SELECT * FROM orders WHERE 1000 > id"},
    {"key range, joined (index)",
     "Select Orders.Id, Name From Orders Inner Join Customers On Orders.Customer = Customers.Id "
     "Where Orders.Id > 1000 And Orders.Id <= 2000",
     "SELECT orders.id, name FROM orders INNER JOIN customers ON orders.customer = customers.id "
     "WHERE orders.id > 1000 AND orders.id <= 2000"},
    {"non-key field", "Select * From Orders Where Quantity = 7", "SELECT * FROM orders WHERE quantity = 7"},
    {"sort on non-key", "Select * From Orders Order By Amount Desc", "SELECT * FROM orders ORDER BY amount DESC"},
    {"grouping",
     "Select Customer, Count(*), Sum(Amount), Average(Amount), Min(Amount), Max(Amount) From Orders "
     "Group By Customer",
     "SELECT customer, COUNT(*), SUM(amount), AVG(amount), MIN(amount), MAX(amount) FROM orders GROUP BY customer"},
    {"inner join, filter",
     "Select Name, Amount From Orders Inner Join Customers On Orders.Customer = Customers.Id "
     "Where Region = 'Region 7'",
     "SELECT name, amount FROM orders INNER JOIN customers ON orders.customer = customers.id "
     "WHERE region = 'Region 7'"},
    {"join grouped by region",
     "Select Region, Count(*), Sum(Amount) From Orders Inner Join Customers On Orders.Customer = Customers.Id "
     "Group By Region",
     "SELECT region, COUNT(*), SUM(amount) FROM orders INNER JOIN customers ON orders.customer = customers.id "
     "GROUP BY region"},
    {"left join", "Select Name, Amount From Customers Left Join Orders On Customers.Id = Orders.Customer",
     "SELECT name, amount FROM customers LEFT JOIN orders ON customers.id = orders.customer"},
    {"summary, no groups",
     "Select Count(*), Sum(Amount), Min(Amount), Max(Quantity) From Orders Where Quantity > 10",
     "SELECT COUNT(*), SUM(amount), MIN(amount), MAX(quantity) FROM orders WHERE quantity > 10"},
    {"join grouped by key",
     "Select Customers.Id, Count(*), Sum(Amount) From Customers Inner Join Orders On Customers.Id = Orders.Customer "
     "Group By Customers.Id",
     "SELECT customers.id, COUNT(*), SUM(amount) FROM customers INNER JOIN orders ON customers.id = orders.customer "
     "GROUP BY customers.id"},
    {"join in key order",
     "Select Orders.Id, Name, Amount From Orders Inner Join Customers On Orders.Customer = Customers.Id "
     "Where Quantity = 7 Order By Orders.Id",
     "SELECT orders.id, name, amount FROM orders INNER JOIN customers ON orders.customer = customers.id "
     "WHERE quantity = 7 ORDER BY orders.id"},
    {"join in key order, desc",
     "Select Orders.Id, Name, Amount From Orders Inner Join Customers On Orders.Customer = Customers.Id "
     "Where Quantity = 7 Order By Orders.Id Desc",
     "SELECT orders.id, name, amount FROM orders INNER JOIN customers ON orders.customer = customers.id "
     "WHERE quantity = 7 ORDER BY orders.id DESC"},
    {"join sorted on non-key",
     "Select Name, Amount From Orders Inner Join Customers On Orders.Customer = Customers.Id "
     "Where Region = 'Region 7' Order By Amount Desc, Name",
     "SELECT name, amount FROM orders INNER JOIN customers ON orders.customer = customers.id "
     "WHERE region = 'Region 7' ORDER BY amount DESC, name"},
    {"distinct non-key", "Select Distinct Customer, Quantity From Orders Where Quantity > 40",
     "SELECT DISTINCT customer, quantity FROM orders WHERE quantity > 40"},
    {"derived grouping, filtered",
     "Select Customer, Many, Total From Customer sums Where Many > 5",
     "SELECT * FROM (SELECT customer, COUNT(*) AS many, SUM(amount) AS total FROM orders GROUP BY customer) "
     "WHERE many > 5"},
    {"derived grouping, joined",
     "Select Name, Total From Customers Inner Join Customer sums On Customers.Id = Customer sums.Customer",
     "SELECT name, total FROM customers INNER JOIN (SELECT customer, SUM(amount) AS total FROM orders "
     "GROUP BY customer) AS s ON customers.id = s.customer"},
    {"right join, then join",
     "Select Orders.Id, Customers.Name, Buyer.Region From Customers Right Join Orders On Customers.Id = Orders.Customer "
     "Inner Join Customers As Buyer On Orders.Customer = Buyer.Id Where Quantity = 7",
     "SELECT orders.id, customers.name, buyer.region FROM customers RIGHT JOIN orders ON customers.id = orders.customer "
     "INNER JOIN customers AS buyer ON orders.customer = buyer.id WHERE quantity = 7"},
    {"join on a join",
     "Select K.Name, Customers.Name, Amount From Customers As K, Orders Inner Join Customers "
     "On Orders.Customer = Customers.Id Where K.Id = 7",
     "SELECT k.name, customers.name, amount FROM customers AS k, (orders INNER JOIN customers "
     "ON orders.customer = customers.id) WHERE k.id = 7"},
};

// ---- The data, the same for both engines ----

void name_of(int64_t k, char* out, size_t size) { std::snprintf(out, size, "Customer %07" PRId64, k); }
void region_of(int64_t k, char* out, size_t size) { std::snprintf(out, size, "Region %d", static_cast<int>(k % kRegions)); }
int64_t customer_of(int64_t order, int64_t customers) { return (order * 7919) % customers; }
int quantity_of(int64_t order) { return 1 + static_cast<int>(order % 50); }
double amount_of(int64_t order) { return static_cast<double>(order % 1000) * 1.25 + 0.5; }
int year_of(int64_t k) { return 2000 + static_cast<int>(k % 25); }
int month_of(int64_t k) { return 1 + static_cast<int>(k % 12); }
int day_of(int64_t k) { return 1 + static_cast<int>(k % 28); }
constexpr int64_t kProducts = 500;
int64_t product_of(int64_t order) { return (order * 31 + order / 7) % kProducts; }
const char* status_of(int64_t order) {
  static const char* const kStatus[] = {"New", "Paid", "Packed", "Sent", "Delivered", "Returned", "Held", "Cancelled"};
  return kStatus[(order / 3) % 8];
}
void product_name_of(int64_t k, char* out, size_t size) { std::snprintf(out, size, "Product %04d", static_cast<int>(k)); }
int tier_of(int64_t product) { return static_cast<int>(product % 5); }
double price_of(int64_t product) { return static_cast<double>(product % 97) * 0.75 + 1.0; }

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// What a query's run is timed by: the processor time of the process that
// runs it (both engines read, neither waits for the disc: on a shared
// machine the wall clock measured the load), or with --wall the wall clock.
bool g_wall_clock = false;
int g_rounds = 3;  // --rounds: each side's process per query, taken in turn
BenchCache g_cache;  // --cache: both sides the same, or each as shipped
// The checksum of the values of the last query run in this process
// (value_checksum.h); each side runs its queries in a process of its own.
uint64_t g_last_sum = 0;
bool g_reuse = false;  // --reuse: the files --keep left are read as they are
double run_clock() {
  timespec t{};
  clock_gettime(g_wall_clock ? CLOCK_MONOTONIC : CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

[[noreturn]] void die(const char* what, const char* text) {
  std::fprintf(stderr, "sql_bench: %s: %s\n", what, text);
  std::exit(1);
}

[[noreturn, gnu::noinline]] void refused(const Err& e, const char* what) {
  die(what, e.is_error() ? (std::string(e.token()) + ": " + e.text()).c_str() : "declined");
}

// Inline: it runs on every value read, and the time measured is the
// engine's, not this harness's.
inline void check(const Err& e, const char* what) {
  if (e) [[unlikely]] refused(e, what);
}

// ---- The joins, the same for both engines ----

constexpr int kJoinTables = 8;

std::string join_ordering_table(int k) { return "T" + std::to_string(1 + k % kJoinTables); }

// The fields of ordering k: one of Ref, A, B, C, D, and every third one a
// second field.
std::string join_ordering_fields(int k, bool lower) {
  static const char* const kFields[] = {"Ref", "A", "B", "C", "D"};
  static const char* const kLower[] = {"ref", "a", "b", "c", "d"};
  const char* const* names = lower ? kLower : kFields;
  const int first = (k / kJoinTables) % 5;
  std::string s = names[first];
  if ((k / kJoinTables) % 3 == 2) s += std::string(", ") + names[(first + 2) % 5];
  return s;
}

std::string join_statement(int tables, bool lower) {
  std::string s = lower ? "SELECT * FROM t1" : "Select * From T1";
  for (int t = 2; t <= tables; ++t) {
    const std::string a = (lower ? "t" : "T") + std::to_string(t - 1);
    const std::string b = (lower ? "t" : "T") + std::to_string(t);
    s += (lower ? " INNER JOIN " : " Inner Join ") + b + (lower ? " ON " : " On ") + a + (lower ? ".ref = " : ".Ref = ") +
         b + (lower ? ".id" : ".Id");
  }
  return s;
}

// ---- Our engine ----

class Ours {
 public:
  explicit Ours(std::string path) : path_(std::move(path)) {}

  void create(int64_t orders) {
    check(dbfile_open_ex(&h_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true), "create");
    const int64_t customers = orders / 10;
    TableDesc* c = table("Customers", {{"Id", kTypeInteger}, {"Name", kTypeText}, {"Region", kTypeText}});
    TableDesc* o = table("Orders", {{"Id", kTypeInteger},
                                    {"Customer", kTypeInteger},
                                    {"Quantity", kTypeInteger},
                                    {"Amount", kTypeReal},
                                    {"Placed", kTypeDate},
                                    {"Product", kTypeInteger},
                                    {"Status", kTypeText}});
    TableDesc* p = table("Products", {{"Id", kTypeInteger}, {"Name", kTypeText}, {"Tier", kTypeInteger}, {"Price", kTypeReal}});
    check(catalogue_write_query_row(h_->catalogue, 0), "catalogue row");
    char text[32];
    fill(c, customers, [&](int64_t k, int column, FieldDesc* f, RecordBuffer* b) {
      TypedValue v;
      switch (column) {
        case 0: v.word = static_cast<int32_t>(k); return recbuf_store_value(f, b, &v);
        case 1: name_of(k, text, sizeof text); break;
        default: region_of(k, text, sizeof text); break;
      }
      value_init_text(&v);
      QB_TRY(value_set_text(&v, text));
      return recbuf_store_value(f, b, &v);
    });
    // A grouped query that other queries read as a table.
    CatalogueItem* sums = nullptr;
    check(cat_item_create(&sums, h_->catalogue, nullptr, -1, -1, nullptr), "stored query");
    check(cat_item_set_name(sums, "Customer sums"), "stored query name");
    sums->number = cat_alloc_number(h_->catalogue, ItemClass::kStoredQuery);
    cat_item_link(h_->catalogue, sums);
    check(cat_query_set_sql(sums, kModeUser,
                            "Select Customer, Count(*) As Many, Sum(Amount) As Total From Orders Group By Customer"),
          "stored query");
    check(catalogue_write_query_row(h_->catalogue, 0), "catalogue row");
    fill(o, orders, [&](int64_t k, int column, FieldDesc* f, RecordBuffer* b) {
      TypedValue v;
      switch (column) {
        case 0: v.word = static_cast<int32_t>(k); break;
        case 1: v.word = static_cast<int32_t>(customer_of(k, customers)); break;
        case 2: v.word = quantity_of(k); break;
        case 3: v.real = amount_of(k); break;
        case 4: v.date = DateValue{year_of(k), date_pack(month_of(k), day_of(k), kNoHour, kNoMinute, kNoSecond)}; break;
        case 5: v.word = static_cast<int32_t>(product_of(k)); break;
        default:
          value_init_text(&v);
          QB_TRY(value_set_text(&v, status_of(k)));
      }
      return recbuf_store_value(f, b, &v);
    });
    fill(p, kProducts, [&](int64_t k, int column, FieldDesc* f, RecordBuffer* b) {
      TypedValue v;
      switch (column) {
        case 0: v.word = static_cast<int32_t>(k); break;
        case 1:
          product_name_of(k, text, sizeof text);
          value_init_text(&v);
          QB_TRY(value_set_text(&v, text));
          break;
        case 2: v.word = tier_of(k); break;
        default: v.real = price_of(k); break;
      }
      return recbuf_store_value(f, b, &v);
    });
    check(dbfile_flush(h_, Err()), "flush");
  }

  // The file made by create, opened again (in a process of its own).
  void open() { check(dbfile_open_ex(&h_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true), "open"); }

  void close() {
    for (CatalogueItem* item : relations_) check(cat_query_release(item, Err()), "relation");
    relations_.clear();
    check(dbfile_close(h_, Err()), "close");
  }

  // The eight joined tables and `orderings` sorted queries over them, kept
  // as indexes (held compiled by the catalogue).
  void create_joins(int orderings) {
    check(dbfile_open_ex(&h_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true), "create");
    for (int t = 1; t <= kJoinTables; ++t) {
      const std::string name = "T" + std::to_string(t);
      table(name.c_str(), {{"Id", kTypeInteger},
                           {"Ref", kTypeInteger},
                           {"A", kTypeInteger},
                           {"B", kTypeInteger},
                           {"C", kTypeText},
                           {"D", kTypeReal}});
    }
    check(catalogue_write_query_row(h_->catalogue, 0), "catalogue row");
    for (int k = 0; k < orderings; ++k) {
      CatalogueItem* item = nullptr;
      check(cat_item_create(&item, h_->catalogue, nullptr, -1, -1, nullptr), "ordering");
      const std::string name = "Ordering " + std::to_string(k);
      check(cat_item_set_name(item, name.c_str()), "ordering name");
      item->number = cat_alloc_number(h_->catalogue, ItemClass::kStoredQuery);
      cat_item_link(h_->catalogue, item);
      const std::string sql = std::string("Select * From ") + join_ordering_table(k) + " Order By " +
                              join_ordering_fields(k, false);
      check(cat_query_set_sql(item, kModeUser, sql), sql.c_str());
      item->flags |= kItemKeepsIndex;
      check(cat_item_check_view(item), sql.c_str());
    }
  }

  // Seconds for one compile of the statement, from its stored text (and
  // with `build`, its view built as well).
  double compile_time(const char* statement, bool build = false) {
    CatalogueItem* item = nullptr;
    check(cat_create_temp_item(h_->catalogue, nullptr, &item), "query");
    // Held open once by the benchmark, so that each compile's last release
    // does not discard the temporary query.
    check(cat_query_lock_level(item, 1), "lock");
    check(cat_query_set_sql(item, kModeUser, statement), statement);
    int64_t runs = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    while (elapsed < kSecondsPerQuery) {
      for (int i = 0; i < 100; ++i) {
        CompiledView* view = nullptr;
        check(cat_query_open(item, &view), statement);
        if (build) check(query_build_view(view->root), statement);
        check(cat_query_release(item, Err()), statement);
      }
      runs += 100;
      elapsed = seconds_since(start);
    }
    check(cat_query_unlock_level(item, 1), "unlock");
    return elapsed / static_cast<double>(runs);
  }

  // Runs an action statement as qbtool sql does; its time.
  double statement_time(const char* statement) {
    const auto start = Clock::now();
    CatalogueItem* item = nullptr;
    check(cat_create_temp_item(h_->catalogue, nullptr, &item), "statement");
    check(cat_query_set_sql(item, kModeUser, statement), statement);
    CompiledView* view = nullptr;
    check(cat_query_open(item, &view), statement);
    check(cat_query_release(item, action_query_run(item, view->root)), statement);
    return seconds_since(start);
  }

  // A relation as the catalogue keeps one: numbered as a join constraint,
  // the join as its text, the relation flags (here: key changes cascade)
  // on its join, held open until the database closes.
  void relation(const char* name, const char* sql) {
    CatalogueItem* item = nullptr;
    check(cat_item_create(&item, h_->catalogue, nullptr, -1, -1, nullptr), "relation");
    check(cat_item_set_name(item, name), "relation name");
    item->number = 0x40000;
    cat_item_link(h_->catalogue, item);
    check(cat_query_set_sql(item, kModeUser, sql), sql);
    CompiledView* view = nullptr;
    check(cat_query_open(item, &view), sql);
    QueryPart* join = view->root->left;
    while (join && !join->right) join = join->left;
    if (!join) die("relation", "no join");
    join->flags |= (1u << 23) | (1u << kPartRelationShift);
    relations_.push_back(item);
  }

  // The records of a table.
  int64_t count_of(const char* name) {
    int64_t rows = 0;
    const std::string sql = std::string("Select * From ") + name;
    run_time(sql.c_str(), &rows);
    return rows;
  }

  // Runs the query to its last row, reading every column of every row;
  // the time of the run (compiling included) and the rows it gave.  With
  // `reader`, through a reader's cursor (rows stepped as they are read
  // where the plan allows).
  double run_time(const char* statement, int64_t* rows_out, bool reader = false) {
    const double start = run_clock();
    CatalogueItem* item = nullptr;
    check(cat_create_temp_item(h_->catalogue, nullptr, &item), "query");
    check(cat_query_set_sql(item, kModeUser, statement), statement);
    CompiledView* view = nullptr;
    check(cat_query_open(item, &view), statement);
    RecordCursor* c = nullptr;
    if (reader)
      check(recordset_open_reader(view->view, nullptr, nullptr, &c), statement);
    else
      check(cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c), statement);
    int64_t rows = 0;
    ValueChecksum sum;
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      int32_t position = request;
      check(cursor_locate(c, &position, nullptr, nullptr), statement);
      if (position < 0) break;
      ++rows;
      for (TableDesc* node = view->view; node; node = node->next)
        for (FieldDesc* f = node->fields; f; f = f->next) {
          TypedValue v;
          check(field_get_value(f, cursor_record_buffer(c), &v), statement);
          checksum_add_value(&sum, f, v);
        }
    }
    check(cursor_close(c, Err()), statement);
    check(cat_query_release(item, Err()), statement);
    *rows_out = rows;
    g_last_sum = sum.value();
    return run_clock() - start;
  }

 private:
  TableDesc* table(const char* name, std::initializer_list<std::pair<const char*, FieldType>> fields) {
    TableDesc* t = nullptr;
    check(bench_tables::make_table(h_, name, fields, &t), "new table");
    return t;
  }
  template <class Put>
  void fill(TableDesc* t, int64_t n, Put put) {
    check(bench_tables::fill(t, n, put), "fill");
  }

  std::string path_;
  DatabaseHandle* h_ = nullptr;
  std::vector<CatalogueItem*> relations_;
};

// ---- SQLite ----

class Lite {
 public:
  explicit Lite(std::string path) : path_(std::move(path)) {}

  void create(int64_t orders) {
    std::remove(path_.c_str());
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) die("sqlite open", sqlite3_errmsg(db_));
    settings();
    exec("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, region TEXT)");
    exec("CREATE TABLE orders (id INTEGER PRIMARY KEY, customer INTEGER, quantity INTEGER, amount REAL, "
         "placed INTEGER, product INTEGER, status TEXT)");
    exec("CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT, tier INTEGER, price REAL)");
    exec("CREATE VIEW \"customer sums\" AS SELECT customer, COUNT(*) AS many, SUM(amount) AS total FROM orders "
         "GROUP BY customer");
    const int64_t customers = orders / 10;
    exec("BEGIN");
    sqlite3_stmt* s = prepare("INSERT INTO customers VALUES (?, ?, ?)");
    char name[32], region[32];
    for (int64_t k = 0; k < customers; ++k) {
      name_of(k, name, sizeof name);
      region_of(k, region, sizeof region);
      sqlite3_bind_int64(s, 1, k);
      sqlite3_bind_text(s, 2, name, -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 3, region, -1, SQLITE_STATIC);
      step_done(s);
    }
    sqlite3_finalize(s);
    s = prepare("INSERT INTO orders VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (int64_t k = 0; k < orders; ++k) {
      sqlite3_bind_int64(s, 1, k);
      sqlite3_bind_int64(s, 2, customer_of(k, customers));
      sqlite3_bind_int(s, 3, quantity_of(k));
      sqlite3_bind_double(s, 4, amount_of(k));
      sqlite3_bind_int(s, 5, year_of(k) * 10000 + month_of(k) * 100 + day_of(k));
      sqlite3_bind_int64(s, 6, product_of(k));
      sqlite3_bind_text(s, 7, status_of(k), -1, SQLITE_STATIC);
      step_done(s);
    }
    sqlite3_finalize(s);
    s = prepare("INSERT INTO products VALUES (?, ?, ?, ?)");
    for (int64_t k = 0; k < kProducts; ++k) {
      product_name_of(k, name, sizeof name);
      sqlite3_bind_int64(s, 1, k);
      sqlite3_bind_text(s, 2, name, -1, SQLITE_STATIC);
      sqlite3_bind_int(s, 3, tier_of(k));
      sqlite3_bind_double(s, 4, price_of(k));
      step_done(s);
    }
    sqlite3_finalize(s);
    exec("COMMIT");
  }

  void open() {
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) die("sqlite open", sqlite3_errmsg(db_));
    settings();
  }

  void close() {
    if (sqlite3_close(db_) != SQLITE_OK) die("sqlite close", sqlite3_errmsg(db_));
    db_ = nullptr;
  }

  void create_joins(int indexes) {
    std::remove(path_.c_str());
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) die("sqlite open", sqlite3_errmsg(db_));
    settings();
    exec("BEGIN");
    for (int t = 1; t <= kJoinTables; ++t) {
      const std::string sql = "CREATE TABLE t" + std::to_string(t) +
                              " (id INTEGER PRIMARY KEY, ref INTEGER, a INTEGER, b INTEGER, c TEXT, d REAL)";
      exec(sql.c_str());
    }
    for (int k = 0; k < indexes; ++k) {
      std::string table = join_ordering_table(k);
      table[0] = 't';
      const std::string sql = "CREATE INDEX i" + std::to_string(k) + " ON " + table + " (" +
                              join_ordering_fields(k, true) + ")";
      exec(sql.c_str());
    }
    exec("COMMIT");
  }

  double compile_time(const char* statement) {
    int64_t runs = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    while (elapsed < kSecondsPerQuery) {
      for (int i = 0; i < 100; ++i) sqlite3_finalize(prepare(statement));
      runs += 100;
      elapsed = seconds_since(start);
    }
    return elapsed / static_cast<double>(runs);
  }

  double statement_time(const char* statement) {
    const auto start = Clock::now();
    exec(statement);
    return seconds_since(start);
  }

  int64_t count_of(const char* name) {
    int64_t rows = 0;
    const std::string sql = std::string("SELECT * FROM ") + name;
    run_time(sql.c_str(), &rows);
    return rows;
  }

  double run_time(const char* statement, int64_t* rows_out) {
    const double start = run_clock();
    sqlite3_stmt* s = prepare(statement);
    int64_t rows = 0;
    ValueChecksum sum;
    int result;
    while ((result = sqlite3_step(s)) == SQLITE_ROW) {
      ++rows;
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        switch (sqlite3_column_type(s, i)) {
          case SQLITE_INTEGER: sum.add_integer(sqlite3_column_int64(s, i)); break;
          case SQLITE_FLOAT: sum.add_number(sqlite3_column_double(s, i)); break;
          case SQLITE_TEXT:
            sum.add_text(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                         static_cast<size_t>(sqlite3_column_bytes(s, i)));
            break;
          default: break;
        }
      }
    }
    if (result != SQLITE_DONE) die(statement, sqlite3_errmsg(db_));
    sqlite3_finalize(s);
    *rows_out = rows;
    g_last_sum = sum.value();
    return run_clock() - start;
  }

 private:
  // As ours: a rollback journal beside the file, synced at each commit,
  // and a page cache of the size of our block cache (--cache), or its own
  // default as shipped.
  void settings() {
    exec("PRAGMA journal_mode=DELETE");
    exec("PRAGMA synchronous=FULL");
    if (!g_cache.shipped()) exec(g_cache.sqlite_pragma().c_str());
  }
  void exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) die(sql, message ? message : "?");
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) die(sql, sqlite3_errmsg(db_));
    return s;
  }
  void step_done(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) die("sqlite step", sqlite3_errmsg(db_));
    sqlite3_reset(s);
  }

  std::string path_;
  sqlite3* db_ = nullptr;
};

int usage() {
  std::fprintf(stderr,
               "usage: sql_bench [--scales N,N,...] [--keep DIR [--reuse]] [--query TEXT] [--skip TEXT] [--window]\n"
               "                 [--repeat S] [--wall] [--rounds R]\n"
               "       sql_bench --records N [--keep DIR] [--query TEXT] [--skip TEXT] [--joins-only] "
               "[--orderings N] [--runs-only]\n");
  return 2;
}

// ---- The queries at growing sizes ----

struct Scaled {
  const char* name;
  std::string ours, sqlite;
  // A statement that changes the orders: each run on a fresh copy of the
  // files, timed to its commit; the values then in the table are compared.
  bool changes = false;
};

std::vector<Scaled> scaled_queries(int64_t orders) {
  const std::string middle = std::to_string(orders / 2), span = std::to_string(orders / 2 + orders / 100);
  std::string items, lite_items;
  for (int k = 1; k <= 2000; ++k) {
    items += std::string(k > 1 ? ", " : "") + "Id + " + std::to_string(k);
    lite_items += std::string(k > 1 ? ", " : "") + "id + " + std::to_string(k);
  }
  return {
      {"key look-up", "Select * From Orders Where Id = " + middle, "SELECT * FROM orders WHERE id = " + middle},
      {"key range (1%)", "Select * From Orders Where Id >= " + middle + " And Id < " + span,
       "SELECT * FROM orders WHERE id >= " + middle + " AND id < " + span},
      {"non-key filter (2%)", "Select * From Orders Where Quantity = 7", "SELECT * FROM orders WHERE quantity = 7"},
      {"COUNT(*)", "Select Count(*) From Orders", "SELECT COUNT(*) FROM orders"},
      {"update 10%", "Update Orders Set Amount = Amount + 1 Where Quantity <= 5",
       "UPDATE orders SET amount = amount + 1 WHERE quantity <= 5", true},
      {"delete 10%", "Delete From Orders Where Quantity > 45", "DELETE FROM orders WHERE quantity > 45", true},
      {"sort", "Select Id, Customer, Amount From Orders Order By Amount Desc, Id",
       "SELECT id, customer, amount FROM orders ORDER BY amount DESC, id"},
      {"group by key field",
       "Select Customer, Count(*), Sum(Amount), Min(Amount), Max(Amount) From Orders Group By Customer",
       "SELECT customer, COUNT(*), SUM(amount), MIN(amount), MAX(amount) FROM orders GROUP BY customer"},
      {"group by text", "Select Status, Count(*), Sum(Amount), Average(Quantity) From Orders Group By Status",
       "SELECT status, COUNT(*), SUM(amount), AVG(quantity) FROM orders GROUP BY status"},
      {"2-way inner join",
       "Select Orders.Id, Customers.Name, Amount From Orders Inner Join Customers On Orders.Customer = Customers.Id",
       "SELECT orders.id, customers.name, amount FROM orders INNER JOIN customers ON orders.customer = customers.id"},
      {"3-way inner join",
       "Select Orders.Id, Customers.Name, Products.Name, Amount From Orders Inner Join Customers "
       "On Orders.Customer = Customers.Id Inner Join Products On Orders.Product = Products.Id Where Quantity <= 10",
       "SELECT orders.id, customers.name, products.name, amount FROM orders INNER JOIN customers "
       "ON orders.customer = customers.id INNER JOIN products ON orders.product = products.id WHERE quantity <= 10"},
      {"left join, grouped",
       "Select Customers.Region, Count(Orders.Id), Sum(Orders.Amount) From Customers Left Join Orders "
       "On Customers.Id = Orders.Customer Group By Customers.Region",
       "SELECT customers.region, COUNT(orders.id), SUM(orders.amount) FROM customers LEFT JOIN orders "
       "ON customers.id = orders.customer GROUP BY customers.region"},
      {"distinct", "Select Distinct Customer From Orders Where Quantity < 10",
       "SELECT DISTINCT customer FROM orders WHERE quantity < 10"},
      {"stored query as a table", "Select Customer, Many, Total From Customer sums Where Total > 6250",
       "SELECT customer, many, total FROM \"customer sums\" WHERE total > 6250"},
      {"cross product", "Select Customers.Id, Products.Id From Customers, Products Where Products.Tier = 1",
       "SELECT customers.id, products.id FROM customers, products WHERE products.tier = 1"},
      {"cross product, counted", "Select Count(*), Max(Products.Price) From Customers, Products",
       "SELECT COUNT(*), MAX(products.price) FROM customers, products"},
      {"2,000-item select", "Select " + items + " From Orders Where Id < 1200",
       "SELECT " + lite_items + " FROM orders WHERE id < 1200"},
  };
}

// A copy of a file (the data a changing statement starts from each run).
void copy_file(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) die("copy", from.c_str());
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) die("copy", from.c_str());
    if (got == 0) break;
    if (::write(out, buffer.data(), static_cast<size_t>(got)) != got) die("copy", to.c_str());
  }
  ::close(in);
  ::close(out);
}

// The shortest of runs repeated for about a third of a second (at least
// one), for a time that other work on the machine disturbs least.
double g_repeat_seconds = 0.3;  // --repeat: longer for profiling one query

template <class Run>
double best_time(Run run) {
  double best = 1e300, spent = 0;
  const int most = g_repeat_seconds > 0.3 ? 1000000 : 50;
  for (int k = 0; k < most && (k == 0 || spent < g_repeat_seconds); ++k) {
    const double t = run();
    best = std::min(best, t);
    spent += t;
  }
  return best;
}

struct Timing {
  double ours = 0, lite = 0;
  int64_t ours_rows = 0, lite_rows = 0;
  uint64_t ours_sum = 0, lite_sum = 0;  // value_checksum.h
  long ours_kb = 0, lite_kb = 0;  // peak resident size of the process that ran the query
};

// Runs `fn` (which returns a query's best time and sets its rows) in a
// process of its own; its time, rows and the process's peak memory.
template <class Fn>
void timed_child(Fn fn, double* seconds, int64_t* rows, long* peak_kb, uint64_t* sum = nullptr) {
  const RunStats s = run_child([&](FILE* report) {
    int64_t r = 0;
    const double t = fn(&r);
    std::fprintf(report, "%.9f %" PRId64 " %" PRIu64 "\n", t, r, g_last_sum);
    return 0;
  });
  uint64_t child_sum = 0;
  if (!s.ok || std::sscanf(s.out.c_str(), "%lf %" SCNd64 " %" SCNu64, seconds, rows, &child_sum) != 3)
    die("query", "its process failed");
  if (sum) *sum = child_sum;
  *peak_kb = s.peak_kb;
}

}  // namespace

// Whether the query named is timed: its name holds `only`, and not `skip`
// (when given).
static bool chosen(const char* name, const std::string& only, const std::string& skip) {
  return std::strstr(name, only.c_str()) != nullptr && (skip.empty() || std::strstr(name, skip.c_str()) == nullptr);
}

// Each query at every size, ours / SQLite, in one table.
static int run_scales(const std::vector<int64_t>& scales, const std::string& dir, const std::string& only,
                      const std::string& skip, bool window, bool keep) {
  std::printf("Quillbase against SQLite %s on the same rows: orders N, customers N/10, products %" PRId64 ".\n"
              "Both: the rows put in as one commit, a rollback journal beside the file synced at each commit\n"
              "(ours in the safe setting; SQLite journal_mode=DELETE, synchronous=FULL).\ncache: %s.\n"
              "Each query compiled, run to its last row through %s, every "
              "column\nread; the best of runs repeated for 0.3 s, timed by %s.\n\n",
              sqlite3_libversion(), kProducts, g_cache.describe().c_str(),
              window ? "the cursor a record window opens" : "a reader's cursor (as qbtool sql)",
              g_wall_clock ? "the wall clock" : "the processor time of the process running the query");
  blockfile_set_default_sync_setting(SyncSetting::kSafe);
  const std::vector<Scaled> names = scaled_queries(scales.front());
  std::vector<std::vector<Timing>> timings(names.size(), std::vector<Timing>(scales.size()));
  for (size_t z = 0; z < scales.size(); ++z) {
    const int64_t n = scales[z];
    const std::string ours_path = dir + "/scale.qb1", lite_path = dir + "/scale.sqlite";
    struct stat seen {};
    const bool reuse = g_reuse && scales.size() == 1 && stat(ours_path.c_str(), &seen) == 0 &&
                       stat(lite_path.c_str(), &seen) == 0;
    if (!reuse) std::remove(ours_path.c_str());
    // Each side makes its data, and runs each query, in a process of its
    // own: the peak memory printed is that query's alone.
    const RunStats ours_fill = reuse ? RunStats{} : run_child([&](FILE*) {
      Ours ours(ours_path);
      ours.create(n);
      ours.close();
      return 0;
    });
    const RunStats lite_fill = reuse ? RunStats{} : run_child([&](FILE*) {
      Lite lite(lite_path);
      lite.create(n);
      lite.close();
      return 0;
    });
    if (!reuse && (!ours_fill.ok || !lite_fill.ok)) die("making the data", "its process failed");
    std::printf("N = %" PRId64 ": the data made in %.2f s (SQLite %.2f s)\n", n, ours_fill.wall, lite_fill.wall);
    std::printf("  %-24s %10s      %12s   %12s   %8s %9s %9s %6s\n", "query", "rows", "Quillbase", "SQLite",
                "time", "peak MB", "SQLite", "mem");
    std::fflush(stdout);
    const std::vector<Scaled> queries = scaled_queries(n);
    for (size_t q = 0; q < queries.size(); ++q) {
      if (!chosen(queries[q].name, only, skip)) continue;
      Timing& t = timings[q][z];
      // Rounds of one run of each side in turn, the best of each kept: a
      // burst of other work on the machine falls on one round of a side,
      // not on all of one side.
      for (int round = 0; round < g_rounds; ++round) {
        Timing one;
        if (queries[q].changes) {
          // Each run on a fresh copy, timed from the statement's compile
          // to its commit; then every value of the orders is compared.
          const std::string ours_work = dir + "/work.qb1", lite_work = dir + "/work.sqlite";
          timed_child(
              [&](int64_t* rows) {
                const double best = best_time([&] {
                  copy_file(ours_path, ours_work);
                  Ours ours(ours_work);
                  ours.open();
                  const double start = run_clock();
                  ours.statement_time(queries[q].ours.c_str());
                  const double spent = run_clock() - start;
                  ours.close();
                  return spent;
                });
                Ours ours(ours_work);
                ours.open();
                ours.run_time("Select * From Orders", rows, true);
                ours.close();
                return best;
              },
              &one.ours, &one.ours_rows, &one.ours_kb, &one.ours_sum);
          timed_child(
              [&](int64_t* rows) {
                const double best = best_time([&] {
                  copy_file(lite_path, lite_work);
                  Lite lite(lite_work);
                  lite.open();
                  const double start = run_clock();
                  lite.statement_time(queries[q].sqlite.c_str());
                  const double spent = run_clock() - start;
                  lite.close();
                  return spent;
                });
                Lite lite(lite_work);
                lite.open();
                lite.run_time("SELECT * FROM orders", rows);
                lite.close();
                return best;
              },
              &one.lite, &one.lite_rows, &one.lite_kb, &one.lite_sum);
          std::remove(ours_work.c_str());
          std::remove(lite_work.c_str());
        } else {
        timed_child(
            [&](int64_t* rows) {
              Ours ours(ours_path);
              ours.open();
              const double best = best_time([&] { return ours.run_time(queries[q].ours.c_str(), rows, !window); });
              ours.close();
              return best;
            },
            &one.ours, &one.ours_rows, &one.ours_kb, &one.ours_sum);
        timed_child(
            [&](int64_t* rows) {
              Lite lite(lite_path);
              lite.open();
              const double best = best_time([&] { return lite.run_time(queries[q].sqlite.c_str(), rows); });
              lite.close();
              return best;
            },
            &one.lite, &one.lite_rows, &one.lite_kb, &one.lite_sum);
        }
        if (round == 0 || one.ours < t.ours) t.ours = one.ours;
        if (round == 0 || one.lite < t.lite) t.lite = one.lite;
        t.ours_rows = one.ours_rows;
        t.lite_rows = one.lite_rows;
        t.ours_sum = one.ours_sum;
        t.lite_sum = one.lite_sum;
        t.ours_kb = std::max(t.ours_kb, one.ours_kb);
        t.lite_kb = std::max(t.lite_kb, one.lite_kb);
      }
      std::printf("  %-24s %10" PRId64 " rows %12.6f s %12.6f s %8.2f %9.1f %9.1f %6.2f%s\n", queries[q].name,
                  t.ours_rows, t.ours, t.lite, t.ours / t.lite, t.ours_kb / 1024.0, t.lite_kb / 1024.0,
                  t.lite_kb > 0 ? static_cast<double>(t.ours_kb) / static_cast<double>(t.lite_kb) : 0.0,
                  t.ours_rows == t.lite_rows ? "" : "  (row counts differ)");
      if (t.ours_rows != t.lite_rows || t.ours_sum != t.lite_sum) {
        std::fprintf(stderr, "sql_bench: %s: the two sides gave different values (%" PRId64 " rows, checksum %016" PRIx64
                     "; SQLite %" PRId64 " rows, checksum %016" PRIx64 ")\n", queries[q].name, t.ours_rows, t.ours_sum,
                     t.lite_rows, t.lite_sum);
        return 1;
      }
      if (std::strstr(queries[q].name, "-item")) {
        // How much of it is compiling (ours planned as well).
        double a = 0, b = 0;
        int64_t unused = 0;
        long kb = 0;
        timed_child(
            [&](int64_t*) {
              Ours ours(ours_path);
              ours.open();
              const double c = ours.compile_time(queries[q].ours.c_str(), true);
              ours.close();
              return c;
            },
            &a, &unused, &kb);
        timed_child(
            [&](int64_t*) {
              Lite lite(lite_path);
              lite.open();
              const double c = lite.compile_time(queries[q].sqlite.c_str());
              lite.close();
              return c;
            },
            &b, &unused, &kb);
        std::printf("  %-24s %15s %10.4f s %10.4f s %8.2f\n", "  of which compiling", "", a, b, a / b);
      }
      std::fflush(stdout);
    }
    // With --keep the files of the last size stay.
    if (!keep || z + 1 < scales.size()) {
      std::remove(ours_path.c_str());
      std::remove(lite_path.c_str());
    }
  }
  std::printf("\nours / SQLite (time of one query)");
  const size_t last = scales.size() - 1;
  std::printf("\n%-24s", "query");
  for (int64_t n : scales) std::printf(" %12" PRId64, n);
  std::printf("   at %" PRId64 ": Quillbase    SQLite | peak: Quillbase  SQLite   mem", scales[last]);
  if (scales.size() > 1) std::printf("   growth from %" PRId64 ": Quillbase SQLite", scales[last - 1]);
  std::printf("\n");
  for (size_t q = 0; q < names.size(); ++q) {
    if (!chosen(names[q].name, only, skip)) continue;
    std::printf("%-24s", names[q].name);
    for (const Timing& t : timings[q]) std::printf(" %12.2f", t.ours / t.lite);
    const Timing& end = timings[q][last];
    std::printf("   %14.6f s %8.6f s | %12.1f MB %5.1f MB %5.2f", end.ours, end.lite, end.ours_kb / 1024.0,
                end.lite_kb / 1024.0,
                end.lite_kb > 0 ? static_cast<double>(end.ours_kb) / static_cast<double>(end.lite_kb) : 0.0);
    if (scales.size() > 1) {
      const Timing& before = timings[q][last - 1];
      std::printf("   %18.1fx %6.1fx", end.ours / before.ours, end.lite / before.lite);
    }
    std::printf("\n");
  }
  // The largest size again in the form of the other benchmarks' compared
  // lines (bench/all reads them): time and peak memory of both sides.
  std::printf("\nat %" PRId64 ":\n", scales[last]);
  for (size_t q = 0; q < names.size(); ++q) {
    if (!chosen(names[q].name, only, skip)) continue;
    const Timing& end = timings[q][last];
    RunStats a, b;
    a.wall = end.ours;
    b.wall = end.lite;
    // The times are processor times unless --wall: stated as such.
    if (!g_wall_clock) {
      a.cpu = end.ours;
      b.cpu = end.lite;
    }
    a.peak_kb = end.ours_kb;
    b.peak_kb = end.lite_kb;
    a.ok = b.ok = true;
    print_compared(names[q].name, a, "SQLite", b);
  }
  return 0;
}

int main(int argc, char** argv) {
  int64_t n = 0;
  std::string keep, only, skip;
  bool joins_only = false, runs_only = false, window = false;
  int only_orderings = 0;
  std::vector<int64_t> scales = {10000, 100000, 1000000};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--scales" && i + 1 < argc) {
      scales.clear();
      for (const char* p = argv[++i]; *p;) {
        char* end = nullptr;
        const int64_t k = std::strtoll(p, &end, 10);
        if (end == p || k < 100 || k > 0x7FFFFFFF) return usage();
        scales.push_back(k);
        p = *end == ',' ? end + 1 : end;
      }
      if (scales.empty()) return usage();
    } else if (a == "--repeat" && i + 1 < argc) {
      g_repeat_seconds = std::atof(argv[++i]);
    } else if (a == "--window")
      window = true;
    else if (a == "--wall")
      g_wall_clock = true;
    else if (a == "--reuse")
      g_reuse = true;
    else if (a == "--cache" && i + 1 < argc) {
      if (!g_cache.parse(argv[++i])) return usage();
    } else if (a == "--rounds" && i + 1 < argc)
      g_rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--joins-only")
      joins_only = true;
    else if (a == "--runs-only")
      runs_only = true;
    else if (a == "--orderings" && i + 1 < argc)
      only_orderings = std::atoi(argv[++i]);
    else if (a == "--records" && i + 1 < argc)
      n = std::strtoll(argv[++i], nullptr, 10);
    else if (a == "--keep" && i + 1 < argc)
      keep = argv[++i];
    else if (a == "--query" && i + 1 < argc)
      only = argv[++i];
    else if (a == "--skip" && i + 1 < argc)
      skip = argv[++i];
    else
      return usage();
  }
  if (n != 0 && (n < 100 || n > 0x7FFFFFFF)) return usage();
  g_cache.apply_ours();
  storage_install_hooks();
  language_install_services();
  sql_install_services();
  layouts_install_catalogue_hooks();
  recordsets_install_hooks();

  std::string dir = keep;
  if (dir.empty()) {
    char pattern[] = "/tmp/sql_bench.XXXXXX";
    if (!mkdtemp(pattern)) die("mkdtemp", std::strerror(errno));
    dir = pattern;
  } else {
    mkdir(dir.c_str(), 0755);
  }
  if (n == 0) {
    const int status = run_scales(scales, dir, only, skip, window, !keep.empty());
    if (keep.empty()) rmdir(dir.c_str());
    return status;
  }
  const std::string ours_path = dir + "/shop.qb1";
  const std::string lite_path = dir + "/shop.sqlite";
  std::remove(ours_path.c_str());

  if (!joins_only) {
    Ours ours(ours_path);
    Lite lite(lite_path);
    auto start = Clock::now();
    ours.create(n);
    const double ours_fill = seconds_since(start);
    start = Clock::now();
    lite.create(n);
    const double lite_fill = seconds_since(start);

    std::printf("orders %" PRId64 ", customers %" PRId64 " (SQLite %s)\n", n, n / 10, sqlite3_libversion());
    std::printf("making the data: Quillbase %.3f s, SQLite %.3f s\n\n", ours_fill, lite_fill);
    for (const bool planned : {false, true}) {
      if (runs_only) break;
      if (!planned)
        std::printf("compiling a query (Quillbase: from its stored SQL text to a compiled query and freed again;\n"
                    "SQLite: sqlite3_prepare_v2 and sqlite3_finalize), time of one compile:\n");
      else
        std::printf("\ncompiling a query and building its view (Quillbase: compiled, conditions placed, joins and\n"
                    "access paths planned, freed again; SQLite: sqlite3_prepare_v2 and sqlite3_finalize):\n");
      std::printf("%-24s %12s %12s %8s\n", "query", "Quillbase", "SQLite", "ratio");
      for (const Query& q : kQueries) {
        if (!chosen(q.name, only, skip)) continue;
        const double a = ours.compile_time(q.ours, planned);
        const double b = lite.compile_time(q.sqlite);
        std::printf("%-24s %9.2f us %9.2f us %8.2f\n", q.name, a * 1e6, b * 1e6, a / b);
      }
    }
    std::printf("\nrunning a query to its last row, reading every column (compiling included; with an index\n"
                "means the key order):\n");
    std::printf("%-24s %10s %12s %12s %8s\n", "query", "rows", "Quillbase", "SQLite", "ratio");
    for (const Query& q : kQueries) {
      if (!chosen(q.name, only, skip)) continue;
      int64_t ours_rows = 0, lite_rows = 0;
      const double a = ours.run_time(q.ours, &ours_rows);
      const double b = lite.run_time(q.sqlite, &lite_rows);
      std::printf("%-24s %10" PRId64 " %10.3f s %10.3f s %8.2f%s\n", q.name, ours_rows, a, b, a / b,
                  ours_rows == lite_rows ? "" : "  (row counts differ)");
    }
    std::printf("\nthe same, read once through a reader's cursor (Quillbase steps the rows as they are read\n"
                "where the plan allows; the first row then comes at once):\n");
    std::printf("%-24s %10s %12s %12s %8s\n", "query", "rows", "Quillbase", "SQLite", "ratio");
    for (const Query& q : kQueries) {
      if (!chosen(q.name, only, skip)) continue;
      int64_t ours_rows = 0, lite_rows = 0;
      const double a = ours.run_time(q.ours, &ours_rows, true);
      const double b = lite.run_time(q.sqlite, &lite_rows);
      std::printf("%-24s %10" PRId64 " %10.3f s %10.3f s %8.2f%s\n", q.name, ours_rows, a, b, a / b,
                  ours_rows == lite_rows ? "" : "  (row counts differ)");
    }
    if (!runs_only && std::strstr("insert ... select", only.c_str()) != nullptr) {
      std::printf("\nwriting a query's rows into a new table (INSERT ... SELECT, the database flushed after):\n");
      std::printf("%-24s %10s %12s %12s %8s\n", "statement", "rows", "Quillbase", "SQLite", "ratio");
      ours.statement_time("Create Table Copies (Id Integer Not Null, Customer Integer, Amount Real, Primary Key (Id))");
      lite.statement_time("CREATE TABLE copies (id INTEGER PRIMARY KEY, customer INTEGER, amount REAL)");
      const double a = ours.statement_time(
          "Insert Into Copies (Id, Customer, Amount) Select Id, Customer, Amount From Orders Where Quantity <= 25");
      const double b = lite.statement_time(
          "INSERT INTO copies (id, customer, amount) SELECT id, customer, amount FROM orders WHERE quantity <= 25");
      const int64_t ours_rows = ours.count_of("Copies"), lite_rows = lite.count_of("copies");
      std::printf("%-24s %10" PRId64 " %10.3f s %10.3f s %8.2f%s\n", "insert ... select", ours_rows, a, b, a / b,
                  ours_rows == lite_rows ? "" : "  (row counts differ)");
    }
    if (!runs_only && std::strstr("update keys", only.c_str()) != nullptr) {
      // Orders refer to customers by a field that does not lead their key:
      // each changed key must reach every order that refers to it.  SQLite
      // cascades through a trigger (no index on the orders' customer).
      std::printf("\nchanging the keys of 1 customer in 100, each order that refers to one following it\n"
                  "(a relation whose key changes cascade; the database flushed after):\n");
      std::printf("%-24s %10s %12s %12s %8s\n", "statement", "keys", "Quillbase", "SQLite", "ratio");
      ours.relation("Orders of customers",
                    "Select * From Orders Inner Join Customers On Orders.Customer = Customers.Id");
      lite.statement_time("CREATE TRIGGER cascade_keys AFTER UPDATE OF id ON customers BEGIN "
                          "UPDATE orders SET customer = NEW.id WHERE customer = OLD.id; END");
      const int64_t keys = n / 1000;
      const std::string where = " Where Id <= " + std::to_string(keys);
      const double a = ours.statement_time(("Update Customers Set Id = Id + 100000000" + where).c_str());
      const double b = lite.statement_time(("UPDATE customers SET id = id + 100000000" + where).c_str());
      std::printf("%-24s %10" PRId64 " %10.3f s %10.3f s %8.2f\n", "update keys", keys, a, b, a / b);
    }
    ours.close();
    lite.close();
    std::remove(ours_path.c_str());
    std::remove(lite_path.c_str());
  }

  const std::string joins_ours = dir + "/joins.qb1";
  const std::string joins_lite = dir + "/joins.sqlite";
  if (runs_only) only_orderings = -1;
  if (!runs_only) std::printf("\njoins of 2 to 8 tables, each by Ref = Id of the next: compiling the join and building its view\n"
              "with that many orderings in the catalogue, against SQLite preparing it with as many indexes:\n");
  if (!runs_only) std::printf("%-10s %-7s %12s %12s %8s\n", "orderings", "tables", "Quillbase", "SQLite", "ratio");
  for (int orderings : {10, 100, 1000}) {
    if (only_orderings != 0 && orderings != only_orderings) continue;
    std::remove(joins_ours.c_str());
    Ours ours(joins_ours);
    Lite lite(joins_lite);
    ours.create_joins(orderings);
    lite.create_joins(orderings);
    for (int tables = 2; tables <= kJoinTables; ++tables) {
      const std::string a_sql = join_statement(tables, false);
      const std::string b_sql = join_statement(tables, true);
      const double a = ours.compile_time(a_sql.c_str(), true);
      const double b = lite.compile_time(b_sql.c_str());
      std::printf("%-10d %-7d %9.2f us %9.2f us %8.2f\n", orderings, tables, a * 1e6, b * 1e6, a / b);
    }
    ours.close();
    lite.close();
  }
  if (keep.empty()) {
    std::remove(joins_ours.c_str());
    std::remove(joins_lite.c_str());
  }
  if (keep.empty()) rmdir(dir.c_str());
  return 0;
}
