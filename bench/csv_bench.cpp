// csv_bench: reading, importing and exporting CSV against what a user would
// pick instead, in the same run.
//
//   csv_bench [--rows N] [--dir DIR] [--cache MB|shipped] [--sync fast|safe] [--import-only]
//
// --cache: the same cache on both sides, or "shipped", each as it ships
// (the default).  After the imports a checksum of every value of both
// tables is compared (value_checksum.h); a difference stops the run.
//
// --import-only runs our import alone, with no peers and no big file: a
// run to put under a profiler.
//
// The file: N generated rows (default 1,000,000) of an Integer, a text with
// quotes and commas, a Real and a date, with a names line; and a second
// file of 100 rows whose one field holds 1 MB.
// 1. Read every field: ours opens the file (its one pass) and walks every
//    record through a cursor, taking each field's value; Python's csv
//    module reads every row (timed inside Python, its start-up left out).
// 2. Import into a new table of a new database: ours in one update bracket,
//    the sqlite3 shell's `.import --csv` into a new database (one
//    transaction), both in the same durability setting (--sync, default
//    safe: journal and file synced at commit; run_stats.h's BenchSync).
// 3. Export the table to CSV: ours from the new database; the sqlite3
//    shell's `.mode csv` with `.once` from its database; Python's
//    csv.writer from rows already in memory.
// Both sides store every field as text: ours' text import makes Text
// fields, the shell's .import TEXT columns.  Both caches get --cache MB
// (default 64, ours' default budget; SQLite's cache_size is raised to it).
// The files are warm (just written).  Each side runs in a process of its
// own (run_stats.h): each line prints time, peak resident memory and ours /
// peer of time, processor time and memory; below 1.0 ours is better.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu_time.h"
#include <cinttypes>

#include "value_checksum.h"
#include "bench_cache.h"
#include "run_stats.h"
#include "storage/files/block_cache.h"
#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "language/scripts/language_services.h"
#include "layouts/model/catalogue_hooks.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/handles/storage_start.h"
#include "transfer/export_text.h"
#include "transfer/import_database.h"
#include "transfer/import_table.h"
#include "transfer/transfer_start.h"

using namespace qb::transfer;
using namespace qb::layouts;

namespace {

double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void make_rows(const std::string& path, long rows) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("Id,Name,Price,Sold\r\n", f);
  uint32_t seed = 4040;
  for (long i = 0; i < rows; ++i) {
    seed = seed * 1103515245 + 12345;
    std::fprintf(f, "%ld,\"Item %u, \"\"size %u\"\"\",%u.%02u,%u/%u/%u\r\n", i, seed >> 20, (seed >> 8) & 255,
                 (seed >> 4) & 4095, seed & 99, 1 + (seed >> 11) % 28, 1 + (seed >> 7) % 12, 1990 + (seed >> 3) % 30);
  }
  std::fclose(f);
}

void make_big(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("Text\r\n", f);
  std::string field(1 << 20, 'x');
  for (size_t i = 0; i < field.size(); i += 97) field[i] = ',';
  for (int i = 0; i < 100; ++i) std::fprintf(f, "\"%s\"\r\n", field.c_str());
  std::fclose(f);
}

// Python's own timing of its work (its start-up left out), kept as the
// wall time of its run.
RunStats python_timed(const std::string& command) {
  RunStats s = run_command(command);
  if (s.ok) s.wall = std::atof(s.out.c_str());
  s.cpu = 0;  // its start-up's share is not known
  return s;
}

[[noreturn]] void die(const Err& e) {
  std::fprintf(stderr, "csv_bench: %s\n", e.text());
  std::exit(1);
}

BenchCache g_cache;
BenchSync g_sync;

// Ours in a child of its own, at the stated cache budget.
template <class Fn>
RunStats ours_child(Fn fn) {
  return run_child([&](FILE* report) {
    g_cache.apply_ours();
    blockfile_set_default_sync_setting(g_sync.fast ? SyncSetting::kFast : SyncSetting::kSafe);
    return fn(report);
  });
}

RunStats ours_read(const std::string& path) {
  return ours_child([&](FILE*) {
    DatabaseHandle* h = nullptr;
    if (Err e = dbfile_open_ex(&h, path.c_str(), kKindAny, kFileCsv, true, true)) die(e);
    TableDesc* t = cat_next_real_table(h->catalogue, nullptr);
    long fields = 0, bytes = 0;
    Err e = for_each_stored_value(t, [&](FieldDesc*, const TypedValue& v) {
      bytes += v.text.length;
      ++fields;
    });
    e = dbfile_close(h, e);
    if (e) die(e);
    return fields > 0 && bytes >= 0 ? 0 : 1;
  });
}

RunStats python_read(const std::string& path) {
  return python_timed("python3 -c \"import csv,sys,time\n"
                      "csv.field_size_limit(sys.maxsize)\n"
                      "t=time.perf_counter();n=0\n"
                      "with open(sys.argv[1],newline='',encoding='utf-8-sig') as f:\n"
                      "  for r in csv.reader(f,skipinitialspace=True):\n"
                      "    for v in r: n+=1\n"
                      "print(time.perf_counter()-t)\" " + path);
}

RunStats ours_import(const std::string& csv, const std::string& db) {
  return ours_child([&](FILE* report) {
    ImportCounts counts;
    if (Err e = import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), &counts)) die(e);
    std::fprintf(report, "%d", counts.records);
    return 0;
  });
}

}  // namespace

int main(int argc, char** argv) {
  // The import opens the program's windowing layer: without a display it
  // runs on the offscreen platform, as the other benchmarks do.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  long rows = 1000000;
  std::string dir = "/tmp/csv_bench";
  bool import_only = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--import-only")) import_only = true;
    if (i + 1 >= argc) continue;
    if (!std::strcmp(argv[i], "--rows")) rows = std::atol(argv[i + 1]);
    if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    if (!std::strcmp(argv[i], "--cache") && !g_cache.parse(argv[i + 1])) {
      std::fprintf(stderr, "csv_bench: --cache takes megabytes or \"shipped\"\n");
      return 2;
    }
    if (!std::strcmp(argv[i], "--sync")) g_sync.fast = !std::strcmp(argv[i + 1], "fast");
  }
  storage_install_hooks();
  language_install_services();
  layouts_install_catalogue_hooks();
  transfer_install_drivers();
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  const std::string csv = dir + "/rows.csv", big = dir + "/big.csv";
  make_rows(csv, rows);
  if (import_only) {
    const std::string db = dir + "/ours.qb1";
    const double t0 = now();
    CpuSpan cpu(false);
    ImportCounts counts;
    g_cache.apply_ours();
    blockfile_set_default_sync_setting(g_sync.fast ? SyncSetting::kFast : SyncSetting::kSafe);
    if (Err e = import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), &counts)) die(e);
    const double cpu_used = cpu.stop();
    std::printf("import of %d records: %.3f s, processor %.3f s\n", counts.records, now() - t0, cpu_used);
    return 0;
  }
  make_big(big);
  std::printf("%ld rows of Integer, quoted text with commas and quotes, Real, date; 100 rows of 1 MB fields\n",
              rows);
  std::printf("every field is imported as Text on both sides (ours' text import types none; sqlite3's .import makes "
              "TEXT columns)\n");
  std::printf("durability: %s; one transaction\n", g_sync.describe());
  std::printf("cache: %s\n", g_cache.describe().c_str());
  std::printf("warm: every file was just written and is in the page cache; each side runs in a process of its "
              "own, memory is its peak resident set\n\n");

  print_compared("read every field", ours_read(csv), "Python csv", python_read(csv));
  print_compared("read 1 MB fields", ours_read(big), "Python csv", python_read(big));

  const std::string ours_db = dir + "/ours.qb1", peer_db = dir + "/peer.db";
  const RunStats ours_imported = ours_import(csv, ours_db);
  const std::string sqlite = g_sync.sqlite_shell(g_cache.sqlite_shell_option());
  const RunStats peer_imported = run_command(sqlite + "'" + peer_db + "' \".import --csv '" + csv + "' rows\"");
  print_compared("import into a new database", ours_imported, "sqlite3 .import", peer_imported);
  // Both imports hold the same values, or the comparison is of nothing.
  const RunStats ours_sum = ours_child([&](FILE* report) {
    DatabaseHandle* h = nullptr;
    if (Err e = dbfile_open_ex(&h, ours_db.c_str(), kKindAny, kKindDatabase, true, true)) die(e);
    TableDesc* t = cat_next_real_table(h->catalogue, nullptr);
    while (t && t->table_number < kImportTableNumber) t = cat_next_real_table(h->catalogue, t);
    ValueChecksum sum;
    Err e = checksum_table(t, &sum);
    e = dbfile_close(h, e);
    if (e) die(e);
    std::fprintf(report, "%016" PRIx64, sum.value());
    return 0;
  });
  const RunStats peer_sum = run_command("sqlite3 -list -separator $(printf '\\037') -newline $(printf '\\036') '" +
                                        peer_db + "' 'SELECT * FROM rows'");
  char peer_text[32];
  std::snprintf(peer_text, sizeof peer_text, "%016" PRIx64, checksum_of_shell_texts(peer_sum.out));
  if (!ours_sum.ok || !peer_sum.ok || ours_sum.out != peer_text) {
    std::fprintf(stderr, "csv_bench: the two imports hold different values (checksum %s; sqlite3 %s)\n",
                 ours_sum.out.c_str(), peer_text);
    return 1;
  }
  std::printf("the imported values are the same on both sides (checksum %s)\n", peer_text);

  const std::string ours_out = dir + "/ours-out.csv";
  int exported_records = 0;
  const RunStats ours_export = ours_child([&](FILE* report) {
    DatabaseHandle* h = nullptr;
    if (Err e = dbfile_open_ex(&h, ours_db.c_str(), kKindAny, kKindDatabase, true, true)) die(e);
    TableDesc* t = cat_next_real_table(h->catalogue, nullptr);
    while (t && t->table_number < kImportTableNumber) t = cat_next_real_table(h->catalogue, t);
    ExportCounts exported;
    if (Err e = export_table_to_text_file(t, ours_out.c_str(), kFileCsv, &exported)) die(e);
    dbfile_close(h, Err()).ignore();
    std::fprintf(report, "%d", exported.records);
    return 0;
  });
  exported_records = std::atoi(ours_export.out.c_str());
  const RunStats peer_export = run_command(sqlite + "'" + peer_db + "' '.headers on' '.mode csv' '.once " + dir +
                                           "/peer-out.csv' 'SELECT * FROM rows;'");
  const RunStats python_export =
      python_timed("python3 -c \"import csv,sys,time\n"
                   "csv.field_size_limit(sys.maxsize)\n"
                   "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                   "t=time.perf_counter()\n"
                   "with open(sys.argv[2],'w',newline='',encoding='utf-8') as f: csv.writer(f).writerows(rows)\n"
                   "print(time.perf_counter()-t)\" " + csv + " " + dir + "/python-out.csv");
  print_compared("export to CSV", ours_export, "sqlite3 .mode csv", peer_export);
  print_compared("export to CSV", ours_export, "Python csv.writer", python_export);
  std::printf("\n%s records imported, %d exported; Python's times are its own (start-up left out), its memory "
              "includes its rows held in memory for the export\n",
              ours_imported.out.c_str(), exported_records);
  return 0;
}
