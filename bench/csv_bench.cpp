// csv_bench: reading, importing and exporting CSV against what a user would
// pick instead, in the same run.
//
//   csv_bench [--rows N] [--dir DIR] [--import-only]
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
// 2. Import into a new table of a new database: ours in one update bracket
//    with the safe sync setting (journal synced, file synced at commit);
//    the sqlite3 shell's `.import --csv` into a new database (one
//    transaction, rollback journal, synchronous FULL: the same durability).
// 3. Export the table to CSV: ours from the new database; the sqlite3
//    shell's `.mode csv` with `.once` from its database; Python's
//    csv.writer from rows already in memory.
// Prints each time and ours / peer; below 1.0 is faster.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu_time.h"
#include "catalogue/catalogue_item.h"
#include "catalogue/database_catalogue.h"
#include "catalogue/table_list.h"
#include "language/language_services.h"
#include "layouts/catalogue_hooks.h"
#include "storage/database_handle.h"
#include "storage/field_values.h"
#include "storage/open_files.h"
#include "storage/record_cursor.h"
#include "storage/storage_start.h"
#include "transfer/export_text.h"
#include "transfer/import_database.h"
#include "transfer/import_table.h"
#include "transfer/transfer_start.h"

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

// Seconds that a shell command reports on its last line of output.
double run_timed(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char line[256];
  double t = -1;
  while (std::fgets(line, sizeof line, p)) t = std::atof(line);
  pclose(p);
  return t;
}

double run_wall(const std::string& command) {
  const double t0 = now();
  if (std::system(command.c_str()) != 0) return -1;
  return now() - t0;
}

double ours_read(const std::string& path, long* fields_out) {
  const double t0 = now();
  DatabaseHandle* h = nullptr;
  if (Err e = dbfile_open_ex(&h, path.c_str(), kKindAny, kFileCsv, true, true)) {
    std::fprintf(stderr, "csv_bench: %s\n", e.text());
    std::exit(1);
  }
  TableDesc* t = cat_next_real_table(h->catalogue, nullptr);
  RecordCursor* c = nullptr;
  long fields = 0, bytes = 0;
  Err e = cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c);
  int32_t position = kMoveFirst, count = 0, record = 0;
  while (!e && !(e = cursor_locate(c, &position, &count, &record)) && position != kPositionNone) {
    for (FieldDesc* f = t->fields; f; f = f->next) {
      if (f->flags & kFieldSurrogate) continue;
      TypedValue v;
      if ((e = field_get_value(f, cursor_record_buffer(c), &v))) break;
      bytes += v.text.length;
      ++fields;
    }
    position = kMoveNext;
  }
  e = cursor_close(c, e);
  e = dbfile_close(h, e);
  if (e) {
    std::fprintf(stderr, "csv_bench: %s\n", e.text());
    std::exit(1);
  }
  *fields_out = fields + (bytes < 0 ? 1 : 0);
  return now() - t0;
}

double python_read(const std::string& path) {
  return run_timed("python3 -c \"import csv,sys,time\n"
                   "csv.field_size_limit(sys.maxsize)\n"
                   "t=time.perf_counter();n=0\n"
                   "with open(sys.argv[1],newline='',encoding='utf-8-sig') as f:\n"
                   "  for r in csv.reader(f,skipinitialspace=True):\n"
                   "    for v in r: n+=1\n"
                   "print(time.perf_counter()-t)\" " + path);
}

void report(const char* what, double ours, double peer, const char* peer_name) {
  std::printf("%-34s ours %8.3f s   %-22s %8.3f s   ratio %.2f\n", what, ours, peer_name, peer, peer > 0 ? ours / peer : 0);
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 1000000;
  std::string dir = "/tmp/csv_bench";
  bool import_only = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--import-only")) import_only = true;
    if (i + 1 >= argc) continue;
    if (!std::strcmp(argv[i], "--rows")) rows = std::atol(argv[i + 1]);
    if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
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
    if (Err e = import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), &counts)) {
      std::fprintf(stderr, "csv_bench: %s\n", e.text());
      return 1;
    }
    const double cpu_used = cpu.stop();
    std::printf("import of %d records: %.3f s, processor %.3f s\n", counts.records, now() - t0, cpu_used);
    return 0;
  }
  make_big(big);
  std::printf("%ld rows of Integer, quoted text with commas and quotes, Real, date; 100 rows of 1 MB fields\n",
              rows);
  std::printf("durability: ours safe (journal and file synced at commit); sqlite3 synchronous=FULL, "
              "journal_mode=DELETE, one transaction\n\n");

  long fields = 0;
  report("read every field", ours_read(csv, &fields), python_read(csv), "Python csv");
  report("read 1 MB fields", ours_read(big, &fields), python_read(big), "Python csv");

  const std::string ours_db = dir + "/ours.qb1", peer_db = dir + "/peer.db";
  double t0 = now();
  CpuSpan import_cpu(false);
  ImportCounts counts;
  if (Err e = import_into_new_database(csv.c_str(), kFileCsv, ours_db.c_str(), &counts)) {
    std::fprintf(stderr, "csv_bench: %s\n", e.text());
    return 1;
  }
  const double ours_import = now() - t0;
  const double ours_import_cpu = import_cpu.stop();
  CpuSpan peer_cpu(true);
  const double peer_import = run_wall("sqlite3 -cmd 'PRAGMA synchronous=FULL' '" + peer_db +
                                      "' \".import --csv '" + csv + "' rows\"");
  report("import into a new database", ours_import, peer_import, "sqlite3 .import");
  const double peer_import_cpu = peer_cpu.stop();
  std::printf("%-34s ours %8.3f s   %-22s %8.3f s   ratio %.2f\n", "  processor time", ours_import_cpu, "",
              peer_import_cpu, peer_import_cpu > 0 ? ours_import_cpu / peer_import_cpu : 0);

  DatabaseHandle* h = nullptr;
  if (Err e = dbfile_open_ex(&h, ours_db.c_str(), kKindAny, kKindDatabase, true, true)) return 1;
  TableDesc* t = cat_next_real_table(h->catalogue, nullptr);
  while (t && t->table_number < kImportTableNumber) t = cat_next_real_table(h->catalogue, t);
  t0 = now();
  ExportCounts exported;
  if (Err e = export_table_to_text_file(t, (dir + "/ours-out.csv").c_str(), kFileCsv, &exported)) {
    std::fprintf(stderr, "csv_bench: %s\n", e.text());
    return 1;
  }
  const double ours_export = now() - t0;
  dbfile_close(h, Err()).ignore();
  const double peer_export = run_wall("sqlite3 '" + peer_db + "' '.headers on' '.mode csv' '.once " + dir +
                                      "/peer-out.csv' 'SELECT * FROM rows;'");
  const double python_export =
      run_timed("python3 -c \"import csv,sys,time\n"
                "csv.field_size_limit(sys.maxsize)\n"
                "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                "t=time.perf_counter()\n"
                "with open(sys.argv[2],'w',newline='',encoding='utf-8') as f: csv.writer(f).writerows(rows)\n"
                "print(time.perf_counter()-t)\" " + csv + " " + dir + "/python-out.csv");
  report("export to CSV", ours_export, peer_export, "sqlite3 .mode csv");
  report("export to CSV", ours_export, python_export, "Python csv.writer");
  std::printf("\n%d records imported, %d exported\n", counts.records, exported.records);
  return 0;
}
