// result_upkeep_bench: what one record's change costs while a large stored
// result of a query over its table is kept, against the same change with
// no result kept, and against filling the result anew (what dropping it
// would cost the next reader).  SQLite keeps no stored results: its
// nearest is a temporary table made anew, whose making is timed beside
// ours for scale.
//
//   result_upkeep_bench [--size N] [--changes K]
//
// The data: Orders (N records, 100,000 by default; 1,000,000 with --size
// 1000000) and Customers (N/10).  The query: every order sorted by Amount
// then Id, its rows kept in a temporary result file.  Each change sets
// one order's Amount (a record spread over the table) through a table
// cursor; K changes (200 by default) are timed together and given per
// change.  Times: processor time and wall clock.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cpu_time.h"
#include "orders_shop.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "language/compiler/compile_context.h"
#include "language/scripts/language_services.h"
#include "layouts/model/catalogue_hooks.h"
#include "recordsets/cursors/query_cursor.h"
#include "recordsets/results/query_runs.h"
#include "recordsets/upkeep/result_upkeep.h"
#include "recordsets/results/row_source.h"
#include "sql/compiler/query_compile.h"
#include "sql/compiler/query_part.h"
#include "sql/planner/view_build.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/files/open_files.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/handles/storage_start.h"

using namespace qb::layouts;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const char* what, const char* text) {
  std::fprintf(stderr, "result_upkeep_bench: %s: %s\n", what, text);
  std::exit(1);
}
void check(const Err& e, const char* what) {
  if (e) die(what, e.is_error() ? (std::string(e.token()) + ": " + e.text()).c_str() : "declined");
}

struct Span {
  double cpu = 0, wall = 0;
};
template <typename Work>
Span timed(Work work) {
  const double cpu = cpu_self();
  const auto wall = Clock::now();
  work();
  return {cpu_self() - cpu, std::chrono::duration<double>(Clock::now() - wall).count()};
}

const char* const kQuery = "Select Id, Customer, Amount From Orders Order By Amount, Id";

class Ours {
 public:
  explicit Ours(std::string path) : path_(std::move(path)) {}

  void create(int64_t orders) {
    check(dbfile_open_ex(&h_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true), "create");
    check(orders_shop::make_ours(h_, orders), "fill");
    check(dbfile_flush(h_, Err()), "flush");
    for (TableDesc* t = cat_next_real_table(h_->catalogue, nullptr); t; t = cat_next_real_table(h_->catalogue, t))
      if (std::string(tabledesc_item_name(t)) == "Orders") orders_ = t;
    if (!orders_) die("orders", "missing");
    n_ = orders;
  }
  void close() {
    if (item_) check(cat_query_release(item_, Err()), "release");
    check(dbfile_close(h_, Err()), "close");
  }

  // `count` changes, each one order's Amount set through a table cursor.
  void change(int count) {
    RecordCursor* c = nullptr;
    check(cursor_open_on_table(orders_, nullptr, kLockNone, kCursorKindTable, &c), "change");
    FieldDesc* amount = orders_->fields->next->next->next;
    for (int k = 0; k < count; ++k, ++changes_) {
      int32_t position = static_cast<int32_t>((changes_ * 7919 + 13) % n_);
      check(cursor_locate(c, &position, nullptr, nullptr), "change");
      TypedValue v;
      v.real = static_cast<double>((changes_ * 104729) % 1300) + 0.25;
      check(cursor_set_mode(c, amount, kStateEditing), "change");
      check(recbuf_store_copy(amount, cursor_record_buffer(c), &v), "change");
      check(cursor_set_mode(c, amount, kStateFieldChanged), "change");
      check(cursor_change_state(c, kStateReading), "change");
    }
    check(cursor_close(c, Err()), "change");
  }

  // The query's run filled (its rows stored), read by no cursor after.
  std::shared_ptr<QueryRun> fill() {
    if (!item_) {
      check(cat_create_temp_item(h_->catalogue, nullptr, &item_), "query");
      check(cat_query_set_sql(item_, kModeUser, kQuery), kQuery);
      check(cat_query_open(item_, &view_), kQuery);
    }
    std::shared_ptr<QueryRun> run;
    check(query_build_view(view_->root), kQuery);
    check(query_run_attach(view_->root, nullptr, &run), kQuery);
    query_run_release(run.get());
    return run;
  }
  void drop(const std::shared_ptr<QueryRun>& run) { query_run_invalidate(h_->catalogue, view_->root, run.get()); }

  // Every row of the run in its order, and as many as the table's records.
  bool in_order(const std::shared_ptr<QueryRun>& run) {
    const auto source = query_run_source(run);
    if (source->row_count() != n_) return false;
    double amount = -1;
    int32_t id = -1;
    for (int32_t r = 0; r < source->row_count(); ++r) {
      check(source->read_row(r), "read");
      FieldType type = 0;
      const double a = source->value(r, 2, &type)->real;
      const int32_t i = source->value(r, 0, &type)->word;
      if (a < amount || (a == amount && i <= id)) return false;
      amount = a;
      id = i;
    }
    return true;
  }

 private:
  std::string path_;
  DatabaseHandle* h_ = nullptr;
  TableDesc* orders_ = nullptr;
  CatalogueItem* item_ = nullptr;
  CompiledView* view_ = nullptr;
  int64_t n_ = 0;
  int64_t changes_ = 0;
};

void sqlite_exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) die(sql.c_str(), message);
}

}  // namespace

int main(int argc, char** argv) {
  int64_t n = 100000;
  int changes = 200;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
      n = std::strtoll(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--changes") == 0 && i + 1 < argc)
      changes = std::atoi(argv[++i]);
    else
      die("usage", "result_upkeep_bench [--size N] [--changes K]");
  }
  if (n < 1000 || n > 0x7FFFFFF || changes < 1) die("usage", "N from 1000 to 134217727, K at least 1");
  storage_install_hooks();
  language_install_services();
  sql_install_services();
  layouts_install_catalogue_hooks();
  recordsets_install_hooks();
  char pattern[] = "/tmp/result_upkeep_bench.XXXXXX";
  if (!mkdtemp(pattern)) die("mkdtemp", std::strerror(errno));
  const std::string dir = pattern;
  blockfile_set_default_sync_setting(SyncSetting::kFast);
  Ours ours(dir + "/shop.qb1");
  ours.create(n);
  std::printf("%" PRId64 " orders; query: %s\n", n, kQuery);
  std::printf("times per change over %d changes, processor and wall clock\n", changes);

  ours.change(changes);  // warm the cache the same for both
  const Span alone = timed([&] { ours.change(changes); });
  std::shared_ptr<QueryRun> run;
  const Span fill = timed([&] { run = ours.fill(); });
  const ResultUpkeepCounts before = result_upkeep_counts();
  const Span kept = timed([&] { ours.change(changes); });
  const ResultUpkeepCounts after = result_upkeep_counts();
  const bool same_run = ours.fill() == run;
  const bool right = ours.in_order(run);
  ours.drop(run);
  const Span refill = timed([&] { run = ours.fill(); });

  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/shop.sqlite").c_str(), &db) != SQLITE_OK) die("sqlite open", dir.c_str());
  sqlite_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY; PRAGMA temp_store=FILE;");
  std::string error;
  if (!orders_shop::make_sqlite(db, n, &error)) die("sqlite fill", error.c_str());
  const Span lite = timed(
      [&] { sqlite_exec(db, "CREATE TEMP TABLE run AS SELECT id, customer, amount FROM orders ORDER BY amount, id"); });
  sqlite3_close(db);

  const double per = 1e6 / changes;
  std::printf("%-44s %10.1f us %10.1f us\n", "one change, no result kept", alone.cpu * per, alone.wall * per);
  std::printf("%-44s %10.1f us %10.1f us\n", "one change under the kept result", kept.cpu * per, kept.wall * per);
  std::printf("%-44s %10.3f s  %10.3f s\n", "the result filled (first reader)", fill.cpu, fill.wall);
  std::printf("%-44s %10.3f s  %10.3f s\n", "the result filled anew (after a drop)", refill.cpu, refill.wall);
  std::printf("%-44s %10.3f s  %10.3f s\n", "sqlite: CREATE TEMP TABLE AS the query", lite.cpu, lite.wall);
  std::printf("changes followed row by row: %" PRIu64 ", results dropped: %" PRIu64 "; the same run kept: %s; its rows "
              "in order, as many as the records: %s\n",
              after.patched - before.patched, after.dropped - before.dropped, same_run ? "yes" : "NO",
              right ? "yes" : "NO");
  ours.close();
  std::remove((dir + "/shop.qb1").c_str());
  std::remove((dir + "/shop.sqlite").c_str());
  rmdir(dir.c_str());
  return same_run && right ? 0 : 1;
}
