// cursor_bench: cursors over queries against SQLite's prepared statements
// stepping the same query.
//
//   cursor_bench [--records N] [--only NAME] [--wall] [--in-process] [--cache-mb M] [--loop R]
//     N: the orders (default: 100,000 and then 1,000,000); NAME: one query of
//     the table below (its name as printed), for profiling it alone; --wall:
//     wall-clock times instead of the measuring process's processor time;
//     --in-process: no child processes (for a memory profiler);
//     M: our block caches' budget in MiB (default: the program's, 64 MiB);
//     R: the rows of the first update loop (default 10,000; then twice R).
//
// The data: Customers (N/10 records: an Integer key, a name, a region) and
// Orders (N records: an Integer key, the customer, a quantity, a Real
// amount), the same rows on both sides.  For each query, each in a process
// of its own (forked) that opens the database anew and reads one row of a
// small other query first (the code loaded and bound, as in a running
// program):
//   first row  opening a cursor (the statement prepared) and reading the
//              first row's every column;
//   whole      the same, then stepping to the last row reading every column;
//   peak MB    the process's peak resident size (getrusage of the child),
//              with the whole result stepped.
// Then the sorted and grouped queries again, each as a record window opens
// it ("win own": the window's cursor sorts or groups its rows for itself;
// "win run": a run shared with other cursors, filled in the background, as
// record windows read them before), the work left for the background done
// as idle turns would do it before every row is stepped.
// Then update loops over the first 10,000 and 20,000 rows of a join, in
// key order and sorted by the customer's name (each row's Quantity written
// through the cursor and the cursor moved on; SQLite: a prepared UPDATE by
// key for each row of the stepping SELECT), the same loops through the
// sorted join deleting each row's order (SQLite: a DELETE by key), and
// reopening a stored query that keeps its result (its rows read back;
// SQLite: a table made from the query, read back).
//
// Durability and caches, the same on both sides: no file is synced until
// it closes (ours the fast sync setting, its journal in memory; SQLite
// synchronous=OFF and journal_mode=MEMORY), each record stored is one
// change (ours an update bracket; SQLite one autocommit statement per
// UPDATE), and each side reads through its own block cache at its default
// size (ours the block file's cache; SQLite's page cache, cache_size
// -2000).
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench_cache.h"
#include "bench_tables.h"
#include "orders_shop.h"
#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/item_flags.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "language/compiler/compile_context.h"
#include "language/scripts/language_services.h"
#include "layouts/model/catalogue_hooks.h"
#include "recordsets/cursors/query_cursor.h"
#include "recordsets/results/query_runs.h"
#include "recordsets/cursors/run_fill.h"
#include "recordsets/cursors/view_edit.h"
#include "sql/compiler/query_compile.h"
#include "sql/compiler/query_part.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/files/block_cache.h"
#include "storage/files/journal.h"
#include "storage/files/open_files.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/handles/storage_start.h"

using namespace qb::layouts;

namespace {

struct Query {
  const char* name;
  const char* ours;
  const char* sqlite;
};

const Query kQueries[] = {
    {"filter", "Select Id, Customer, Amount From Orders Where Quantity > 25",
     "SELECT id, customer, amount FROM orders WHERE quantity > 25"},
    {"join", "Select Orders.Id, Name, Amount From Orders Inner Join Customers On Orders.Customer = Customers.Id",
     "SELECT orders.id, name, amount FROM orders INNER JOIN customers ON orders.customer = customers.id"},
    {"left join",
     "Select Customers.Id, Orders.Id, Amount From Customers Left Join Orders On Customers.Id = Orders.Customer",
     "SELECT customers.id, orders.id, amount FROM customers LEFT JOIN orders ON customers.id = orders.customer"},
    // Self-joins on a field no key orders: the inner side's partners
    // found without an index over it (SQLite builds one for the statement).
    {"self join",
     "Select A.Id, B.Id, B.Amount From Orders As A Inner Join Orders As B On A.Id = B.Customer",
     "SELECT a.id, b.id, b.amount FROM orders AS a INNER JOIN orders AS b ON a.id = b.customer"},
    {"self join, text",
     "Select A.Id, B.Id From Customers As A Inner Join Customers As B On A.Name = B.Name",
     "SELECT a.id, b.id FROM customers AS a INNER JOIN customers AS b ON a.name = b.name"},
    {"join, sorted",
     "Select Name, Orders.Id, Amount From Orders Inner Join Customers On Orders.Customer = Customers.Id "
     "Order By Name, Amount Desc",
     "SELECT name, orders.id, amount FROM orders INNER JOIN customers ON orders.customer = customers.id "
     "ORDER BY name, amount DESC"},
    {"grouped", "Select Customer, Count(*), Sum(Amount) From Orders Group By Customer",
     "SELECT customer, COUNT(*), SUM(amount) FROM orders GROUP BY customer"},
};

// The join the update loop steps through: its rows in order key order.
constexpr const char* kLoopOurs =
    "Select Orders.Id, Name, Quantity From Orders Inner Join Customers On Orders.Customer = Customers.Id";
constexpr const char* kLoopSqlite =
    "SELECT orders.id, name, quantity FROM orders INNER JOIN customers ON orders.customer = customers.id "
    "ORDER BY orders.id";

// The same join sorted by a field of the other side: its cursor reads a
// sorted run, and a write through it must not work the run out again.
constexpr const char* kSortedLoopOurs =
    "Select Orders.Id, Name, Quantity From Orders Inner Join Customers On Orders.Customer = Customers.Id "
    "Order By Name, Orders.Id";
constexpr const char* kSortedLoopSqlite =
    "SELECT orders.id, name, quantity FROM orders INNER JOIN customers ON orders.customer = customers.id "
    "ORDER BY name, orders.id";

// Read before each measured query (one row): see warm_up.
constexpr const char* kWarmOurs = "Select Id, Name From Customers Where Id = 1";
constexpr const char* kWarmSqlite = "SELECT id, name FROM customers WHERE id = 1";

constexpr const char* kKeptOurs = "Select Id, Customer, Amount From Orders Where Quantity > 40";
constexpr const char* kKeptSqlite = "SELECT id, customer, amount FROM orders WHERE quantity > 40";

// Times are the processor time (user and system) of the process that
// measures, by default: on a machine shared with other work the wall-clock
// time says more about the load than about the code.  --wall: wall-clock.
bool g_wall = false;
// The rows of the first update loop of each kind (the second twice as many).
int64_t g_loop_rows = 10000;
struct Clock {
  using time_point = double;
  static double now() {
    timespec t{};
    clock_gettime(g_wall ? CLOCK_MONOTONIC : CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }
};
double seconds_since(Clock::time_point start) { return Clock::now() - start; }

[[noreturn]] void die(const char* what, const char* text) {
  std::fprintf(stderr, "cursor_bench: %s: %s\n", what, text);
  std::exit(1);
}
void check(const Err& e, const char* what) {
  if (e) die(what, e.is_error() ? (std::string(e.token()) + ": " + e.text()).c_str() : "declined");
}


// What one measurement in a child process sends back.
struct Measured {
  double first = 0, whole = 0;
  int64_t rows = 0;
  long peak_kb = 0;
};

// Runs `work` in a child process; its result and its peak resident size.
// --in-process: every measurement in the benchmark's own process, one
// after another, for a memory profiler that follows no child (peak MB is
// then the process's peak so far).
bool g_in_process = false;

template <class Work>
Measured in_child(Work work) {
  if (g_in_process) {
    Measured m = work();
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    m.peak_kb = usage.ru_maxrss;
    return m;
  }
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) die("pipe", std::strerror(errno));
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) die("fork", std::strerror(errno));
  if (child == 0) {
    close(pipe_fds[0]);
    Measured m = work();
    if (write(pipe_fds[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) _exit(2);
    _exit(0);
  }
  close(pipe_fds[1]);
  Measured m;
  const ssize_t got = read(pipe_fds[0], &m, sizeof m);
  close(pipe_fds[0]);
  int status = 0;
  struct rusage usage = {};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      got != static_cast<ssize_t>(sizeof m))
    die("child", "a measurement failed");
  m.peak_kb = usage.ru_maxrss;
  return m;
}

class Ours {
 public:
  explicit Ours(std::string path) : path_(std::move(path)) {}

  void create(int64_t orders) {
    check(dbfile_open_ex(&h_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true), "create");
    check(orders_shop::make_ours(h_, orders), "fill");
    // A stored query that keeps its result, filled once here.
    CatalogueItem* kept = nullptr;
    check(cat_item_create(&kept, h_->catalogue, nullptr, -1, -1, nullptr), "kept query");
    check(cat_item_set_name(kept, "Kept"), "kept query");
    kept->number = cat_alloc_number(h_->catalogue, ItemClass::kStoredQuery);
    cat_item_link(h_->catalogue, kept);
    check(cat_query_set_sql(kept, kModeUser, kKeptOurs), "kept query");
    kept->flags |= kItemKeepsIndex;
    check(h_->catalogue->handle->write_catalogue_rows(h_->catalogue), "catalogue");
    CompiledView* view = nullptr;
    check(cat_query_open(kept, &view), "kept query");
    RecordCursor* cursor = nullptr;
    check(cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &cursor), "kept query");
    check(cursor_close(cursor, Err()), "kept query");
    check(cat_query_release(kept, Err()), "kept query");
    check(h_->catalogue->handle->write_catalogue_rows(h_->catalogue), "catalogue");
    check(dbfile_flush(h_, Err()), "flush");
    close();
  }

  void open() { check(dbfile_open_ex(&h_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true), "open"); }
  void close() {
    check(dbfile_close(h_, Err()), "close");
    h_ = nullptr;
  }

  // A cursor opened over the statement, its first row read, and (with
  // `whole`) every row stepped.
  Measured run(const char* statement, bool whole) { return timed(statement, false, false, whole); }

  // A record window's cursor over the statement: opened as the window
  // opens it (the desktop able to count or fill in the background), its
  // first row read; then the work left for the background done as the
  // desktop's idle turns would do it, and every row stepped.  With
  // `shared_run`, the cursor reads a run shared with other cursors, filled
  // in the background (the way record windows read sorted and grouped
  // queries before they sorted their rows for themselves).
  Measured run_window(const char* statement, bool shared_run) { return timed(statement, true, shared_run, true); }

 private:
  Measured timed(const char* statement, bool window, bool shared_run, bool whole) {
    Measured m;
    open();
    warm_up();
    const auto start = Clock::now();
    CatalogueItem* item = nullptr;
    CompiledView* view = open_query(statement, &item);
    if (shared_run) query_runs_set_cursors_read_runs(view->root, true);
    RecordCursor* c = nullptr;
    {
      std::optional<RunFillBackgroundScope> background;
      if (window) background.emplace();
      check(cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c), statement);
    }
    double sink = 0;
    if (step(c, view->view, kMoveFirst, &sink, statement)) ++m.rows;
    m.first = seconds_since(start);
    // The idle turns.
    while (window && !idle_steps().empty()) {
      bool more = false;
      check(idle_steps().front()(&more), statement);
      if (!more) idle_steps().erase(idle_steps().begin());
    }
    if (whole)
      while (step(c, view->view, kMoveNext, &sink, statement)) ++m.rows;
    m.whole = seconds_since(start);
    if (sink < 0) ++m.rows;
    check(cursor_close(c, Err()), statement);
    check(cat_query_release(item, Err()), statement);
    close();
    return m;
  }

 public:
  // The desktop's scheduler of work in the background, played here: the
  // steps asked for are kept and run as idle turns.
  static std::vector<std::function<Err(bool*)>>& idle_steps() {
    static std::vector<std::function<Err(bool*)>> kept;
    return kept;
  }
  static void install_idle_scheduler() {
    RunFillScheduler s;
    s.schedule = [](const std::function<Err(bool*)>& step) {
      idle_steps().push_back(step);
      return true;
    };
    run_fill_set_scheduler(s);
  }

  // One row of another query read first: the code is then loaded and
  // bound as in a program already running, and next to none of the data is
  // read.
  void warm_up() {
    CatalogueItem* item = nullptr;
    CompiledView* view = open_query(kWarmOurs, &item);
    RecordCursor* c = nullptr;
    check(cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c), kWarmOurs);
    double sink = 0;
    step(c, view->view, kMoveFirst, &sink, kWarmOurs);
    check(cursor_close(c, Err()), kWarmOurs);
    check(cat_query_release(item, Err()), kWarmOurs);
  }

  // Each of the first `rows` rows of the join: its Quantity raised by one
  // through the cursor, then on to the next row.
  Measured update_loop(const char* statement, int64_t rows, bool deleting) {
    Measured m;
    open();
    const auto start = Clock::now();
    CatalogueItem* item = nullptr;
    CompiledView* view = open_query(statement, &item);
    RecordCursor* c = nullptr;
    check(cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c), "loop");
    FieldDesc* quantity = view->view->fields->next->next;
    for (int32_t request = kMoveFirst; m.rows < rows; request = kMoveNext) {
      int32_t position = request;
      check(cursor_locate(c, &position, nullptr, nullptr), "loop");
      if (position < 0) break;
      ++m.rows;
      if (deleting) {
        check(cursor_delete(c, 0), "loop");
        continue;
      }
      TypedValue v;
      check(field_get_value(quantity, cursor_record_buffer(c), &v), "loop");
      v.word += 1;
      check(rset_store_value(c, quantity, &v), "loop");
      check(cursor_change_state(c, kStateReading), "loop");
    }
    m.whole = seconds_since(start);
    check(cursor_close(c, Err()), "loop");
    check(cat_query_release(item, Err()), "loop");
    close();
    return m;
  }

  // The database opened anew and the kept query's rows read back.
  Measured reopen_kept() {
    Measured m;
    const auto start = Clock::now();
    open();
    CatalogueItem* kept = cat_find_item_by_name(h_->catalogue, "Kept");
    if (!kept) die("kept query", "missing");
    CompiledView* view = nullptr;
    check(cat_query_open(kept, &view), "kept query");
    RecordCursor* c = nullptr;
    check(cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c), "kept query");
    double sink = 0;
    if (step(c, view->view, kMoveFirst, &sink, "kept")) ++m.rows;
    m.first = seconds_since(start);
    while (step(c, view->view, kMoveNext, &sink, "kept")) ++m.rows;
    m.whole = seconds_since(start);
    if (sink < 0) ++m.rows;
    check(cursor_close(c, Err()), "kept query");
    check(cat_query_release(kept, Err()), "kept query");
    close();
    return m;
  }

 private:
  CompiledView* open_query(const char* statement, CatalogueItem** item) {
    CompiledView* view = nullptr;
    check(cat_create_temp_item(h_->catalogue, nullptr, item), "query");
    check(cat_query_set_sql(*item, kModeUser, statement), statement);
    check(cat_query_open(*item, &view), statement);
    return view;
  }

  // Moves and reads every column; false past the end.
  static bool step(RecordCursor* c, TableDesc* view, int32_t request, double* sink, const char* statement) {
    int32_t position = request;
    check(cursor_locate(c, &position, nullptr, nullptr), statement);
    if (position < 0) return false;
    for (TableDesc* node = view; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) {
        TypedValue v;
        check(field_get_value(f, cursor_record_buffer(c), &v), statement);
        *sink += static_cast<double>(v.word & 1);
      }
    return true;
  }

  std::string path_;
  DatabaseHandle* h_ = nullptr;
};

BenchCache g_cache;  // --cache: both sides the same, or as shipped

void sqlite_exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) die(sql.c_str(), message);
}

sqlite3* sqlite_open(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open", path.c_str());
  sqlite_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY; PRAGMA temp_store=FILE;");
  if (!g_cache.shipped()) sqlite_exec(db, g_cache.sqlite_pragma());
  return db;
}

void sqlite_create(const std::string& path, int64_t orders) {
  sqlite3* db = sqlite_open(path);
  std::string error;
  if (!orders_shop::make_sqlite(db, orders, &error)) die("sqlite fill", error.c_str());
  sqlite_exec(db, std::string("CREATE TABLE kept AS ") + kKeptSqlite);
  sqlite3_close(db);
}

bool sqlite_step(sqlite3_stmt* s, double* sink) {
  if (sqlite3_step(s) != SQLITE_ROW) return false;
  for (int k = 0; k < sqlite3_column_count(s); ++k) *sink += static_cast<double>(sqlite3_column_int(s, k) & 1);
  return true;
}

Measured sqlite_run(const std::string& path, const char* statement, bool whole) {
  Measured m;
  sqlite3* db = sqlite_open(path);
  {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, kWarmSqlite, -1, &s, nullptr) != SQLITE_OK) die("prepare", sqlite3_errmsg(db));
    double sink = 0;
    sqlite_step(s, &sink);
    sqlite3_finalize(s);
  }
  const auto start = Clock::now();
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, statement, -1, &s, nullptr) != SQLITE_OK) die("prepare", sqlite3_errmsg(db));
  double sink = 0;
  if (sqlite_step(s, &sink)) ++m.rows;
  m.first = seconds_since(start);
  if (whole)
    while (sqlite_step(s, &sink)) ++m.rows;
  m.whole = seconds_since(start);
  if (sink < 0) ++m.rows;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return m;
}

Measured sqlite_update_loop(const std::string& path, const char* statement, int64_t rows, bool deleting) {
  Measured m;
  sqlite3* db = sqlite_open(path);
  const auto start = Clock::now();
  sqlite3_stmt *s = nullptr, *u = nullptr;
  if (sqlite3_prepare_v2(db, statement, -1, &s, nullptr) != SQLITE_OK) die("prepare", sqlite3_errmsg(db));
  const char* change = deleting ? "DELETE FROM orders WHERE id = ?2" : "UPDATE orders SET quantity = ?1 WHERE id = ?2";
  if (sqlite3_prepare_v2(db, change, -1, &u, nullptr) != SQLITE_OK) die("prepare", sqlite3_errmsg(db));
  while (m.rows < rows && sqlite3_step(s) == SQLITE_ROW) {
    if (!deleting) sqlite3_bind_int64(u, 1, sqlite3_column_int64(s, 2) + 1);
    sqlite3_bind_int64(u, 2, sqlite3_column_int64(s, 0));
    if (sqlite3_step(u) != SQLITE_DONE) die("update", sqlite3_errmsg(db));
    sqlite3_reset(u);
    ++m.rows;
  }
  m.whole = seconds_since(start);
  sqlite3_finalize(u);
  sqlite3_finalize(s);
  sqlite3_close(db);
  return m;
}

// The file opened anew (as ours is, inside the times) and the kept rows
// read back.
Measured sqlite_reopen_kept(const std::string& path) {
  Measured m;
  const auto start = Clock::now();
  sqlite3* db = sqlite_open(path);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT * FROM kept", -1, &s, nullptr) != SQLITE_OK) die("prepare", sqlite3_errmsg(db));
  double sink = 0;
  if (sqlite_step(s, &sink)) ++m.rows;
  m.first = seconds_since(start);
  while (sqlite_step(s, &sink)) ++m.rows;
  m.whole = seconds_since(start);
  if (sink < 0) ++m.rows;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return m;
}

void print_row(const char* what, const Measured& a, const Measured& b, bool first) {
  std::printf("%-24s %9" PRId64 " %9.4f %9.4f %6.2f %9.3f %9.3f %6.2f %8.1f %8.1f\n", what, a.rows,
              first ? a.first : 0.0, first ? b.first : 0.0, first && b.first > 0 ? a.first / b.first : 0.0, a.whole,
              b.whole, b.whole > 0 ? a.whole / b.whole : 0.0, static_cast<double>(a.peak_kb) / 1024,
              static_cast<double>(b.peak_kb) / 1024);
}

void bench(const std::string& dir, int64_t n, const char* only) {
  const std::string ours_path = dir + "/shop.qb1", lite_path = dir + "/shop.sqlite";
  Ours ours(ours_path);
  // Made in processes of their own too: the measuring children then start
  // from the same small parent, not from the heap the filling left behind
  // (whose pages each child would copy as it wrote to them).
  in_child([&] {
    ours.create(n);
    return Measured{};
  });
  in_child([&] {
    sqlite_create(lite_path, n);
    return Measured{};
  });
  std::printf("\n%" PRId64 " orders, %" PRId64 " customers\n", n, n / 10);
  std::printf("%-24s %9s %9s %9s %6s %9s %9s %6s %8s %8s\n", "query", "rows", "first s", "sqlite", "ratio", "whole s",
              "sqlite", "ratio", "peak MB", "sqlite");
  for (const Query& q : kQueries) {
    if (only && std::strcmp(only, q.name) != 0) continue;
    const Measured a = in_child([&] { return ours.run(q.ours, true); });
    const Measured b = in_child([&] { return sqlite_run(lite_path, q.sqlite, true); });
    if (a.rows != b.rows) std::printf("%s: rows differ: ours %" PRId64 ", sqlite %" PRId64 "\n", q.name, a.rows, b.rows);
    print_row(q.name, a, b, true);
  }
  // Record windows over the sorted and grouped queries: the rows sorted or
  // grouped by the window's cursor for itself, against a run shared with
  // other cursors filled in the background.  SQLite's figures are its
  // statement's, as above.
  for (const Query& q : kQueries) {
    if (only && std::strcmp(only, q.name) != 0) continue;
    if (!std::strstr(q.ours, "Order By") && !std::strstr(q.ours, "Group By")) continue;
    const Measured b = in_child([&] { return sqlite_run(lite_path, q.sqlite, true); });
    for (const bool shared : {true, false}) {
      const Measured a = in_child([&] { return ours.run_window(q.ours, shared); });
      if (a.rows != b.rows)
        std::printf("%s: rows differ: ours %" PRId64 ", sqlite %" PRId64 "\n", q.name, a.rows, b.rows);
      char what[40];
      std::snprintf(what, sizeof what, "win %s, %s", shared ? "run" : "own", q.name);
      print_row(what, a, b, true);
    }
  }
  if (only) {
    std::remove(ours_path.c_str());
    std::remove(lite_path.c_str());
    return;
  }
  // Before the update loops change what it keeps.
  const Measured a = in_child([&] { return ours.reopen_kept(); });
  const Measured b = in_child([&] { return sqlite_reopen_kept(lite_path); });
  if (a.rows != b.rows) std::printf("kept: rows differ: ours %" PRId64 ", sqlite %" PRId64 "\n", a.rows, b.rows);
  print_row("kept, reopened", a, b, true);
  const struct {
    const char* name;
    const char* ours;
    const char* sqlite;
    bool deleting;
  } loops[] = {{"update", kLoopOurs, kLoopSqlite, false},
               {"upd. sorted", kSortedLoopOurs, kSortedLoopSqlite, false},
               {"del. sorted", kSortedLoopOurs, kSortedLoopSqlite, true}};
  for (const auto& loop : loops)
    for (const int64_t rows : {g_loop_rows, 2 * g_loop_rows}) {
      if (rows > n) continue;
      const Measured a = in_child([&] { return ours.update_loop(loop.ours, rows, loop.deleting); });
      const Measured b = in_child([&] { return sqlite_update_loop(lite_path, loop.sqlite, rows, loop.deleting); });
      char what[32];
      if (rows % 1000 == 0)
        std::snprintf(what, sizeof what, "%s %" PRId64 "k", loop.name, rows / 1000);
      else
        std::snprintf(what, sizeof what, "%s %" PRId64, loop.name, rows);
      print_row(what, a, b, false);
    }
  std::remove(ours_path.c_str());
  std::remove(lite_path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> sizes = {100000, 1000000};
  const char* only = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc)
      sizes = {std::strtoll(argv[++i], nullptr, 10)};
    else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
      only = argv[++i];
    else if (std::strcmp(argv[i], "--wall") == 0)
      g_wall = true;
    else if (std::strcmp(argv[i], "--in-process") == 0)
      g_in_process = true;
    else if (std::strcmp(argv[i], "--loop") == 0 && i + 1 < argc)
      g_loop_rows = std::strtoll(argv[++i], nullptr, 10);
    else if ((std::strcmp(argv[i], "--cache") == 0 || std::strcmp(argv[i], "--cache-mb") == 0) && i + 1 < argc &&
             g_cache.parse(argv[i + 1]))
      ++i;
    else
      die("usage", "cursor_bench [--records N] [--only NAME] [--wall] [--in-process] [--cache MB|shipped] [--loop R]");
  }
  for (int64_t n : sizes)
    if (n < 100 || n > 0x7FFFFFF) die("usage", "N from 100 to 134217727");
  storage_install_hooks();
  language_install_services();
  sql_install_services();
  layouts_install_catalogue_hooks();
  recordsets_install_hooks();
  Ours::install_idle_scheduler();
  // SQLite's synchronous=OFF with its journal in memory: ours the same.
  blockfile_set_default_sync_setting(SyncSetting::kFast);
  g_cache.apply_ours();
  std::printf("cursor_bench: ours against SQLite %s, stepping the same queries\n", sqlite3_libversion());
  std::printf("durability: no file synced until it closes, journals in memory (ours the fast sync setting; SQLite\n"
              "synchronous=OFF, journal_mode=MEMORY), one change per record stored (ours an update bracket, SQLite a\n"
              "statement per UPDATE).\n"
              "Each line runs in a process of its own: peak MB is that process's peak resident size.\n");
  std::printf("cache: %s\n", g_cache.describe().c_str());
  std::printf("Times in seconds: %s.\n", g_wall ? "wall-clock" : "processor time (user + system) of the measuring process");
  char pattern[] = "/tmp/cursor_bench.XXXXXX";
  if (!mkdtemp(pattern)) die("mkdtemp", std::strerror(errno));
  const std::string dir = pattern;
  for (int64_t n : sizes) bench(dir, n, only);
  rmdir(dir.c_str());
  return 0;
}
