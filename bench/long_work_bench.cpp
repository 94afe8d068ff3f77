// Long work and the desktop: the longest time a window goes without a turn
// of the desktop (a redraw, a look at Escape) during the sort of a record
// window over 1,000,000 records and during the merge of 500,000 CSV rows,
// and what the progress polls cost, against the same work with no poll
// installed.
//
//   long_work_bench [--records N] [--rows N] [--rounds R]
//
// The polls are the program's own (the request link's progress poll, which
// takes the desktop's turn at most every 40 ms); the turn here only notes
// the time, so the gap measured (wall-clock) is the work's own, not
// drawing.  The work's time is the processor time of the process, the best
// of R rounds (5) of each side in turn.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bench_tables.h"
#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "language/compiler/compile_context.h"
#include "language/scripts/language_services.h"
#include "layouts/model/catalogue_hooks.h"
#include "net/transport/request_link.h"
#include "net/transport/rpc_calls.h"
#include "orders_shop.h"
#include "recordsets/cursors/query_cursor.h"
#include "sql/compiler/query_compile.h"
#include "sql/compiler/query_part.h"
#include "storage/files/block_cache.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/remote/request_link.h"
#include "storage/handles/storage_start.h"
#include "transfer/import_table.h"
#include "transfer/record_merge.h"
#include "transfer/transfer_start.h"

using namespace qb::net;
using namespace qb::transfer;
using namespace qb::layouts;

namespace {

using Steady = std::chrono::steady_clock;

double ms_between(Steady::time_point a, Steady::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

[[noreturn]] void die(const char* what, const Err& e) {
  std::fprintf(stderr, "long_work_bench: %s: %s\n", what, e.is_error() ? e.text() : "declined");
  std::exit(1);
}
void check(const Err& e, const char* what) {
  if (e) die(what, e);
}

// The turns of one piece of work.
struct Turns {
  Steady::time_point last;
  double longest_ms = 0;
  long count = 0;
};
Turns g_turns;

// LONG_WORK_TRACE in the environment: each turn's time from the start.
const bool g_trace = std::getenv("LONG_WORK_TRACE") != nullptr;
Steady::time_point g_began;

void note_turn() {
  const Steady::time_point now = Steady::now();
  if (g_trace) std::printf("  turn at %.1f ms\n", ms_between(g_began, now));
  g_turns.longest_ms = std::max(g_turns.longest_ms, ms_between(g_turns.last, now));
  g_turns.last = now;
  ++g_turns.count;
}

// With polls: the program's progress poll behind the storage layer's hook,
// its desktop turn noting the time.  Without: no hook at all.
long g_polls = 0;
Err counted_poll(int percent) {
  ++g_polls;
  return rpc_escape_poll(percent);
}

void install_polls(bool on) {
  if (on) {
    net_install_request_link_hooks();
    rpc_links_install();
    rpc_set_poll_hook(note_turn);
    RequestLinkHooks hooks = storage_request_link_hooks();
    hooks.escape_poll = counted_poll;
    storage_set_request_link_hooks(hooks);
  } else {
    storage_set_request_link_hooks(RequestLinkHooks{});
  }
}

struct Timed {
  double ms = 0;
  double longest_gap_ms = 0;
  long turns = 0;
  long polls = 0;
};

// What one poll costs between turns (ns), the work at 50 %.
double ns_per_poll() {
  install_polls(true);
  constexpr long kCalls = 20000000;
  rpc_escape_poll(0).ignore();
  timespec a{}, b{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  for (long i = 0; i < kCalls; ++i) request_escape_poll(50).ignore();
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  rpc_escape_poll(101).ignore();
  return ((static_cast<double>(b.tv_sec) - static_cast<double>(a.tv_sec)) * 1e9 +
          (static_cast<double>(b.tv_nsec) - static_cast<double>(a.tv_nsec))) / kCalls;
}
double g_ns_per_poll = 0;

// The processor time of the process, in ms: on a machine shared with
// other work the cost of the polls is read from it, not from the clock.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <class Work>
Timed timed(bool polled, Work work) {
  install_polls(polled);
  g_turns = Turns{};
  g_polls = 0;
  const double cpu_began = cpu_ms();
  const Steady::time_point began = Steady::now();
  g_turns.last = g_began = began;
  work();
  const Steady::time_point ended = Steady::now();
  Timed t;
  t.ms = cpu_ms() - cpu_began;
  t.longest_gap_ms = std::max(g_turns.longest_ms, ms_between(g_turns.last, ended));
  t.turns = g_turns.count;
  t.polls = g_polls;
  return t;
}

// The sort a record window does when Sort now orders it by a field that
// is not its key: its cursor opened (the rows sorted) and its first row read.
void sort_window(DatabaseHandle* h) {
  CatalogueItem* item = nullptr;
  CompiledView* view = nullptr;
  check(cat_create_temp_item(h->catalogue, nullptr, &item), "query");
  check(cat_query_set_sql(item, kModeUser, "SELECT * FROM orders ORDER BY amount, customer"), "query");
  check(cat_query_open(item, &view), "query");
  RecordCursor* c = nullptr;
  check(cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c), "sort");
  int32_t position = kMoveFirst;
  check(cursor_locate(c, &position, nullptr, nullptr), "first row");
  check(cursor_close(c, Err()), "close");
  check(cat_query_release(item, Err()), "query");
}

void write_rows(const std::string& path, long rows) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("Code,Price,Name\r\n", f);
  for (long i = 0; i < rows; ++i) std::fprintf(f, "%ld,%ld.%02ld,Item %ld\r\n", i, i % 997, i % 100, (i * 7919) % rows);
  std::fclose(f);
}

void make_target(const std::string& path) {
  std::remove(path.c_str());
  DatabaseHandle* h = nullptr;
  check(dbfile_open(&h, path.c_str(), kKindDatabase), "target");
  int32_t number = -1;
  check(cat_new_table(h->catalogue, "T", &number), "table");
  TableDesc* t = cat_find_table(h->catalogue, number);
  const struct {
    const char* name;
    FieldType type;
    bool key;
  } columns[] = {{"Code", kTypeInteger, true}, {"Price", kTypeReal, false}, {"Name", kTypeText, false}};
  for (const auto& column : columns) {
    FieldDesc* f = nullptr;
    check(fieldlist_append_new(t, &f), "field");
    f->type = f->result_type = column.type;
    f->flags = kFieldStored | kFieldEditable | (1u << kFieldTerritoryShift) | (column.key ? kFieldKey : 0u);
    check(field_set_name(f, column.name), "field");
  }
  table_set_unique_key(t, true);
  check(table_reorder_fields(t), "fields");
  check(catalogue_write_all(h->catalogue), "catalogue");
  check(dbfile_close(h, dbfile_flush(h, Err())), "target");
}

// The merge of the import window's Merge: every row into the table, one
// commit for the whole file.
void merge_rows(const std::string& csv, const std::string& db) {
  DatabaseHandle* from = nullptr;
  DatabaseHandle* to = nullptr;
  check(dbfile_open_ex(&from, csv.c_str(), kKindAny, kFileCsv, true, true), "csv");
  check(dbfile_open_ex(&to, db.c_str(), kKindAny, kKindDatabase, false, false), "target");
  MergeSettings settings;
  settings.records_per_commit = 0x7FFFFFFF;
  MergeOutcome outcome;
  Err e = merge_tables_with(cat_next_real_table(from->catalogue, nullptr), cat_next_real_table(to->catalogue, nullptr),
                            0, settings, &outcome);
  e = dbfile_close(to, dbfile_flush(to, e));
  check(dbfile_close(from, e), "merge");
}

template <class Prepare, class Work>
void compare(const char* what, int rounds, Prepare prepare, Work work) {
  Timed plain, polled;
  plain.ms = polled.ms = 1e300;
  for (int r = 0; r < rounds; ++r) {
    prepare();
    const Timed a = timed(false, work);
    if (a.ms < plain.ms) plain = a;
    prepare();
    const Timed b = timed(true, work);
    if (b.ms < polled.ms) polled = b;
  }
  // The polls' share worked out from their count and the cost of one
  // (steadier on a loaded machine than the difference of two times).
  const double poll_ms = static_cast<double>(polled.polls) * g_ns_per_poll / 1e6;
  std::printf("%-28s %9.0f %9.0f %+7.1f%% %9ld %6.1f%% %8ld %12.1f\n", what, plain.ms, polled.ms,
              (polled.ms - plain.ms) * 100.0 / plain.ms, polled.polls, poll_ms * 100.0 / plain.ms, polled.turns,
              polled.longest_gap_ms);
}

}  // namespace

int main(int argc, char** argv) {
  int64_t records = 1000000;
  long rows = 500000;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc)
      records = std::strtoll(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc)
      rows = std::strtol(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: long_work_bench [--records N] [--rows N] [--rounds R]\n");
      return 2;
    }
  }
  storage_install_hooks();
  language_install_services();
  sql_install_services();
  layouts_install_catalogue_hooks();
  recordsets_install_hooks();
  transfer_install_drivers();
  blockfile_set_default_sync_setting(SyncSetting::kFast);
  char pattern[] = "/tmp/long_work_bench.XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  const std::string shop = dir + "/shop.qb1", csv = dir + "/rows.csv", target = dir + "/target.qb1";
  {
    DatabaseHandle* h = nullptr;
    check(dbfile_open_ex(&h, shop.c_str(), kKindDatabase, kTypeUnknown, false, true), "create");
    check(orders_shop::make_ours(h, records), "fill");
    check(dbfile_close(h, dbfile_flush(h, Err())), "create");
  }
  write_rows(csv, rows);
  std::printf("long_work_bench: the work with no progress poll against the same work polled\n"
              "(processor ms, best of %d; the longest gap between desktop turns wall-clock ms)\n",
              rounds);
  g_ns_per_poll = ns_per_poll();
  std::printf("one poll between turns: %.1f ns\n", g_ns_per_poll);
  std::printf("%-28s %9s %9s %8s %9s %7s %8s %12s\n", "work", "no poll", "polled", "diff.", "polls", "share", "turns",
              "longest gap");
  char label[64];
  std::snprintf(label, sizeof label, "sort of %" PRId64 " records", records);
  // The window's file is open before its sort, as in the program.
  DatabaseHandle* opened = nullptr;
  check(dbfile_open_ex(&opened, shop.c_str(), kKindDatabase, kTypeUnknown, false, true), "open");
  compare(label, rounds, [] {}, [&] { sort_window(opened); });
  check(dbfile_close(opened, Err()), "close");
  std::snprintf(label, sizeof label, "merge of %ld CSV rows", rows);
  compare(label, rounds, [&] { make_target(target); }, [&] { merge_rows(csv, target); });
  std::remove(shop.c_str());
  std::remove(csv.c_str());
  std::remove(target.c_str());
  std::remove((target + "-journal").c_str());
  std::remove(dir.c_str());
  return 0;
}
