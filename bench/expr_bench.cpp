// expr_bench: formulas, conditions and a script loop of the language
// against what a user would write instead: SQLite's expressions over the
// same records, and a loop in Python 3.
//
//   expr_bench [--records N] [--rounds R] [--keep DIR] [--only quillbase|sqlite]
//              [--sync fast|safe] [--cache MB|shipped] [--profile STEP]
//
// --profile STEP makes our records, then runs our side of one step alone
// (insert, walk, read, total, label, match, texts, dates, loop or replace;
// walk steps through the records and reads no field; loop and replace run
// the two script loops 100,000 rounds, ours alone) fifty times, with no
// peer: a run to put under a profiler.  With --only sqlite the same for
// SQLite's side (every step but walk), e.g. under callgrind with
// --toggle-collect='*Lite::*' for the steps alone.
//
// One table of an Integer key, Integer Qty, Real Price, a 20-character Text
// Name and a Date Born, N records (default 1,000,000) in both engines.
// Settings, the same on both sides: --sync fast (the default: ours' fast
// sync setting, SQLite synchronous=OFF with its journal in memory) or safe
// (ours' safe setting, SQLite synchronous=FULL, journal_mode=DELETE); the
// caches as --cache says (default: each as it ships).  Each engine runs
// every step in a process of its own (run_stats.h), so that the peak
// memory printed is its own; the records are warm (just stored).
// The steps, each timed over every record:
//   insert         the N records stored in one bracket / transaction; ours'
//                  table also has the five Formula fields below
//   read           every field of every record (the baseline)
//   price*qty+1    a Formula field 'Price' * 'Qty' + 1, read and summed;
//                  SQLite: SELECT sum(price*qty+1)
//   name-name      a Formula field 'Name' + "-" + 'Name', its length
//                  summed; SQLite: SELECT sum(length(name||'-'||name))
//   qty and like   a Formula field 'Qty' > 500 And 'Name' Like "A*",
//                  counted; SQLite: SELECT count(*) WHERE qty > 500 AND
//                  name LIKE 'A%'
//   script loop    R rounds (default 10,000,000) of s = s + i Mod 7 in a
//                  script; Python 3's for loop, timed inside Python
//   dates          DayOf('Born' + 30) + WeekDay('Born') + YearOf('Born');
//                  SQLite keeps Born as ISO text ("YYYY-MM-DD", as its
//                  date functions take it) and reads it with strftime
// --cache MB gives both sides the same cache, --cache shipped each side's
// default (ours' budget, SQLite its default cache_size).
// Each line prints ours, the peer's and the ratio (ours / peer); then the
// peak memory of each engine's process.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_cache.h"
#include "../bench/run_stats.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "tests/support/recording_script_host.h"
#include "language/scripts/language_services.h"
#include "language/compiler/script_compile.h"
#include "language/vm/vm_entries.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/tables/key_fields.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/files/update_bracket.h"
#include "storage/files/block_cache.h"
#include "storage/files/journal.h"
#include "storage/handles/storage_start.h"
#include "layouts/model/catalogue_hooks.h"

using namespace qb::layouts;

namespace {

constexpr int kNameLength = 20;

bool g_safe = false;  // --sync safe
BenchCache g_cache;

// ---- The data, the same for both engines ----

// Names of letters and digits that do not repeat within a record (a
// record that compresses is read through the decompressor, which is not
// what this benchmark measures); a 26th of them begin with "A".
void name_of(int64_t k, char out[kNameLength + 1]) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t x = static_cast<uint64_t>(k) * 0x9E3779B97F4A7C15ull + 1;
  out[0] = static_cast<char>('A' + k % 26);
  for (int i = 1; i < kNameLength; ++i) {
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    out[i] = kChars[(x >> 32) % 36];
  }
  out[kNameLength] = '\0';
}
int32_t qty_of(int64_t k) { return static_cast<int32_t>((k * 31) % 1000); }
double price_of(int64_t k) { return static_cast<double>(k % 997) * 0.25 + 1.0; }
int year_of(int64_t k) { return 1950 + static_cast<int>(k % 70); }

// What a step saw, compared between the engines.
struct Sums {
  int64_t records = 0;
  double number = 0;
  int64_t count = 0;
  bool operator==(const Sums& o) const {
    return records == o.records && count == o.count && std::fabs(number - o.number) <= 1e-9 * std::fabs(number);
  }
};

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

[[noreturn]] void die(const char* what, const char* text) {
  std::fprintf(stderr, "expr_bench: %s: %s\n", what, text);
  std::exit(1);
}

void check(const Err& e, const char* what) {
  if (e) die(what, e.is_error() ? e.text() : "declined");
}

// ---- Our engine ----

class Ours {
 public:
  explicit Ours(std::string path) : path_(std::move(path)) {}

  void create(int64_t n) {
    check(dbfile_open_ex(&h_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true), "create");
    int32_t number = -1;
    check(cat_new_table(h_->catalogue, "Bench", &number), "new table");
    table_ = cat_find_table(h_->catalogue, number);
    table_set_unique_key(table_, true);
    const uint32_t stored = kFieldStored | kFieldEditable;
    key_ = add(kTypeInteger, "Key", kFieldKey | stored);
    qty_ = add(kTypeInteger, "Qty", stored);
    price_ = add(kTypeReal, "Price", stored);
    name_ = add(kTypeText, "Name", stored);
    born_ = add(kTypeDate, "Born", stored);
    total_ = formula("Total", "'Price' * 'Qty' + 1");
    label_ = formula("Label", "'Name' + \"-\" + 'Name'");
    match_ = formula("Match", "'Qty' > 500 And 'Name' Like \"A*\"");
    texts_ = formula("Texts",
                     "Len(Replace(Left$('Name', 3) + Mid$('Name', 5, 4), \"7\", \"77\", \"c\")) + "
                     "Instr('Name', \"7\", 1)");
    dates_ = formula("Dates", "DayOf('Born' + 30) + WeekDay('Born') + YearOf('Born')");
    check(table_reorder_fields(table_), "key fields");
    check(catalogue_write_fields(h_->catalogue, table_, true, true), "field rows");
    check(catalogue_write_query_row(h_->catalogue, 0), "catalogue row");
    check(cursor_open_on_table(table_, nullptr, kLockNone, kCursorKindTable, &c_), "cursor");
    blockfile_begin_update();
    Err e;
    char name[kNameLength + 1];
    for (int64_t k = 0; k < n && !e; ++k) {
      name_of(k, name);
      e = cursor_change_state(c_, kStateNewBlank);
      if (!e) e = cursor_set_mode(c_, key_, kStateEditing);
      if (!e) e = put_word(key_, static_cast<int32_t>(k));
      if (!e) e = put_word(qty_, qty_of(k));
      if (!e) e = put_real(price_, price_of(k));
      if (!e) e = put_text(name_, name);
      if (!e) e = put_date(born_, year_of(k));
      if (!e) e = cursor_store_new(c_, kCursorSequential);
    }
    check(blockfile_end_update(e), "insert");
  }

  void close() {
    Err e = cursor_close(c_, Err());
    e = dbfile_close(h_, dbfile_flush(h_, e));
    check(e, "close");
  }

  Sums read_all() {
    return walk([](Sums* s, RecordBuffer* b, Ours* o) {
      TypedValue v;
      check(field_get_value(o->key_, b, &v), "key");
      s->count += v.word;
      check(field_get_value(o->qty_, b, &v), "qty");
      s->count += v.word;
      check(field_get_value(o->price_, b, &v), "price");
      s->number += v.real;
      check(field_get_value(o->name_, b, &v), "name");
      s->count += v.text.length;
      check(field_get_value(o->born_, b, &v), "born");
      s->count += v.date.year;
    });
  }
  Sums total() {
    return walk([](Sums* s, RecordBuffer* b, Ours* o) {
      TypedValue v;
      check(field_get_value(o->total_, b, &v), "Total");
      s->number += v.real;
    });
  }
  Sums label() {
    return walk([](Sums* s, RecordBuffer* b, Ours* o) {
      TypedValue v;
      check(field_get_value(o->label_, b, &v), "Label");
      s->count += v.text.length;
    });
  }
  Sums match() {
    return walk([](Sums* s, RecordBuffer* b, Ours* o) {
      TypedValue v;
      check(field_get_value(o->match_, b, &v), "Match");
      s->count += v.word == 1;
    });
  }

  // The records stepped through, no field read: the floor under every step.
  Sums walk_only() {
    return walk([](Sums*, RecordBuffer*, Ours*) {});
  }
  Sums texts() { return integers(texts_); }
  Sums dates() { return integers(dates_); }

  // The script loop; gives s.
  int64_t loop(int64_t rounds) { return run_loop(rounds, "    s = s + i Mod 7\n"); }
  // The loop of Replace and Item$ calls; gives s.
  int64_t text_loop(int64_t rounds) {
    return run_loop(rounds,
                    "    t = Replace(\"alpha,beta,gamma\", \"beta\", \"delta\", \"c\")\n"
                    "    s = s + Len(Item$(t, 2, 1, \",\"))\n");
  }

 private:
  Sums integers(FieldDesc* f) {
    integer_field_ = f;
    return walk([](Sums* s, RecordBuffer* b, Ours* o) {
      TypedValue v;
      check(field_get_value(o->integer_field_, b, &v), "formula");
      s->count += v.word;
    });
  }

  int64_t run_loop(int64_t rounds, const char* body) {
    const std::string text = "On ClickLeft\n"
                             "  Dim s As Integer, i As Integer, t As Text\n"
                             "  s = 0\n"
                             "  For i = 1 To " +
                             std::to_string(rounds) +
                             "\n"
                             + body +
                             "  Next\n"
                             "  t = s\n"
                             "  ChooseMenu \"s\", t\n";
    Script script;
    ScriptSource source;
    source.text = text;
    source.name = "Loop";
    check(script_compile(&script, source), "compile the loop");
    DocumentWindow window;
    ScriptContext context;
    context.window = &window;
    context.events = 1024;
    int handled = 0;
    check(vm_run_event(script.sections, &context, nullptr, &handled), "run the loop");
    check(script_free(&script, Err()), "free the loop");
    if (window.calls.size() != 1) die("loop", "no result");
    return std::strtoll(window.calls[0].c_str() + std::strlen("menu_choose s,"), nullptr, 10);
  }

  FieldDesc* add(FieldType type, const char* name, uint32_t flags) {
    FieldDesc* f = nullptr;
    check(fieldlist_append_new(table_, &f), "field");
    f->type = f->result_type = type;
    f->flags = flags | (1u << kFieldTerritoryShift);
    check(field_set_name(f, name), "field name");
    return f;
  }
  FieldDesc* formula(const char* name, const char* text) {
    FieldDesc* f = add(kTypeFormula, name, 0);
    f->result_type = kTypeFormula;
    check(flex_set_string(&f->expression, text), "formula");
    return f;
  }
  Err put_word(FieldDesc* f, int32_t word) {
    TypedValue v;
    v.word = word;
    return recbuf_store_value(f, cursor_record_buffer(c_), &v);
  }
  Err put_real(FieldDesc* f, double real) {
    TypedValue v;
    v.real = real;
    return recbuf_store_value(f, cursor_record_buffer(c_), &v);
  }
  Err put_date(FieldDesc* f, int year) {
    TypedValue v;
    v.date = DateValue{year, date_pack(6, 15, kNoHour, kNoMinute, kNoSecond)};
    return recbuf_store_value(f, cursor_record_buffer(c_), &v);
  }
  // A text stored as one typed, imported or given by SQL is: plain text.
  Err put_text(FieldDesc* f, const char* text) {
    TypedValue v;
    value_init_text(&v);
    v.text.content_type = kContentText;
    QB_TRY(value_set_text(&v, text));
    return recbuf_store_value(f, cursor_record_buffer(c_), &v);
  }

  template <class Each>
  Sums walk(Each each) {
    Sums s;
    int32_t position = kMoveFirst, count = 0;
    for (;;) {
      check(cursor_locate(c_, &position, &count, nullptr), "read");
      if (position == kPositionNone) break;
      s.records += 1;
      each(&s, cursor_record_buffer(c_), this);
      position = kMoveNext;
    }
    return s;
  }

  std::string path_;
  DatabaseHandle* h_ = nullptr;
  TableDesc* table_ = nullptr;
  RecordCursor* c_ = nullptr;
  FieldDesc *key_ = nullptr, *qty_ = nullptr, *price_ = nullptr, *name_ = nullptr, *born_ = nullptr;
  FieldDesc *total_ = nullptr, *label_ = nullptr, *match_ = nullptr, *texts_ = nullptr, *dates_ = nullptr;
  FieldDesc* integer_field_ = nullptr;
};

// ---- SQLite ----

class Lite {
 public:
  explicit Lite(std::string path) : path_(std::move(path)) {}

  void create(int64_t n) {
    std::remove(path_.c_str());
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) die("sqlite open", sqlite3_errmsg(db_));
    exec(g_safe ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    exec(g_safe ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=MEMORY");
    if (!g_cache.shipped()) exec(g_cache.sqlite_pragma().c_str());
    exec("CREATE TABLE bench (key INTEGER PRIMARY KEY, qty INTEGER, price REAL, name TEXT, born TEXT)");
    exec("BEGIN");
    sqlite3_stmt* s = prepare("INSERT INTO bench VALUES (?, ?, ?, ?, ?)");
    char name[kNameLength + 1];
    char born[16];
    for (int64_t k = 0; k < n; ++k) {
      name_of(k, name);
      // Dates as SQLite keeps them: ISO text, which its date functions read.
      std::snprintf(born, sizeof born, "%04d-06-15", year_of(k));
      sqlite3_bind_int64(s, 1, k);
      sqlite3_bind_int(s, 2, qty_of(k));
      sqlite3_bind_double(s, 3, price_of(k));
      sqlite3_bind_text(s, 4, name, kNameLength, SQLITE_STATIC);
      sqlite3_bind_text(s, 5, born, 10, SQLITE_STATIC);
      if (sqlite3_step(s) != SQLITE_DONE) die("sqlite insert", sqlite3_errmsg(db_));
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    exec("COMMIT");
  }
  void close() {
    if (sqlite3_close(db_) != SQLITE_OK) die("sqlite close", sqlite3_errmsg(db_));
  }

  Sums read_all() {
    Sums t;
    sqlite3_stmt* s = prepare("SELECT key, qty, price, name, born FROM bench ORDER BY key");
    while (sqlite3_step(s) == SQLITE_ROW) {
      t.records += 1;
      t.count += sqlite3_column_int64(s, 0) + sqlite3_column_int(s, 1);
      t.number += sqlite3_column_double(s, 2);
      sqlite3_column_text(s, 3);
      t.count += sqlite3_column_bytes(s, 3) + std::atoi(reinterpret_cast<const char*>(sqlite3_column_text(s, 4)));
    }
    sqlite3_finalize(s);
    return t;
  }
  Sums total() { return one("SELECT count(*), sum(price*qty+1), 0 FROM bench"); }
  Sums label() { return one("SELECT count(*), 0, sum(length(name||'-'||name)) FROM bench"); }
  Sums match() { return one("SELECT count(*), 0, count(*) FILTER (WHERE qty > 500 AND name LIKE 'A%') FROM bench"); }
  Sums texts() {
    return one("SELECT count(*), 0, sum(length(replace(substr(name, 1, 3) || substr(name, 5, 4), '7', '77')) + "
               "instr(name, '7')) FROM bench");
  }
  // Born is ISO text, as SQLite stores dates: each function reads it as it is.
  Sums dates() {
    return one("SELECT count(*), 0, sum(CAST(strftime('%d', born, '+30 days') AS INT) + "
               "(CAST(strftime('%w', born) AS INT) + 6) % 7 + CAST(strftime('%Y', born) AS INT)) FROM bench");
  }

 private:
  Sums one(const char* sql) {
    Sums t;
    sqlite3_stmt* s = prepare(sql);
    if (sqlite3_step(s) != SQLITE_ROW) die(sql, sqlite3_errmsg(db_));
    t.records = sqlite3_column_int64(s, 0);
    t.number = sqlite3_column_double(s, 1);
    t.count = sqlite3_column_int64(s, 2);
    sqlite3_finalize(s);
    return t;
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

  std::string path_;
  sqlite3* db_ = nullptr;
};

// ---- Python ----

// Python's loop, timed inside Python; gives its seconds and s.
double python_loop(int64_t rounds, int64_t* s_out, const char* body = "    s = s + i % 7\n") {
  const std::string command = "python3 -c 'import time\n"
                              "t = time.perf_counter()\n"
                              "s = 0\n"
                              "for i in range(1, " +
                              std::to_string(rounds + 1) +
                              "):\n" + body +
                              "print(time.perf_counter() - t, s)'";
  FILE* p = popen(command.c_str(), "r");
  if (!p) die("python3", std::strerror(errno));
  double seconds = 0;
  long long s = 0;
  const int read = std::fscanf(p, "%lf %lld", &seconds, &s);
  if (pclose(p) != 0 || read != 2) die("python3", "did not run (is python3 installed?)");
  *s_out = s;
  return seconds;
}

// ---- The run ----

bool g_run_ours = true;
bool g_run_lite = true;

// One timed step of an engine, as its process reports it.
struct Step {
  double seconds = 0;
  Sums sums;
};
constexpr int kSteps = 9;
const char* const kStepNames[kSteps] = {"insert", "read",          "price*qty+1",  "name-name",    "qty and like",
                                        "texts",  "dates",         "script loop",  "replace, item"};

template <class Fn>
void timed_step(FILE* report, int index, Fn fn) {
  const auto start = Clock::now();
  Sums s = fn();
  const double seconds = seconds_since(start);
  std::fprintf(report, "%d %.9f %lld %.17g %lld\n", index, seconds, static_cast<long long>(s.records), s.number,
               static_cast<long long>(s.count));
}

// Reads what a child reported into `steps`.
void take_steps(const RunStats& run, Step steps[kSteps]) {
  const char* p = run.out.c_str();
  int index = 0, used = 0;
  double seconds = 0, number = 0;
  long long records = 0, count = 0;
  while (std::sscanf(p, "%d %lf %lld %lf %lld%n", &index, &seconds, &records, &number, &count, &used) == 5) {
    if (index >= 0 && index < kSteps) steps[index] = Step{seconds, Sums{records, number, count}};
    p += used;
  }
}

void report(const char* step, double ours, double peer, const char* note = "") {
  std::printf("%-16s %10.3f s %10.3f s %8.2f%s\n", step, ours, peer, peer > 0 ? ours / peer : 0.0, note);
}

const char* differ(const Sums& ours, const Sums& lite, int64_t expected) {
  if (g_run_ours && ours.records != expected) return "  (records missing)";
  if (g_run_ours && g_run_lite && !(ours == lite)) return "  (results differ)";
  return "";
}

// One step of an engine by its --profile name into *s; false for a name
// the engine has no step of (SQLite has no walk).
template <class Engine>
bool step_named(Engine& engine, const std::string& name, Sums* s) {
  if (name == "read") *s = engine.read_all();
  else if (name == "total") *s = engine.total();
  else if (name == "label") *s = engine.label();
  else if (name == "match") *s = engine.match();
  else if (name == "texts") *s = engine.texts();
  else if (name == "dates") *s = engine.dates();
  else if constexpr (requires { engine.walk_only(); }) {
    // Ours alone: the walk, and the two script loops of 100,000 rounds.
    if (name == "walk") *s = engine.walk_only();
    else if (name == "loop") *s = Sums{0, 0, engine.loop(100000)};
    else if (name == "replace") *s = Sums{0, 0, engine.text_loop(100000)};
    else return false;
  } else {
    return false;
  }
  return true;
}

// --profile: makes the engine's records, then runs the one step fifty
// times; false for a step it does not have.
template <class Engine>
bool profile_steps(Engine& engine, int64_t n, const std::string& profile) {
  const auto start = Clock::now();
  engine.create(n);
  std::printf("insert %.3f s\n", seconds_since(start));
  bool known = true;
  for (int round = 0; round < 50 && profile != "insert" && known; ++round) {
    const auto t0 = Clock::now();
    Sums s;
    known = step_named(engine, profile, &s);
    if (known)
      std::printf("%s %.3f s (%lld records)\n", profile.c_str(), seconds_since(t0), static_cast<long long>(s.records));
  }
  engine.close();
  return known;
}

int usage() {
  std::fprintf(stderr,
               "usage: expr_bench [--records N] [--rounds R] [--keep DIR] [--only quillbase|sqlite] "
               "[--sync fast|safe] [--cache MB] [--profile STEP]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The hooks of the layers above the engine, once, before anything opens.
  storage_install_hooks();
  language_install_services();
  layouts_install_catalogue_hooks();
  install_recording_script_host();  // the loop hands its result to a window's menu
  int64_t n = 1000000, rounds = 10000000;
  std::string keep, only, profile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--records" && i + 1 < argc)
      n = std::strtoll(argv[++i], nullptr, 10);
    else if (a == "--rounds" && i + 1 < argc)
      rounds = std::strtoll(argv[++i], nullptr, 10);
    else if (a == "--keep" && i + 1 < argc)
      keep = argv[++i];
    else if (a == "--only" && i + 1 < argc)
      only = argv[++i];
    else if (a == "--sync" && i + 1 < argc) {
      const std::string v = argv[++i];
      if (v != "fast" && v != "safe") return usage();
      g_safe = v == "safe";
    } else if (a == "--cache" && i + 1 < argc) {
      if (!g_cache.parse(argv[++i])) return usage();
    } else if (a == "--profile" && i + 1 < argc)
      profile = argv[++i];
    else
      return usage();
  }
  if (n < 20 || n > 0x7FFFFFF || rounds < 1 || rounds > 100000000) return usage();
  if (!only.empty()) {
    if (only != "quillbase" && only != "sqlite") return usage();
    g_run_ours = only == "quillbase";
    g_run_lite = only == "sqlite";
  }
  std::string dir = keep;
  if (dir.empty()) {
    char pattern[] = "/tmp/expr_bench.XXXXXX";
    if (!mkdtemp(pattern)) die("mkdtemp", std::strerror(errno));
    dir = pattern;
  } else {
    mkdir(dir.c_str(), 0755);
  }
  const std::string ours_path = dir + "/bench.qb1", lite_path = dir + "/bench.sqlite";
  std::remove(ours_path.c_str());

  if (!profile.empty()) {
    bool known;
    if (only == "sqlite") {
      Lite lite(lite_path);
      known = profile_steps(lite, n, profile);
      std::remove(lite_path.c_str());
    } else {
      blockfile_set_default_sync_setting(g_safe ? SyncSetting::kSafe : SyncSetting::kFast);
      g_cache.apply_ours();
      Ours ours(ours_path);
      known = profile_steps(ours, n, profile);
      std::remove(ours_path.c_str());
    }
    if (keep.empty()) rmdir(dir.c_str());
    return known ? 0 : usage();
  }

  std::printf("records %" PRId64 ", script rounds %" PRId64 "; SQLite %s\n", n, rounds, sqlite3_libversion());
  std::printf("durability: %s\n", g_safe ? "safe (ours' journal and file synced at commit; SQLite synchronous=FULL, "
                                           "journal_mode=DELETE)"
                                         : "fast (ours' journal in memory, no sync until the file closes; SQLite "
                                           "synchronous=OFF, journal_mode=MEMORY)");
  std::printf("cache: %s; each engine a process of its own; records warm\n\n", g_cache.describe().c_str());
  std::printf("%-16s %12s %12s %8s\n", "step", "Quillbase", "peer", "ratio");

  Step ours_steps[kSteps], lite_steps[kSteps];
  RunStats ours_run, lite_run;
  if (g_run_ours) {
    ours_run = run_child([&](FILE* out) {
      blockfile_set_default_sync_setting(g_safe ? SyncSetting::kSafe : SyncSetting::kFast);
      g_cache.apply_ours();
      Ours ours(ours_path);
      timed_step(out, 0, [&] { ours.create(n); return Sums{n, 0, 0}; });
      timed_step(out, 1, [&] { return ours.read_all(); });
      timed_step(out, 2, [&] { return ours.total(); });
      timed_step(out, 3, [&] { return ours.label(); });
      timed_step(out, 4, [&] { return ours.match(); });
      timed_step(out, 5, [&] { return ours.texts(); });
      timed_step(out, 6, [&] { return ours.dates(); });
      timed_step(out, 7, [&] { return Sums{0, 0, ours.loop(rounds)}; });
      timed_step(out, 8, [&] { return Sums{0, 0, ours.text_loop(rounds < 1000000 ? rounds : 1000000)}; });
      ours.close();
      return 0;
    });
    take_steps(ours_run, ours_steps);
  }
  if (g_run_lite) {
    lite_run = run_child([&](FILE* out) {
      Lite lite(lite_path);
      timed_step(out, 0, [&] { lite.create(n); return Sums{n, 0, 0}; });
      timed_step(out, 1, [&] { return lite.read_all(); });
      timed_step(out, 2, [&] { return lite.total(); });
      timed_step(out, 3, [&] { return lite.label(); });
      timed_step(out, 4, [&] { return lite.match(); });
      timed_step(out, 5, [&] { return lite.texts(); });
      timed_step(out, 6, [&] { return lite.dates(); });
      lite.close();
      return 0;
    });
    take_steps(lite_run, lite_steps);
  }
  for (int i = 0; i < 7; ++i)
    report(kStepNames[i], ours_steps[i].seconds, lite_steps[i].seconds,
           i == 0 ? "" : differ(ours_steps[i].sums, lite_steps[i].sums, n));

  int64_t python_s = 0;
  double tb = g_run_lite ? python_loop(rounds, &python_s) : 0;
  report(kStepNames[7], ours_steps[7].seconds, tb,
         g_run_ours && g_run_lite && ours_steps[7].sums.count != python_s ? "  (results differ)" : "  (Python 3)");
  const int64_t text_rounds = rounds < 1000000 ? rounds : 1000000;
  tb = g_run_lite ? python_loop(text_rounds, &python_s,
                                "    u = \"alpha,beta,gamma\".replace(\"beta\", \"delta\")\n"
                                "    s = s + len(u.split(\",\")[1])\n")
                  : 0;
  report(kStepNames[8], ours_steps[8].seconds, tb,
         g_run_ours && g_run_lite && ours_steps[8].sums.count != python_s ? "  (results differ)" : "  (Python 3)");
  std::printf("\npeak memory: Quillbase %.1f MB, SQLite %.1f MB, ratio %.2f%s\n", ours_run.peak_kb / 1024.0,
              lite_run.peak_kb / 1024.0,
              lite_run.peak_kb > 0 ? static_cast<double>(ours_run.peak_kb) / static_cast<double>(lite_run.peak_kb)
                                   : 0.0,
              (g_run_ours && !ours_run.ok) || (g_run_lite && !lite_run.ok) ? "  (an engine failed)" : "");

  if (keep.empty()) {
    std::remove(ours_path.c_str());
    std::remove(lite_path.c_str());
    rmdir(dir.c_str());
  }
  return 0;
}
