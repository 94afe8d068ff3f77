// design_bench: a database design (tables and stored queries) kept by
// Quillbase against the same design as SQLite's schema.
//
//   design_bench [--keep DIR] [--block fast|safe] [--stores N] [--program]
//
// Three steps, each on our engine and then on SQLite in the same process:
//   store      one stored query with its commit, in a file that already
//              holds 500 items, against one CREATE VIEW among 500 views
//              (the mean of 50 of each, or N), and the first such store
//              after opening the file (the mean of 10 opens); also the
//              catalogue block alone written with unchanged items copied
//              and written afresh (ours only);
//   save       a 50-table, 500-query design saved into a new file against
//              the same CREATE TABLE and CREATE VIEW statements in one
//              transaction, file closed;
//   open       opening that file and loading its catalogue against opening
//              SQLite's and reading every row of sqlite_schema (the mean of
//              20 of each).
// With --program the engine's layers are started as the program starts
// them (queries compile, and each stored query carries a sort order, a live
// symbol list, with ORDER BY in both engines' SQL); without, the catalogue
// keeps queries' parts as stored bytes.
// Both sides are timed the same way: SQLite's file is synced when it
// closes after a write, as ours is, but not after a read-only open (ours
// writes nothing then); and freed memory stays in the process's heap for
// both, so that each open is timed reading the file, not the system handing
// back the pages the last close gave up (on a loaded machine that varied
// ours' open between 2.4 and 5.6 ms from run to run).
// The durability blocks are records_bench's:
//   fast  ours with the journal in memory and no sync until the file closes,
//         SQLite with synchronous=OFF and journal_mode=MEMORY;
//   safe  ours with a synced journal file and a sync at every commit, SQLite
//         with journal_mode=DELETE and synchronous=FULL.
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/database/design_save.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/queries/query_operations.h"
#include "catalogue/tables/table_list.h"
#include "language/scripts/language_services.h"
#include "layouts/model/catalogue_hooks.h"
#include "recordsets/cursors/query_cursor.h"
#include "sql/compiler/query_compile.h"
#include "storage/handles/database_handle.h"
#include "storage/files/journal.h"
#include "storage/files/open_files.h"
#include "storage/handles/storage_start.h"
#include "storage/files/update_bracket.h"

using namespace qb::layouts;

namespace {

constexpr int kTables = 50;
constexpr int kQueries = 500;
constexpr int kFieldsPerTable = 4;
int g_stores = 50;  // stores timed (--stores)
bool g_program = false;  // --program
constexpr int kOpens = 20;
constexpr int kFirstStores = 10;  // opens each followed by one timed store

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const char* what, const char* text) {
  std::fprintf(stderr, "design_bench: %s: %s\n", what, text);
  std::exit(1);
}
void check(const Err& e, const char* what) {
  if (e) die(what, e.is_error() ? e.text() : "declined");
}

double timed(const std::function<void()>& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string table_name(int t) { return "Table" + std::to_string(t); }
std::string query_name(int q) { return "Query" + std::to_string(q); }
std::string field_name_of(int f) { return "Field" + std::to_string(f); }
// The same SELECT for both engines: query q reads table q % 50 (sorted
// under --program, where our query also carries its sort order).
std::string query_sql(int q) {
  const int t = q % kTables;
  return "SELECT * FROM " + table_name(t) + " WHERE " + field_name_of(1) + " > " + std::to_string(q) +
         (g_program ? " ORDER BY " + field_name_of(1) : "");
}

// ---- Our engine ----

void remove_ours(const std::string& path) {
  std::remove(path.c_str());
  std::remove(journal_path(path).c_str());
}

// Under --program, the query's sort order (a live symbol list) on its
// table's second field, as the Sort box stores it.
void give_sort(DatabaseCatalogue* cat, CatalogueItem* item, int q) {
  if (!g_program) return;
  const CatalogueItem* t = cat_find_item_by_name(cat, table_name(q % kTables).c_str());
  TableDesc* table = t ? cat_find_table(cat, t->number) : nullptr;
  if (!table || !table->fields || !table->fields->next) die("sort", "no such field");
  check(query_model_services().sort_add_field(&item->select_list.list, table->fields->next, 0), "sort");
}

// The design: kTables tables of kFieldsPerTable Text fields (the first the
// key) and `queries` stored SQL queries, in `cat`.
void fill_design(DatabaseCatalogue* cat, int queries) {
  for (int t = 0; t < kTables; ++t) {
    int32_t n = -1;
    check(cat_new_table(cat, table_name(t).c_str(), &n), "table");
    TableDesc* table = cat_find_table(cat, n);
    for (int f = 0; f < kFieldsPerTable; ++f) {
      FieldDesc* field = nullptr;
      check(fieldlist_append_new(table, &field), "field");
      check(field_set_name(field, field_name_of(f).c_str()), "field name");
      field->type = kTypeText;
      if (f == 0) field->flags |= kFieldKey;
    }
  }
  for (int q = 0; q < queries; ++q) {
    CatalogueItem* item = nullptr;
    check(cat_item_create(&item, cat, nullptr, -1, -1, nullptr), "query");
    check(cat_item_set_name(item, query_name(q).c_str()), "query name");
    check(cat_query_set_sql(item, 2, query_sql(q)), "query text");
    give_sort(cat, item, q);
    check(cat_store_query(cat, item, 0, 0, true), "store");
    check(cat_query_discard(item, Err()), "discard");
  }
}

// A new file holding the design, saved as a user saves one.
void save_ours(const std::string& path, DatabaseCatalogue* design) {
  remove_ours(path);
  DatabaseHandle* h = nullptr;
  check(dbfile_open(&h, path.c_str(), kKindDatabase), "create");
  Err e = cat_design_save(h->catalogue->handle, design, true, false);
  check(dbfile_close(h, dbfile_flush(h, e)), "save");
}

// One stored query, stored and committed in an update bracket of its own.
void store_ours(DatabaseCatalogue* cat, int q) {
  blockfile_begin_update();
  CatalogueItem* item = nullptr;
  Err e = cat_item_create(&item, cat, nullptr, -1, -1, nullptr);
  if (!e) e = cat_item_set_name(item, query_name(q).c_str());
  if (!e) e = cat_query_set_sql(item, 2, query_sql(q));
  if (!e) give_sort(cat, item, q);
  if (!e) e = cat_store_query(cat, item, 0, 1, true);
  if (item) e = cat_query_discard(item, e);
  check(blockfile_end_update(e), "store with commit");
}

size_t open_ours(const std::string& path) {
  DatabaseHandle* h = nullptr;
  check(dbfile_open(&h, path.c_str(), kKindAny), "open");
  size_t items = 0;
  for (const CatalogueItem* i = h->catalogue->items; i; i = i->next) ++items;
  check(dbfile_close(h, Err()), "close");
  return items;
}

// ---- SQLite ----

class Lite {
 public:
  Lite(std::string path, bool safe) : path_(std::move(path)), safe_(safe) {}
  void create() {
    std::remove(path_.c_str());
    std::remove((path_ + "-journal").c_str());
    open();
  }
  void open() {
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) die("sqlite open", sqlite3_errmsg(db_));
    exec(safe_ ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    exec(safe_ ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=MEMORY");
  }
  // Our file is synced when it closes after a change, so SQLite's is too;
  // after only reading, neither is.
  void close(bool written = true) {
    if (sqlite3_close(db_) != SQLITE_OK) die("sqlite close", sqlite3_errmsg(db_));
    db_ = nullptr;
    if (safe_ || !written) return;
    const int fd = ::open(path_.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) die("sqlite sync", std::strerror(errno));
    ::close(fd);
  }
  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
      die(sql.c_str(), message ? message : "?");
  }
  void design(int queries) {
    for (int t = 0; t < kTables; ++t) {
      std::string sql = "CREATE TABLE " + table_name(t) + " (";
      for (int f = 0; f < kFieldsPerTable; ++f)
        sql += (f ? ", " : "") + field_name_of(f) + (f == 0 ? " TEXT PRIMARY KEY" : " TEXT");
      exec(sql + ")");
    }
    for (int q = 0; q < queries; ++q) view(q);
  }
  void view(int q) { exec("CREATE VIEW " + query_name(q) + " AS " + query_sql(q)); }
  // Every column of every row of the schema, as a loader would.
  size_t read_schema() {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_schema", -1, &s, nullptr) !=
        SQLITE_OK)
      die("schema", sqlite3_errmsg(db_));
    size_t rows = 0, bytes = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < 5; ++c) {
        sqlite3_column_text(s, c);
        bytes += static_cast<size_t>(sqlite3_column_bytes(s, c));
      }
    }
    sqlite3_finalize(s);
    return bytes ? rows : 0;
  }

 private:
  std::string path_;
  bool safe_;
  sqlite3* db_ = nullptr;
};

void report(const char* step, double ours, double lite) {
  std::printf("%-34s %10.3f ms %10.3f ms %8.2f\n", step, ours * 1000, lite * 1000, lite > 0 ? ours / lite : 0.0);
}

void run_block(bool safe, const std::string& dir) {
  const std::string tag = safe ? "safe" : "fast";
  const SyncSetting setting = safe ? SyncSetting::kSafe : SyncSetting::kFast;
  if (safe)
    std::printf("\nsafe: Quillbase synced journal file, file synced at every commit;\n"
                "  SQLite journal_mode=DELETE, synchronous=FULL\n");
  else
    std::printf("\nfast: Quillbase journal in memory, no sync until the file closes;\n"
                "  SQLite synchronous=OFF, journal_mode=MEMORY; each file synced when it closes\n");
  std::printf("%-34s %13s %13s %8s\n", "step", "Quillbase", "SQLite", "ratio");
  blockfile_set_default_sync_setting(setting);

  // Store: a file of 50 tables and 500 queries, then g_stores more stored
  // queries committed one at a time.
  {
    const std::string ours_path = dir + "/store_" + tag + ".qb1";
    DatabaseCatalogue* design = nullptr;
    check(cat_derive(nullptr, &design), "derive");
    fill_design(design, kQueries - kTables);  // 500 items with the tables
    save_ours(ours_path, design);
    check(cat_release(design, Err()), "release");
    int next = kQueries;
    double first_a = 0;
    long first_copied = 0;  // by the first store after the last open
    for (int r = 0; r < kFirstStores; ++r) {
      DatabaseHandle* h = nullptr;
      check(dbfile_open(&h, ours_path.c_str(), kKindAny), "open");
      first_a += timed([&] { store_ours(h->catalogue, next++); });
      first_copied = h->catalogue->items_copied;
      check(dbfile_close(h, dbfile_flush(h, Err())), "close");
    }
    DatabaseHandle* h = nullptr;
    check(dbfile_open(&h, ours_path.c_str(), kKindAny), "open");
    int live = 0, items = 0;
    for (const CatalogueItem* i = h->catalogue->items; i; i = i->next, ++items)
      live += i->names.list || i->select_list.list ? 1 : 0;
    const double a = timed([&] {
      for (int i = 0; i < g_stores; ++i) store_ours(h->catalogue, next++);
    });
    // The catalogue block alone, as a store writes it: items copied where
    // they hold, against every item written afresh.
    uint32_t version = 0;
    check(h->catalogue->handle->file_version(&version, 0), "version");
    const uint32_t row_options = cat_file_row_options(version);
    auto write_block = [&](bool afresh) {
      FlexAnchor block;
      long length = 0;
      if (afresh) cat_forget_written_items(h->catalogue);
      check(cat_write_all_chunks(h->catalogue, &block, &length, false, row_options), "block");
      check(flex_free(&block), "free");
    };
    write_block(false);
    const long copied = h->catalogue->items_copied;
    constexpr int kBlockWrites = 200;
    const double kept_block = timed([&] {
      for (int i = 0; i < kBlockWrites; ++i) write_block(false);
    });
    const double afresh_block = timed([&] {
      for (int i = 0; i < kBlockWrites; ++i) write_block(true);
    });
    check(dbfile_close(h, dbfile_flush(h, Err())), "close");
    if (open_ours(ours_path) < static_cast<size_t>(next)) die("store", "queries missing");

    Lite lite(dir + "/store_" + tag + ".sqlite", safe);
    lite.create();
    lite.exec("BEGIN");
    lite.design(kQueries);
    lite.exec("COMMIT");
    lite.close();
    next = kQueries;
    double first_b = 0;
    for (int r = 0; r < kFirstStores; ++r) {
      lite.open();
      first_b += timed([&] { lite.view(next++); });
      lite.close();
    }
    lite.open();
    const double b = timed([&] {
      for (int i = 0; i < g_stores; ++i) lite.view(next++);
    });
    lite.close();
    std::printf("(%d items, %d carrying live symbol lists; the first store after opening copied %ld\n"
                " items from the bytes read; the catalogue block alone: %.3f ms with the %ld items that\n"
                " hold copied, %.3f ms written afresh)\n",
                items, live, first_copied, kept_block * 1000 / kBlockWrites, copied,
                afresh_block * 1000 / kBlockWrites);
    report("first store after opening (mean)", first_a / kFirstStores, first_b / kFirstStores);
    report("store one query, commit (mean)", a / g_stores, b / g_stores);
  }

  // Save and open.
  const std::string ours_path = dir + "/design_" + tag + ".qb1";
  const std::string lite_path = dir + "/design_" + tag + ".sqlite";
  DatabaseCatalogue* design = nullptr;
  check(cat_derive(nullptr, &design), "derive");
  fill_design(design, kQueries);
  double a = timed([&] { save_ours(ours_path, design); });
  check(cat_release(design, Err()), "release");
  Lite lite(lite_path, safe);
  double b = timed([&] {
    lite.create();
    lite.exec("BEGIN");
    lite.design(kQueries);
    lite.exec("COMMIT");
    lite.close();
  });
  report("save 50 tables, 500 queries", a, b);

  size_t ours_items = 0, lite_rows = 0;
  a = timed([&] {
    for (int i = 0; i < kOpens; ++i) ours_items = open_ours(ours_path);
  });
  b = timed([&] {
    for (int i = 0; i < kOpens; ++i) {
      lite.open();
      lite_rows = lite.read_schema();
      lite.close(false);
    }
  });
  report("open and load the design (mean)", a / kOpens, b / kOpens);
  if (ours_items < static_cast<size_t>(kQueries + kTables)) die("open", "items missing");
  if (lite_rows < static_cast<size_t>(kQueries + kTables)) die("open", "schema rows missing");
}

}  // namespace

int main(int argc, char** argv) {
  std::string keep, block;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--keep" && i + 1 < argc)
      keep = argv[++i];
    else if (a == "--block" && i + 1 < argc)
      block = argv[++i];
    else if (a == "--stores" && i + 1 < argc)
      g_stores = std::max(1, std::atoi(argv[++i]));
    else if (a == "--program")
      g_program = true;
    else {
      std::fprintf(stderr, "usage: design_bench [--keep DIR] [--block fast|safe] [--stores N] [--program]\n");
      return 2;
    }
  }
  if (!block.empty() && block != "fast" && block != "safe") return 2;
  // Freed memory stays in the heap, for both engines alike.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  storage_install_hooks();
  if (g_program) {
    // The engine's layers as the program starts them.
    language_install_services();
    sql_install_services();
  }
  layouts_install_catalogue_hooks();
  if (g_program) recordsets_install_hooks();
  std::string dir = keep;
  if (dir.empty()) {
    char pattern[] = "/tmp/design_bench.XXXXXX";
    if (!mkdtemp(pattern)) die("mkdtemp", std::strerror(errno));
    dir = pattern;
  } else {
    mkdir(dir.c_str(), 0755);
  }
  std::printf("design: %d tables of %d Text fields, %d stored SQL queries (SQLite %s views); ratios Quillbase / SQLite\n",
              kTables, kFieldsPerTable, kQueries, sqlite3_libversion());
  std::printf("engine: %s\n", g_program ? "the program's layers (queries compiled, live symbol lists)"
                                        : "storage and catalogue (query parts kept as stored bytes)");
  for (bool safe : {false, true})
    if (block.empty() || block == (safe ? "safe" : "fast")) run_block(safe, dir);
  std::printf(
      "\nnote: every stored query is kept in one catalogue row, so a store with commit rewrites the\n"
      "  whole row (about 82 KB before compression for 550 items).  Each item keeps the bytes it was\n"
      "  last written (or loaded) as, and an item that still gives exactly them is copied: its head\n"
      "  words and name are compared, its parts (held as bytes or live symbol lists) trusted while\n"
      "  its change mark holds, tables' field lists trusted while their own mark holds (walked\n"
      "  once after opening).  Items loaded exactly as the writer writes them start marked.  The row is\n"
      "  LZW-coded in 16 KB segments counted from its end, the first cut into 2 KB pieces, and only\n"
      "  the pieces before the unchanged ending are coded again (a new item goes in front).  The row\n"
      "  is built where the packed record carries it, so it is never copied into the record, and its\n"
      "  coded stream is kept in a slot of the file's own, which other large records read or written\n"
      "  never take.  What is left is building the 82 KB row (copies), coding its front, writing its\n"
      "  blocks and the commit.  A load keeps the items in the row's order and the coded row it read,\n"
      "  so the first store after opening copies as a later one does; it pays for the file's blocks\n"
      "  read into the cache and for coding the front afresh.\n");
  if (keep.empty()) {
    for (const char* tag : {"fast", "safe"})
      for (const char* stem : {"/store_", "/design_"}) {
        remove_ours(dir + stem + tag + ".qb1");
        std::remove((dir + stem + tag + ".sqlite").c_str());
      }
    std::remove((dir + "/RISCOS.EA").c_str());
    rmdir(dir.c_str());
  }
  return 0;
}
