// run_fill_bench: the runs that sorted, grouped and DISTINCT queries (and
// record windows, which fill theirs while the user works) read, filled from
// a stepped plan into a temporary result file, against SQLite
// materialising the same query (CREATE TEMP TABLE AS SELECT, then reading
// it back).  Cursors that step their rows live are cursor_bench's.
//
//   run_fill_bench [--records N] [--cache MB|shipped]
//
// --cache: the same cache on both sides (MB: ours' block cache budget,
// SQLite cache_size of the file and of its temporary tables), or "shipped",
// each side as it ships (the default).
//
// The data: Customers (N/10 records: an Integer key, a name, a region of 20
// values) and Orders (N records, 100,000 by default: an Integer key, the
// customer, a quantity, a Real amount).  For each query: the time to open
// a cursor (the run filled) and step to its last row reading every column,
// and the heap the open cursor holds (malloc's bytes in use with the
// cursor open, less before).  Durability, the same on both sides: no file
// is synced until it closes (ours the fast sync setting, its journal in
// memory; SQLite synchronous=OFF, journal_mode=MEMORY).
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "bench_cache.h"
#include "bench_tables.h"
#include "orders_shop.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "language/compiler/compile_context.h"
#include "language/scripts/language_services.h"
#include "layouts/model/catalogue_hooks.h"
#include "recordsets/cursors/query_cursor.h"
#include "sql/compiler/query_part.h"
#include "sql/compiler/query_compile.h"
#include "sql/planner/view_build.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/tables/key_fields.h"
#include "storage/files/open_files.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/handles/storage_start.h"
#include "storage/files/update_bracket.h"

using namespace qb::layouts;

namespace {

struct Query {
  const char* name;
  const char* ours;
  const char* sqlite;
};

const Query kQueries[] = {
    {"join", "Select Orders.Id, Name, Amount From Orders Inner Join Customers On Orders.Customer = Customers.Id",
     "SELECT orders.id, name, amount FROM orders INNER JOIN customers ON orders.customer = customers.id"},
    {"join, sorted",
     "Select Name, Orders.Id, Amount From Orders Inner Join Customers On Orders.Customer = Customers.Id "
     "Order By Name, Amount Desc",
     "SELECT name, orders.id, amount FROM orders INNER JOIN customers ON orders.customer = customers.id "
     "ORDER BY name, amount DESC"},
    {"grouped", "Select Customer, Count(*), Sum(Amount) From Orders Group By Customer",
     "SELECT customer, COUNT(*), SUM(amount) FROM orders GROUP BY customer"},
    {"distinct", "Select Distinct Customer, Quantity From Orders",
     "SELECT DISTINCT customer, quantity FROM orders"},
};

// Each run is timed by this process's processor time, the best of kRounds
// rounds of the two sides in turn: the machine's other work falls on a
// round, not on a side.
constexpr int kRounds = 5;

[[noreturn]] void die(const char* what, const char* text) {
  std::fprintf(stderr, "run_fill_bench: %s: %s\n", what, text);
  std::exit(1);
}
void check(const Err& e, const char* what) {
  if (e) die(what, e.is_error() ? (std::string(e.token()) + ": " + e.text()).c_str() : "declined");
}

size_t heap_in_use() { return mallinfo2().uordblks; }


class Ours {
 public:
  explicit Ours(std::string path) : path_(std::move(path)) {}

  void create(int64_t orders) {
    check(dbfile_open_ex(&h_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true), "create");
    check(orders_shop::make_ours(h_, orders), "fill");
    check(dbfile_flush(h_, Err()), "flush");
  }
  void close() { check(dbfile_close(h_, Err()), "close"); }

  // A cursor opened (its run filled) and stepped to the last row; the heap
  // it holds while open.
  double cursor_time(const char* statement, int64_t* rows_out, size_t* held) {
    const double start = cpu_self();
    CatalogueItem* item = nullptr;
    CompiledView* view = open_query(statement, &item);
    const size_t before = heap_in_use();
    RecordCursor* c = nullptr;
    check(cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c), statement);
    *held = heap_in_use() - before;
    *rows_out = step_all(c, view->view, statement);
    check(cursor_close(c, Err()), statement);
    check(cat_query_release(item, Err()), statement);
    return cpu_self() - start;
  }

 private:
  CompiledView* open_query(const char* statement, CatalogueItem** item) {
    CompiledView* view = nullptr;
    check(cat_create_temp_item(h_->catalogue, nullptr, item), "query");
    check(cat_query_set_sql(*item, kModeUser, statement), statement);
    check(cat_query_open(*item, &view), statement);
    return view;
  }

  static int64_t step_all(RecordCursor* c, TableDesc* view, const char* statement) {
    int64_t rows = 0;
    double sink = 0;
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      int32_t position = request;
      check(cursor_locate(c, &position, nullptr, nullptr), statement);
      if (position < 0) break;
      ++rows;
      for (TableDesc* node = view; node; node = node->next)
        for (FieldDesc* f = node->fields; f; f = f->next) {
          TypedValue v;
          check(field_get_value(f, cursor_record_buffer(c), &v), statement);
          sink += static_cast<double>(v.word & 1);
        }
    }
    return rows + (sink < 0 ? 1 : 0);
  }

  std::string path_;
  DatabaseHandle* h_ = nullptr;
};

BenchCache g_cache;  // --cache: both sides the same, or as shipped

void sqlite_exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) die(sql.c_str(), message);
}

sqlite3* sqlite_create(const std::string& path, int64_t orders) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open", path.c_str());
  sqlite_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY; PRAGMA temp_store=FILE;");
  // The temporary table the run is written to has a cache of its own: the
  // same as the main one, so that neither re-reads it through a smaller one.
  if (!g_cache.shipped()) {
    sqlite_exec(db, g_cache.sqlite_pragma());
    sqlite_exec(db, "PRAGMA temp.cache_size=-" + std::to_string(g_cache.mb * 1024));
  }
  std::string error;
  if (!orders_shop::make_sqlite(db, orders, &error)) die("sqlite fill", error.c_str());
  return db;
}

// The query materialised into a temporary table, then read back whole.
double sqlite_time(sqlite3* db, const char* statement, int64_t* rows_out) {
  const double start = cpu_self();
  sqlite_exec(db, std::string("CREATE TEMP TABLE run AS ") + statement);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT * FROM run", -1, &s, nullptr) != SQLITE_OK) die("prepare", sqlite3_errmsg(db));
  int64_t rows = 0;
  double sink = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    ++rows;
    for (int k = 0; k < sqlite3_column_count(s); ++k) sink += static_cast<double>(sqlite3_column_int(s, k) & 1);
  }
  sqlite3_finalize(s);
  sqlite_exec(db, "DROP TABLE run");
  *rows_out = rows + (sink < 0 ? 1 : 0);
  return cpu_self() - start;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t n = 100000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc)
      n = std::strtoll(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--cache") == 0 && i + 1 < argc && g_cache.parse(argv[i + 1]))
      ++i;
    else
      die("usage", "run_fill_bench [--records N] [--cache MB|shipped]");
  }
  if (n < 100 || n > 0x7FFFFFF) die("usage", "N from 100 to 134217727");
  storage_install_hooks();
  language_install_services();
  sql_install_services();
  layouts_install_catalogue_hooks();
  recordsets_install_hooks();
  char pattern[] = "/tmp/run_fill_bench.XXXXXX";
  if (!mkdtemp(pattern)) die("mkdtemp", std::strerror(errno));
  const std::string dir = pattern;
  blockfile_set_default_sync_setting(SyncSetting::kFast);  // as SQLite's synchronous=OFF below
  g_cache.apply_ours();
  std::printf("cache: %s\n", g_cache.describe().c_str());
  Ours ours(dir + "/shop.qb1");
  ours.create(n);
  sqlite3* db = sqlite_create(dir + "/shop.sqlite", n);
  std::printf("%" PRId64 " orders, %" PRId64 " customers; no file synced until it closes on either side (ours the "
              "fast setting, SQLite synchronous=OFF)\ntimes: processor time, the best of %d rounds\n", n, n / 10, kRounds);
  std::printf("%-14s %9s %10s %9s %8s %8s\n", "query", "rows", "steps s", "held KB", "sqlite s", "ratio");
  for (const Query& q : kQueries) {
    int64_t a = 0, s = 0;
    size_t held_steps = 0;
    double steps = 0, lite = 0;
    for (int round = 0; round < kRounds; ++round) {
      const double one_steps = ours.cursor_time(q.ours, &a, &held_steps);
      const double one_lite = sqlite_time(db, q.sqlite, &s);
      if (round == 0 || one_steps < steps) steps = one_steps;
      if (round == 0 || one_lite < lite) lite = one_lite;
    }
    if (a != s) std::printf("%s: rows differ: steps %" PRId64 ", sqlite %" PRId64 "\n", q.name, a, s);
    std::printf("%-14s %9" PRId64 " %10.3f %9zu %8.3f %8.2f\n", q.name, a, steps, held_steps / 1024, lite,
                steps / lite);
  }
  sqlite3_close(db);
  ours.close();
  std::remove((dir + "/shop.qb1").c_str());
  std::remove((dir + "/shop.sqlite").c_str());
  rmdir(dir.c_str());
  return 0;
}
