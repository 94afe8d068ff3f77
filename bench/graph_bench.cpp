// Graph gathering against SQLite, in the same run: a graph file of
// 1,000,000 data lines is read (fields built), gathered into 100 step
// groups of a numeric field and into 100 text categories (sums and counts),
// and drawn as bars; SQLite loads the same lines in one transaction and
// runs GROUP BY with SUM and COUNT.  Before that, the gathered-data table
// alone takes the same number of records (field texts in memory) into
// 10 x 10 and 5,000 x 1 categories, counting them or summing a value field,
// against SQLite grouping the same values.  Ratios are ours / SQLite's: 1.0
// or less means we are as fast.  Both sides read the file's text: SQLite's
// side finds the fields of each line and converts its numbers as ours does.
//     graph_bench [lines]
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphs/graph_draw.h"
#include "graphs/graph_file.h"
#include "graphs/graph_fields.h"
#include "graphs/graph_gather.h"
#include "graphs/graph_table.h"

using namespace qb::graphs;

namespace {

// The process's processor time: on a loaded machine it varies less than the clock.
double cpu_seconds() {
  // CLOCK_PROCESS_CPUTIME_ID adds up the processor time of all threads of the process, so waiting
  // does not count but work on other threads does.
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// steady_clock never goes back, so a change of the system time during a run cannot distort a
// measurement.
double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The values of one generated data line. Once the file text is built, only the number of these is
// used, as the count the SQLite load must reach.
struct Line {
  int category;
  double x, value;
};

// One record of the table benchmark: its field texts, as a record walk
// hands them over.
struct TableRecord {
  // The buffers hold the longest texts table_shapes prints: "4999" for a category and "249.75" for
  // a value. The lengths therefore fit a uint8_t.
  char primary[12], secondary[12], value[16];
  uint8_t primary_length, secondary_length, value_length;
};

// The context walk_records gets through its void pointer. It borrows the records, so they must
// outlive the gather call.
struct TableWalk {
  const std::vector<TableRecord>* records;
  bool secondary, value;
};

// Passed to GraphTable::gather as its record source. The cast is valid only because table_shapes
// passes the address of a TableWalk with it.
Err walk_records(void* context, GraphTable* table) {
  const TableWalk& w = *static_cast<const TableWalk*>(context);
  for (const TableRecord& r : *w.records) {
    GraphFieldText p{r.primary, r.primary_length, 0};
    // A field that is not gathered is handed over as a null pointer with length 0. The size_t(0)
    // keeps the conditional unsigned; a plain 0 would make it an int.
    GraphFieldText s{w.secondary ? r.secondary : nullptr, w.secondary ? r.secondary_length : size_t(0), 0};
    GraphFieldText v{w.value ? r.value : nullptr, w.value ? r.value_length : size_t(0), 0};
    // The first error ends the walk and goes back to the caller; the remaining records are not
    // looked at.
    if (Err e = table->accumulate(p, s, v, true)) return e;
  }
  return Err();
}

// The gathered-data table against SQLite's GROUP BY, one shape at a time.
int table_shapes(int n) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  std::printf("gathered-data table, %d records\n", n);
  struct Shape {
    const char* name;
    int rows, columns;
  };
  for (const Shape& shape : {Shape{"10 x 10", 10, 10}, Shape{"5000 x 1", 5000, 1}}) {
    std::vector<TableRecord> records(static_cast<size_t>(n));
    // A fixed seed gives both shapes the same number sequence on each run, so timings can be
    // compared between runs.
    uint32_t seed = 11;
    // Both shapes use one database, so the table of the shape before is dropped first. The open
    // transaction spares a commit for each insert.
    sqlite3_exec(db, "DROP TABLE IF EXISTS r; CREATE TABLE r(p INTEGER, s INTEGER, v REAL); BEGIN", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO r VALUES(?,?,?)", -1, &ins, nullptr);
    for (TableRecord& r : records) {
      // A linear congruential generator; the unsigned product wraps at 2^32 by rule. The low bits
      // repeat after short periods, so the shifts below drop them. The first record for 10 x 10
      // has seed 3548745448, which gives p = 6, s = 0 and v = 98.
      seed = seed * 1103515245 + 12345;
      const int p = static_cast<int>((seed >> 8) % static_cast<uint32_t>(shape.rows));
      const int s = static_cast<int>((seed >> 4) % static_cast<uint32_t>(shape.columns));
      // Values are quarters from 0 to 249.75. They are exact in binary and %g prints them in full,
      // so the text given to our table and the double bound for SQLite are the same number.
      const double v = static_cast<double>((seed >> 12) % 1000) / 4;
      r.primary_length = static_cast<uint8_t>(snprintf(r.primary, sizeof r.primary, "%d", p));
      r.secondary_length = static_cast<uint8_t>(snprintf(r.secondary, sizeof r.secondary, "%d", s));
      r.value_length = static_cast<uint8_t>(snprintf(r.value, sizeof r.value, "%g", v));
      sqlite3_bind_int(ins, 1, p);
      sqlite3_bind_int(ins, 2, s);
      sqlite3_bind_double(ins, 3, v);
      sqlite3_step(ins);
      // A stepped statement must be reset before it can be bound and stepped again for the next
      // record.
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    for (bool value : {false, true}) {
      // This flag drives the gather spec, the record walk and the SQL text together, so both sides
      // group by the same fields. With one column there is no second grouping.
      const bool secondary = shape.columns > 1;
      GraphGatherSpec spec;
      spec.primary_kind = 2;
      spec.secondary_kind = secondary ? 2 : 0;
      spec.primary_whole = spec.secondary_whole = true;
      spec.value_field = value;
      TableWalk walk{&records, secondary, value};
      GraphTable table;
      auto t0 = std::chrono::steady_clock::now();
      // On failure the database is closed here, and the 1 becomes the exit status of main.
      if (Err e = table.gather(spec, walk_records, &walk)) {
        std::fprintf(stderr, "table %s: %s\n", shape.name, e.text());
        sqlite3_close(db);
        return 1;
      }
      const double ours = seconds_since(t0);
      // Sums for 10 x 10 give "SELECT p, s, SUM(v), COUNT(*) FROM r GROUP BY p, s"; counts for
      // 5000 x 1 give "SELECT p, COUNT(*) FROM r GROUP BY p".
      std::string sql = std::string("SELECT p, ") + (secondary ? "s, " : "") + (value ? "SUM(v), " : "") +
                        "COUNT(*) FROM r GROUP BY p" + (secondary ? ", s" : "");
      t0 = std::chrono::steady_clock::now();
      sqlite3_stmt* q = nullptr;
      // Preparing the query is inside the timed span, and the rows are stepped through without
      // reading their columns.
      sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr);
      // One group is one result row, so in the 10 x 10 shape this counts pairs of p and s, up to
      // 100.
      int groups = 0;
      while (sqlite3_step(q) == SQLITE_ROW) groups++;
      sqlite3_finalize(q);
      const double lite = seconds_since(t0);
      std::printf("%-9s %-7s %8.3f s   sqlite %8.3f s   ratio %.2f  (%d rows, %d groups)\n", shape.name,
                  value ? "sums" : "counts", ours, lite, ours / lite, table.row_count(), groups);
    }
  }
  sqlite3_close(db);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi returns 0 for text that is not a number, so "--help" and "-h" also end up in the usage
  // branch below.
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  if (argc > 2 || n <= 0) {
    std::fprintf(stderr,
                 "usage: graph_bench [LINES]\n"
                 "  Reads a graph file of LINES data lines (default 1000000), gathers it into step groups\n"
                 "  and text categories and draws bars, against SQLite loading and grouping the same lines.\n");
    // Asking for help is a success and exits with 0; a wrong argument or too many exit with 2.
    return argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) ? 0 : 2;
  }
  if (int failed = table_shapes(n)) return failed;
  std::vector<Line> lines(static_cast<size_t>(n));
  uint32_t seed = 7;
  // The labels are the names graph_axis_choose_name is given later. Both lines start with '#', by
  // which the SQLite loader knows to skip them.
  std::string text = "##ColumnLabels \"Cat\",\"X\",\"Value\"\r\n##DataSet \"Bench\"\r\n";
  // The longest data line, such as "c99",9999.9,249.75 with its line end, takes 21 bytes, so 24 a
  // line avoids growing the string in a run of normal size.
  text.reserve(static_cast<size_t>(n) * 24);
  for (Line& l : lines) {
    // The first line has seed 3429651764, which gives category 77, x = 5323.5 and value = 79.25.
    seed = seed * 1103515245 + 12345;
    l.category = static_cast<int>((seed >> 8) % 100);
    // Tenths from 0 to 9999.9, which fall within the 100 steps of width 100 set below.
    l.x = static_cast<double>((seed >> 4) % 100000) / 10;
    l.value = static_cast<double>((seed >> 12) % 1000) / 4;
    char buf[64];
    snprintf(buf, sizeof buf, "\"c%d\",%g,%g\r\n", l.category, l.x, l.value);
    text += buf;
  }

  // The text is complete before the clocks start, so generating it is not counted.
  auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = cpu_seconds();
  GraphDefaults defaults;
  GraphRecord g(defaults);
  if (Err e = graphfile_read(&g, &defaults, 0, text)) {
    std::fprintf(stderr, "read: %s\n", e.text());
    return 1;
  }
  double ours_read = seconds_since(t0);
  const double ours_read_cpu = cpu_seconds() - cpu0;

  GraphChartData chart;
  t0 = std::chrono::steady_clock::now();
  graph_axis_choose_name(&g, 0, "X");
  graph_axis_choose_name(&g, 1, "Value");
  g.x_grouping.steps = true;
  // The automatic choices are switched off so that the fixed steps are the ones SQLite's query
  // computes: 100 steps of 100 starting at 0.
  g.x_grouping.start_auto = g.x_grouping.width_auto = false;
  g.x_grouping.start = 0, g.x_grouping.width = 100, g.x_grouping.count = 100, g.x_grouping.count_auto = false;
  // The comma operator drops the result of fprintf and returns 1 from main.
  if (Err e = graph_gather_chart(g, &chart)) return std::fprintf(stderr, "steps: %s\n", e.text()), 1;
  double ours_steps = seconds_since(t0);
  // Taken now, because the next gather writes into the same chart.
  size_t step_groups = chart.categories.size();

  t0 = std::chrono::steady_clock::now();
  // Only the field of axis 0 changes; "Value" stays chosen on axis 1.
  graph_axis_choose_name(&g, 0, "Cat");
  if (Err e = graph_gather_chart(g, &chart)) return std::fprintf(stderr, "categories: %s\n", e.text()), 1;
  double ours_text = seconds_since(t0);
  size_t text_groups = chart.categories.size();

  t0 = std::chrono::steady_clock::now();
  std::vector<uint8_t> file;
  GraphPalettes palettes;
  // Drawing starts from the graph record, not from the chart gathered above, and the record still
  // has "Cat" on axis 0.
  if (Err e = graph_draw_file(g, palettes, &file)) return std::fprintf(stderr, "draw: %s\n", e.text()), 1;
  double ours_draw = seconds_since(t0);

  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  t0 = std::chrono::steady_clock::now();
  const double lite_cpu0 = cpu_seconds();
  sqlite3_exec(db, "CREATE TABLE t(cat TEXT, x REAL, value REAL); BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?)", -1, &ins, nullptr);
  // The same work as ours: the lines of the file's text read, each
  // field found and its numbers converted from text.
  size_t loaded = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // A last line without a line end runs to the end of the text; at then passes text.size() and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    const char* p = text.data() + at;
    const char* stop = text.data() + end;
    at = end + 1;
    if (*p == '#') continue;  // the labels and data set lines
    if (*p != '"') continue;
    const char* cat = ++p;
    while (p < stop && *p != '"') ++p;
    const int cat_length = static_cast<int>(p - cat);
    // p is on the closing quote here. A comma and at least one more character must follow, since
    // the number starts at p + 2.
    if (p + 2 >= stop || p[1] != ',') continue;
    char* after = nullptr;
    // strtod stops at the first character that is not part of the number, so after must be on the
    // comma before the value. The second call stops at the carriage return.
    const double x = std::strtod(p + 2, &after);
    if (!after || *after != ',') continue;
    const double value = std::strtod(after + 1, &after);
    // The category is not null-terminated, so its length is passed. SQLITE_TRANSIENT makes SQLite
    // take its own copy.
    sqlite3_bind_text(ins, 1, cat, cat_length, SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, 2, x);
    sqlite3_bind_double(ins, 3, value);
    sqlite3_step(ins);
    sqlite3_reset(ins);
    ++loaded;
  }
  // A line skipped by one of the checks above would leave SQLite less work than ours, so a
  // differing count ends the run instead of giving a ratio.
  if (loaded != lines.size()) return std::fprintf(stderr, "sqlite load: %zu of %zu lines\n", loaded, lines.size()), 1;
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  double lite_load = seconds_since(t0);
  const double lite_load_cpu = cpu_seconds() - lite_cpu0;
  // Returns the seconds for preparing and stepping the query, with the number of result rows.
  auto run = [&](const char* sql) {
    auto t = std::chrono::steady_clock::now();
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
    int rows = 0;
    while (sqlite3_step(q) == SQLITE_ROW) rows++;
    sqlite3_finalize(q);
    return std::make_pair(seconds_since(t), rows);
  };
  // The cast cuts off the fraction, so x = 5323.5 falls in step 53, and MIN and MAX hold the step
  // within 0 to 99.
  auto lite_steps = run("SELECT MIN(MAX(CAST(x / 100 AS INTEGER), 0), 99) AS b, SUM(value), COUNT(*) FROM t GROUP BY b");
  auto lite_text = run("SELECT cat, SUM(value), COUNT(*) FROM t GROUP BY cat");
  sqlite3_close(db);

  std::printf("%d lines\n", n);
  std::printf("read and fields   %8.3f s   sqlite load %8.3f s   ratio %.2f\n", ours_read, lite_load,
              ours_read / lite_load);
  std::printf("  processor time  %8.3f s   sqlite load %8.3f s   ratio %.2f\n", ours_read_cpu, lite_load_cpu,
              ours_read_cpu / lite_load_cpu);
  // The group counts of both sides are printed next to each other for comparison; a difference
  // does not fail the run.
  std::printf("100 step groups   %8.3f s   sqlite      %8.3f s   ratio %.2f  (%zu / %d groups)\n", ours_steps,
              lite_steps.first, ours_steps / lite_steps.first, step_groups, lite_steps.second);
  std::printf("100 categories    %8.3f s   sqlite      %8.3f s   ratio %.2f  (%zu / %d groups)\n", ours_text,
              lite_text.first, ours_text / lite_text.first, text_groups, lite_text.second);
  std::printf("bars drawn        %8.3f s (%zu bytes of Draw file)\n", ours_draw, file.size());
  return 0;
}
