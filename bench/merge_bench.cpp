// merge_bench: merging CSV rows into a typed table against the sqlite3
// shell, in the same run.
//
//   merge_bench [--rows N] [--dir DIR] [--batch RECORDS] [--cache MB|shipped] [--key unique|repeating]
//               [--sync fast|safe]
//
// --cache: the same cache on both sides, or "shipped", each as it ships
// (the default).  After the merges a checksum of every value of both tables
// is compared (value_checksum.h); a difference stops the run with an error.
//
// The file: N generated rows (default 1,000,000) of a code (Integer), a
// price (Real), a date and a name, with a names line.
// The same work on both sides: the code and the price are converted from
// the file's text to a number, the date and the name stay text (SQLite has
// no date type; its shell keeps the date as it reads it); one commit for
// the whole file on both sides (ours' --batch RECORDS commits every so many
// records, the program's own merge commits every kMergeRecordsPerCommit),
// both in the same durability setting (--sync, default safe: ours' safe
// setting, SQLite synchronous=FULL with its rollback journal; fast: ours'
// fast setting, SQLite synchronous=OFF with its journal in memory); both caches --cache MB (default 64, ours' default
// budget).  The files are warm (just written); each side runs in a process
// of its own, and memory is its peak resident set (run_stats.h).
// The key is unique on both sides by default (ours' unique clustering key,
// the peer's INTEGER PRIMARY KEY); --key repeating gives ours' table a key
// that may repeat (a surrogate field behind the code, and a match reads on
// past each record it updates), which the peer cannot express.
// 1. Merge into a typed, keyed table of a database: ours is the record
//    merge; the peer is the sqlite3 shell's `.import --csv` into a typed
//    table with the code as its primary key.
// 2. "Match sort key" with "Add if not found": a second file of N rows
//    whose codes overlap half of the table's, so half the rows update a
//    record and half add one.  The peer imports the file into a staging
//    table and runs INSERT ... ON CONFLICT DO UPDATE from it.
// 3. Save-as of a database of --save-rows records (default 200,000) with
//    its records, as a design window saves it under a new name (the whole
//    design and every record, ids kept, one update bracket, synced);
//    the peer is SQLite's VACUUM INTO of the same rows.
// Each line prints time and peak memory of both sides, and ours / peer of
// time, processor time and memory; below 1.0 ours is better.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cinttypes>

#include "bench_cache.h"
#include "run_stats.h"
#include "storage/files/block_cache.h"
#include "value_checksum.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/design_save.h"
#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "language/scripts/language_services.h"
#include "layouts/model/catalogue_hooks.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/files/open_files.h"
#include "storage/handles/storage_start.h"
#include "transfer/import_table.h"
#include "transfer/record_merge.h"
#include "transfer/transfer_start.h"

using namespace qb::transfer;
using namespace qb::layouts;

namespace {

[[noreturn]] void die(const Err& e) {
  std::fprintf(stderr, "merge_bench: %s\n", e.text());
  std::exit(1);
}

// Rows with codes from `first` on.
void make_rows(const std::string& path, long first, long rows) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("Code,Price,Sold,Name\r\n", f);
  uint32_t seed = 4545 + uint32_t(first);
  for (long i = 0; i < rows; ++i) {
    seed = seed * 1103515245 + 12345;
    std::fprintf(f, "%ld,%u.%02u,%u/%u/%u,Item %u\r\n", first + i, (seed >> 4) & 4095, seed & 99,
                 1 + (seed >> 11) % 28, 1 + (seed >> 7) % 12, 1990 + (seed >> 3) % 30, seed >> 16);
  }
  std::fclose(f);
}

// A database with the typed table "T", its code the clustering key.
bool g_unique = true;  // --key

void make_database(const std::string& path) {
  std::remove(path.c_str());
  DatabaseHandle* h = nullptr;
  if (Err e = dbfile_open(&h, path.c_str(), kKindDatabase)) die(e);
  int32_t number = -1;
  if (Err e = cat_new_table(h->catalogue, "T", &number)) die(e);
  TableDesc* t = cat_find_table(h->catalogue, number);
  const struct {
    const char* name;
    FieldType type;
    bool key;
  } columns[] = {{"Code", kTypeInteger, true}, {"Price", kTypeReal, false}, {"Sold", kTypeText, false},
                 {"Name", kTypeText, false}};
  for (const auto& c : columns) {
    FieldDesc* f = nullptr;
    if (Err e = fieldlist_append_new(t, &f)) die(e);
    f->type = f->result_type = c.type;
    f->flags = kFieldStored | kFieldEditable | (1u << kFieldTerritoryShift) | (c.key ? kFieldKey : 0u);
    if (Err e = field_set_name(f, c.name)) die(e);
  }
  table_set_unique_key(t, g_unique);
  if (Err e = table_reorder_fields(t)) die(e);
  if (Err e = catalogue_write_all(h->catalogue)) die(e);
  if (Err e = dbfile_close(h, dbfile_flush(h, Err()))) die(e);
}

int32_t g_batch = 0;  // records per commit; 0: one commit for the whole file
BenchCache g_cache;
BenchSync g_sync;

// Ours' side of a run: the same cache and durability as the peer.
void ours_settings() {
  g_cache.apply_ours();
  blockfile_set_default_sync_setting(g_sync.fast ? SyncSetting::kFast : SyncSetting::kSafe);
}

void ours_merge(const std::string& csv, const std::string& db, uint32_t options, MergeOutcome* outcome) {
  DatabaseHandle* from = nullptr;
  DatabaseHandle* to = nullptr;
  if (Err e = dbfile_open_ex(&from, csv.c_str(), kKindAny, kFileCsv, true, true)) die(e);
  if (Err e = dbfile_open_ex(&to, db.c_str(), kKindAny, kKindDatabase, false, false)) die(dbfile_close(from, e));
  MergeSettings settings;
  settings.options = options;
  settings.records_per_commit = g_batch > 0 ? g_batch : 0x7FFFFFFF;
  Err e = merge_tables_with(cat_next_real_table(from->catalogue, nullptr), cat_next_real_table(to->catalogue, nullptr),
                            0, settings, outcome);
  e = dbfile_close(to, dbfile_flush(to, e));
  e = dbfile_close(from, e);
  if (e) die(e);
}

// ours_merge in a child of its own; the outcome comes back through the
// report pipe.
RunStats ours_merge_child(const std::string& csv, const std::string& db, uint32_t options, MergeOutcome* outcome) {
  RunStats s = run_child([&](FILE* report) {
    ours_settings();
    MergeOutcome o;
    ours_merge(csv, db, options, &o);
    std::fprintf(report, "%d %d %d", o.read, o.added, o.updated);
    return 0;
  });
  std::sscanf(s.out.c_str(), "%d %d %d", &outcome->read, &outcome->added, &outcome->updated);
  return s;
}

// Saves the whole design of `source` with its records into a new file.
void ours_save_as(const std::string& source, const std::string& target) {
  std::remove(target.c_str());
  DatabaseHandle* from = nullptr;
  DatabaseHandle* to = nullptr;
  DatabaseCatalogue* working = nullptr;
  if (Err e = dbfile_open(&from, source.c_str(), kKindAny)) die(e);
  Err e = cat_derive(from->catalogue, &working);
  if (!e) e = dbfile_open(&to, target.c_str(), kKindDatabase);
  if (!e) e = cat_design_save(to->catalogue->handle, working, true, false);
  if (to) e = dbfile_close(to, dbfile_flush(to, e));
  if (working) e = cat_release(working, e);
  e = dbfile_close(from, e);
  if (e) die(e);
}


}  // namespace

int main(int argc, char** argv) {
  long rows = 1000000, save_rows = 200000;
  std::string dir = "/tmp/merge_bench";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rows")) rows = std::atol(argv[i + 1]);
    if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    if (!std::strcmp(argv[i], "--batch")) g_batch = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--save-rows")) save_rows = std::atol(argv[i + 1]);
    if (!std::strcmp(argv[i], "--cache") && !g_cache.parse(argv[i + 1])) {
      std::fprintf(stderr, "merge_bench: --cache takes megabytes or \"shipped\"\n");
      return 2;
    }
    if (!std::strcmp(argv[i], "--key")) g_unique = std::strcmp(argv[i + 1], "repeating") != 0;
    if (!std::strcmp(argv[i], "--sync")) g_sync.fast = !std::strcmp(argv[i + 1], "fast");
  }
  storage_install_hooks();
  language_install_services();
  layouts_install_catalogue_hooks();
  transfer_install_drivers();
  if (std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()) != 0) return 1;
  const std::string first = dir + "/first.csv", second = dir + "/second.csv";
  make_rows(first, 0, rows);
  make_rows(second, rows / 2, rows);
  std::printf("%ld rows of Integer (the key), Real, date and name (both text); the second file overlaps half of "
              "the first\n", rows);
  if (g_batch > 0)
    std::printf("durability: %s; ours commits every %d records, sqlite3 once\n", g_sync.describe(), g_batch);
  else
    std::printf("durability: %s; one commit for the whole file on both sides\n", g_sync.describe());
  std::printf("cache: %s; warm files; each side a process of its own, memory its peak resident set\n",
              g_cache.describe().c_str());
  std::printf("key: %s\n\n", g_unique ? "unique on both sides (ours' unique clustering key, sqlite3 INTEGER PRIMARY KEY)"
                                      : "ours may repeat (a surrogate behind the code); sqlite3 INTEGER PRIMARY KEY");

  const std::string ours_db = dir + "/ours.qb1", peer_db = dir + "/peer.db";
  make_database(ours_db);
  MergeOutcome added, matched;
  const RunStats ours_add = ours_merge_child(first, ours_db, kMapAddIfNotFound, &added);
  const std::string sqlite = g_sync.sqlite_shell(g_cache.sqlite_shell_option()) + "'" + peer_db + "' ";
  if (std::system((sqlite + "'CREATE TABLE t(code INTEGER PRIMARY KEY, price REAL, sold TEXT, name TEXT)'").c_str()))
    return 1;
  const RunStats peer_add = run_command(sqlite + "\".import --csv --skip 1 '" + first + "' t\"");
  print_compared("merge into a typed table", ours_add, "sqlite3 .import", peer_add);

  const RunStats ours_match = ours_merge_child(second, ours_db, kMapMatchKey | kMapAddIfNotFound, &matched);
  const RunStats peer_match =
      run_command(sqlite + "'CREATE TEMP TABLE s(code INTEGER, price REAL, sold TEXT, name TEXT)' \".import --csv "
                           "--skip 1 '" + second + "' s\" 'INSERT INTO t SELECT * FROM s WHERE true ON CONFLICT(code) "
                           "DO UPDATE SET price = excluded.price, sold = excluded.sold, name = excluded.name'");
  print_compared("match key, half updated", ours_match, "sqlite3 ON CONFLICT", peer_match);
  // Both tables hold the same values after the two merges, or the
  // comparison is of nothing.
  const RunStats ours_sum = run_child([&](FILE* report) {
    DatabaseHandle* h = nullptr;
    if (Err e = dbfile_open_ex(&h, ours_db.c_str(), kKindAny, kKindDatabase, true, true)) die(e);
    TableDesc* t = cat_next_real_table(h->catalogue, nullptr);
    ValueChecksum sum;
    Err e = checksum_table(t, &sum);
    e = dbfile_close(h, e);
    if (e) die(e);
    std::fprintf(report, "%016" PRIx64, sum.value());
    return 0;
  });
  const RunStats peer_numbers =
      run_command("sqlite3 '" + peer_db + "' 'SELECT sum(code) * 100 + sum(CAST(round(price * 100) AS INTEGER)) FROM t'");
  const RunStats peer_texts = run_command("sqlite3 -list -separator $(printf '\\037') -newline $(printf '\\036') '" +
                                          peer_db + "' 'SELECT sold, name FROM t'");
  ValueChecksum peer;
  peer.numbers = std::strtoll(peer_numbers.out.c_str(), nullptr, 10);
  peer.texts = checksum_of_shell_texts(peer_texts.out);
  char peer_text[32];
  std::snprintf(peer_text, sizeof peer_text, "%016" PRIx64, peer.value());
  if (!ours_sum.ok || !peer_numbers.ok || !peer_texts.ok || ours_sum.out != peer_text) {
    std::fprintf(stderr, "merge_bench: the two tables hold different values (checksum %s; sqlite3 %s)\n",
                 ours_sum.out.c_str(), peer_text);
    return 1;
  }
  std::printf("the merged values are the same on both sides (checksum %s)\n", peer_text);
  std::printf("\nfirst: %d read, %d added; second: %d read, %d added, %d updated\n", added.read, added.added,
              matched.read, matched.added, matched.updated);

  // Save-as: the same rows on both sides, then a copy with every record.
  const std::string saved_csv = dir + "/saved.csv", ours_saved = dir + "/saved.qb1", ours_copy = dir + "/copy.qb1";
  const std::string peer_saved = dir + "/saved.db", peer_copy = dir + "/copy.db";
  make_rows(saved_csv, 0, save_rows);
  make_database(ours_saved);
  MergeOutcome loaded;
  ours_merge_child(saved_csv, ours_saved, kMapAddIfNotFound, &loaded);
  const std::string saved_sqlite = g_sync.sqlite_shell(g_cache.sqlite_shell_option()) + "'" + peer_saved + "' ";
  if (std::system((saved_sqlite + "'CREATE TABLE t(code INTEGER PRIMARY KEY, price REAL, sold TEXT, name TEXT)' "
                                  "\".import --csv --skip 1 '" + saved_csv + "' t\"").c_str()))
    return 1;
  const RunStats ours_copy_run = run_child([&](FILE*) {
    ours_settings();
    ours_save_as(ours_saved, ours_copy);
    return 0;
  });
  std::remove(peer_copy.c_str());
  const RunStats peer_copy_run = run_command(saved_sqlite + "\"VACUUM INTO '" + peer_copy + "'\"");
  std::printf("\n%d records saved as a new file\n", loaded.added);
  print_compared("save-as with every record", ours_copy_run, "sqlite3 VACUUM INTO", peer_copy_run);
  return 0;
}
