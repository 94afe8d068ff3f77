// records_bench: the comparison a user would make between a Quillbase
// database and SQLite, end to end through record cursors.
//
//   records_bench [--records N] [--keep DIR] [--only quillbase|sqlite]
//                 [--block fast|safe] [--cache MB]
//
// One table of an Integer key, a 20-character Text, a Real and a Date.
// Each engine runs a block's steps in a process of its own (run_stats.h),
// so that the peak resident memory printed for it is its own; both caches
// get --cache MB (default 64, ours' default budget; SQLite's cache_size is
// set to it).  The same transaction shape on both sides: SQLite's look-ups
// run in one read transaction, as ours run under the file's one open.
// The steps:
// insert N records in one update bracket (one transaction), close and
// reopen, read every field of every record in key order, 100,000 random
// look-ups by key, change 10% of the records, delete 10%, store 1,000
// records in an update bracket (a transaction) each, close, open again
// and read the first record (ours loads the catalogue, SQLite its schema;
// the mean of 20), and the size of the file.
//
// Two blocks of steps, each on new files:
//   fast  ours in the fast sync setting (journal in memory, no sync until
//         the file closes) against SQLite with synchronous=OFF and
//         journal_mode=MEMORY; both files are synced once when they close
//         (our flush does, and the benchmark syncs SQLite's file after
//         closing it);
//   safe  ours in the safe setting (a journal file, synced, and the file
//         synced at every commit) against SQLite with journal_mode=DELETE
//         and synchronous=FULL.
// --keep leaves the files in DIR; otherwise they are made in a temporary
// folder and removed.  --only runs one engine (for profiling); its
// partner's times then read 0.  --block runs one block.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_cache.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "storage/cursors/cursor_states.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/files/update_bracket.h"
#include "storage/files/block_cache.h"
#include "run_stats.h"
#include "layouts/model/catalogue_hooks.h"
#include "storage/handles/storage_start.h"

using namespace qb::layouts;

namespace {

constexpr int kLookups = 100000;
constexpr int kTextLength = 20;

// ---- The data, the same for both engines ----

void text_of(int64_t k, char out[kTextLength + 1]) {
  // Unsigned, the number has at most 15 digits: the text fills the buffer exactly.
  std::snprintf(out, kTextLength + 1, "Name %015" PRIu64, static_cast<uint64_t>(k * 7919) % uint64_t{1000000000000000});
}
double real_of(int64_t k) { return static_cast<double>(k) * 1.25 + 0.5; }
int year_of(int64_t k) { return 1950 + static_cast<int>(k % 70); }
int month_of(int64_t k) { return 1 + static_cast<int>(k % 12); }
int day_of(int64_t k) { return 1 + static_cast<int>(k % 28); }
int64_t changed_key(int64_t i) { return i * 10; }      // 10%: keys 0, 10, 20 ...
int64_t deleted_key(int64_t i) { return i * 10 + 5; }  // another 10%: keys 5, 15, 25 ...

// What a reader saw, compared between the engines.
BenchCache g_cache;

struct Tally {
  int64_t records = 0;
  int64_t key_sum = 0;
  int64_t text_bytes = 0;
  double real_sum = 0;
  int64_t date_sum = 0;
  bool operator==(const Tally& o) const {
    return records == o.records && key_sum == o.key_sum && text_bytes == o.text_bytes &&
           std::fabs(real_sum - o.real_sum) <= 1e-6 * std::fabs(real_sum) && date_sum == o.date_sum;
  }
};

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void die(const char* what, const char* text) {
  std::fprintf(stderr, "records_bench: %s: %s\n", what, text);
  std::exit(1);
}

void check(const Err& e, const char* what) {
  if (e) die(what, e.is_error() ? e.text() : "declined");
}

uint64_t file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// ---- Our engine ----

class Ours {
 public:
  Ours(std::string path, SyncSetting setting) : path_(std::move(path)), setting_(setting) {}

  void create() {
    blockfile_set_default_sync_setting(setting_);
    check(dbfile_open_ex(&h_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true), "create");
    // The table is made in one bracket (one transaction).
    blockfile_begin_update();
    Err e = cat_new_table(h_->catalogue, "Bench", &number_);
    if (!e) {
      table_ = cat_find_table(h_->catalogue, number_);
      // The key is unique: no surrogate "ID" field.
      table_set_unique_key(table_, true);
      describe(table_);
      e = table_reorder_fields(table_);
    }
    if (!e) e = catalogue_write_fields(h_->catalogue, table_, true, true);
    if (!e) e = catalogue_write_query_row(h_->catalogue, 0);
    check(blockfile_end_update(e), "new table");
    open_cursor();
  }

  void close() {
    Err e = cursor_close(c_, Err());
    c_ = nullptr;
    e = flex_free_pass(&text_block_, e);
    e = recbuf_free(&keys_, e);
    e = dbfile_close(h_, dbfile_flush(h_, e));
    h_ = nullptr;
    check(e, "close");
  }

  void reopen() {
    blockfile_set_default_sync_setting(setting_);
    check(dbfile_open_ex(&h_, path_.c_str(), kKindAny, kTypeUnknown, false, true), "reopen");
    table_ = cat_find_table(h_->catalogue, number_);
    if (!table_) die("reopen", "the table is not in the catalogue");
    key_ = field_named("Key");
    text_ = field_named("Text");
    real_ = field_named("Real");
    date_ = field_named("Date");
    open_cursor();
  }

  // A bulk load: the records are stored through the bulk path.
  void insert(int64_t n) {
    blockfile_begin_update();
    Err e = cursor_change_state(c_, kStateNewBlank);
    for (int64_t k = 0; k < n && !e; ++k) e = fill(k);
    if (!e) e = cursor_change_state(c_, kStateReading);
    check(blockfile_end_update(e), "insert");
  }

  // Each record in an update bracket of its own.
  void insert_each(const std::vector<int64_t>& keys) {
    for (int64_t k : keys) {
      blockfile_begin_update();
      check(blockfile_end_update(store(k, 0)), "insert one");
    }
  }

  Tally read_all() {
    Tally t;
    int32_t position = kMoveFirst, count = 0;
    for (;;) {
      check(cursor_locate(c_, &position, &count, nullptr), "read");
      if (position == kPositionNone) break;
      tally(&t);
      position = kMoveNext;
    }
    return t;
  }

  Tally first() {
    Tally t;
    int32_t position = kMoveFirst, count = 0;
    check(cursor_locate(c_, &position, &count, nullptr), "first");
    if (position != kPositionNone) tally(&t);
    return t;
  }

  Tally look_up(const std::vector<int64_t>& keys) {
    Tally t;
    for (int64_t k : keys) {
      if (seek(k)) tally(&t);
    }
    return t;
  }

  // Its records go through the trees only, as an update query's do: the
  // bracket may spill as the program's own statements let it.
  void change(int64_t n) {
    blockfile_begin_update();
    blockfile_update_may_spill();
    Err e;
    for (int64_t i = 0; i * 10 < n && !e; ++i) {
      if (!seek(changed_key(i))) die("change", "key not found");
      e = cursor_set_mode(c_, real_, kStateEditing);
      if (!e) e = put_real(real_, -real_of(changed_key(i)));
      if (!e) e = cursor_store_changed(c_, 0);
    }
    check(blockfile_end_update(e), "change");
  }

  void remove(int64_t n) {
    blockfile_begin_update();
    blockfile_update_may_spill();
    Err e;
    for (int64_t i = 0; deleted_key(i) < n && !e; ++i) {
      if (!seek(deleted_key(i))) die("delete", "key not found");
      e = cursor_delete(c_, 0);
    }
    check(blockfile_end_update(e), "delete");
  }

 private:
  FieldDesc* field_named(const char* name) {
    for (FieldDesc* f = table_->fields; f; f = f->next)
      if (field_name(f) && std::strcmp(field_name(f), name) == 0) return f;
    die("reopen", name);
  }
  void describe(TableDesc* t) {
    key_ = add(t, kTypeInteger, "Key", kFieldKey);
    text_ = add(t, kTypeText, "Text", 0);
    real_ = add(t, kTypeReal, "Real", 0);
    date_ = add(t, kTypeDate, "Date", 0);
  }
  static FieldDesc* add(TableDesc* t, FieldType type, const char* name, uint32_t flags) {
    FieldDesc* f = nullptr;
    check(fieldlist_append_new(t, &f), "field");
    f->type = f->result_type = type;
    f->flags = flags | kFieldStored | kFieldEditable | (1u << kFieldTerritoryShift);
    check(field_set_name(f, name), "field name");
    return f;
  }
  void open_cursor() {
    check(cursor_open_on_table(table_, nullptr, kLockNone, kCursorKindTable, &c_), "cursor");
    check(recbuf_create(table_, &keys_), "key buffer");
  }

  Err put_others(int64_t k) {
    QB_TRY(put_word(key_, static_cast<int32_t>(k)));
    QB_TRY(put_real(real_, real_of(k)));
    return put_date(date_, year_of(k), month_of(k), day_of(k));
  }
  // A loader's record: the text is lent from the loader's own block for as
  // long as the store takes, as SQLite binds it.
  Err fill(int64_t k) {
    if (!text_block_.bytes()) QB_TRY(flex_alloc(kTextLength + 1, &text_block_));
    text_of(k, text_block_.bytes());
    TypedValue v;
    value_borrow_bytes(&v, &text_block_, 0, kTextLength, kContentText);
    QB_TRY(recbuf_store_value(text_, cursor_record_buffer(c_), &v));
    QB_TRY(put_others(k));
    return cursor_store_bulk(c_, kCursorSequential);
  }
  // One record as an editor stores it.
  Err store(int64_t k, uint32_t flags) {
    QB_TRY(cursor_change_state(c_, kStateNewBlank));
    QB_TRY(cursor_set_mode(c_, key_, kStateEditing));
    char text[kTextLength + 1];
    text_of(k, text);
    QB_TRY(put_text(text_, text));
    QB_TRY(put_others(k));
    return cursor_store_new(c_, flags);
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
  Err put_date(FieldDesc* f, int year, int month, int day) {
    TypedValue v;
    v.date = DateValue{year, date_pack(month, day, kNoHour, kNoMinute, kNoSecond)};
    return recbuf_store_value(f, cursor_record_buffer(c_), &v);
  }
  Err put_text(FieldDesc* f, const char* text) {
    TypedValue v;
    value_init_text(&v);
    QB_TRY(value_set_text(&v, text));
    return recbuf_store_value(f, cursor_record_buffer(c_), &v);
  }

  // Positions on the record with key k and reads it; false when missing.
  bool seek(int64_t k) {
    TypedValue v;
    v.word = static_cast<int32_t>(k);
    recbuf_mark_all_unread(keys_);
    check(recbuf_put(key_, keys_, &v, false, true), "key");
    bool found = false;
    check(cursor_seek_record(c_, keys_, 1, &found), "seek");
    if (!found) return false;
    int32_t position = kMoveCurrent, count = 0;
    check(cursor_locate(c_, &position, &count, nullptr), "look-up");
    return position != kPositionNone;
  }

  void tally(Tally* t) {
    RecordBuffer* b = cursor_record_buffer(c_);
    t->records += 1;
    t->key_sum += recbuf_current_value(key_, b)->word;
    t->text_bytes += recbuf_current_value(text_, b)->text.length;
    t->real_sum += recbuf_current_value(real_, b)->real;
    const DateValue& d = recbuf_current_value(date_, b)->date;
    t->date_sum += d.year * 10000 + date_month(d.packed) * 100 + date_day(d.packed);
  }

  std::string path_;
  SyncSetting setting_;
  FlexAnchor text_block_;
  DatabaseHandle* h_ = nullptr;
  int32_t number_ = -1;
  TableDesc* table_ = nullptr;
  RecordCursor* c_ = nullptr;
  RecordBuffer* keys_ = nullptr;
  FieldDesc* key_ = nullptr;
  FieldDesc* text_ = nullptr;
  FieldDesc* real_ = nullptr;
  FieldDesc* date_ = nullptr;
};

// ---- SQLite ----

class Lite {
 public:
  Lite(std::string path, bool safe) : path_(std::move(path)), safe_(safe) {}

  void create() {
    std::remove(path_.c_str());
    std::remove((path_ + "-journal").c_str());
    open();
    exec("CREATE TABLE bench (key INTEGER PRIMARY KEY, text TEXT, real REAL, date INTEGER)");
  }
  void reopen() { open(); }
  void open() {
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) die("sqlite open", sqlite3_errmsg(db_));
    if (safe_) {
      exec("PRAGMA synchronous=FULL");
      exec("PRAGMA journal_mode=DELETE");
    } else {
      exec("PRAGMA synchronous=OFF");
      exec("PRAGMA journal_mode=MEMORY");
    }
    if (!g_cache.shipped()) exec(g_cache.sqlite_pragma().c_str());
  }
  // Our engine makes its file durable when it closes (its flush syncs), so
  // without syncs of its own SQLite's file is synced after it closes.
  void close() {
    if (sqlite3_close(db_) != SQLITE_OK) die("sqlite close", sqlite3_errmsg(db_));
    db_ = nullptr;
    if (safe_) return;
    const int fd = ::open(path_.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) die("sqlite sync", std::strerror(errno));
    ::close(fd);
  }

  void insert(int64_t n) {
    exec("BEGIN");
    sqlite3_stmt* s = prepare("INSERT INTO bench VALUES (?, ?, ?, ?)");
    for (int64_t k = 0; k < n; ++k) insert_one(s, k);
    sqlite3_finalize(s);
    exec("COMMIT");
  }

  // Each record in a transaction of its own.
  void insert_each(const std::vector<int64_t>& keys) {
    sqlite3_stmt* s = prepare("INSERT INTO bench VALUES (?, ?, ?, ?)");
    for (int64_t k : keys) {
      exec("BEGIN");
      insert_one(s, k);
      exec("COMMIT");
    }
    sqlite3_finalize(s);
  }

  Tally read_all() {
    Tally t;
    sqlite3_stmt* s = prepare("SELECT key, text, real, date FROM bench ORDER BY key");
    while (sqlite3_step(s) == SQLITE_ROW) tally(s, &t);
    sqlite3_finalize(s);
    return t;
  }

  Tally first() {
    Tally t;
    sqlite3_stmt* s = prepare("SELECT key, text, real, date FROM bench ORDER BY key LIMIT 1");
    if (sqlite3_step(s) == SQLITE_ROW) tally(s, &t);
    sqlite3_finalize(s);
    return t;
  }

  Tally look_up(const std::vector<int64_t>& keys) {
    Tally t;
    // One read transaction for all of them, not a lock of the file per
    // statement.
    exec("BEGIN");
    sqlite3_stmt* s = prepare("SELECT key, text, real, date FROM bench WHERE key = ?");
    for (int64_t k : keys) {
      sqlite3_bind_int64(s, 1, k);
      if (sqlite3_step(s) == SQLITE_ROW) tally(s, &t);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    exec("COMMIT");
    return t;
  }

  void change(int64_t n) {
    exec("BEGIN");
    sqlite3_stmt* s = prepare("UPDATE bench SET real = ? WHERE key = ?");
    for (int64_t i = 0; i * 10 < n; ++i) {
      sqlite3_bind_double(s, 1, -real_of(changed_key(i)));
      sqlite3_bind_int64(s, 2, changed_key(i));
      step_done(s);
    }
    sqlite3_finalize(s);
    exec("COMMIT");
  }

  void remove(int64_t n) {
    exec("BEGIN");
    sqlite3_stmt* s = prepare("DELETE FROM bench WHERE key = ?");
    for (int64_t i = 0; deleted_key(i) < n; ++i) {
      sqlite3_bind_int64(s, 1, deleted_key(i));
      step_done(s);
    }
    sqlite3_finalize(s);
    exec("COMMIT");
  }

 private:
  void exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) die(sql, message ? message : "?");
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) die(sql, sqlite3_errmsg(db_));
    return s;
  }
  void insert_one(sqlite3_stmt* s, int64_t k) {
    char text[kTextLength + 1];
    text_of(k, text);
    sqlite3_bind_int64(s, 1, k);
    sqlite3_bind_text(s, 2, text, kTextLength, SQLITE_STATIC);
    sqlite3_bind_double(s, 3, real_of(k));
    sqlite3_bind_int(s, 4, year_of(k) * 10000 + month_of(k) * 100 + day_of(k));
    step_done(s);
  }
  void step_done(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) die("sqlite step", sqlite3_errmsg(db_));
    sqlite3_reset(s);
  }
  static void tally(sqlite3_stmt* s, Tally* t) {
    t->records += 1;
    t->key_sum += sqlite3_column_int64(s, 0);
    sqlite3_column_text(s, 1);
    t->text_bytes += sqlite3_column_bytes(s, 1);
    t->real_sum += sqlite3_column_double(s, 2);
    t->date_sum += sqlite3_column_int(s, 3);
  }

  std::string path_;
  bool safe_;
  sqlite3* db_ = nullptr;
};

// ---- The run ----

void report(const char* step, double ours, double lite, const char* note = "") {
  std::printf("%-28s %10.4f s %10.4f s %8.2f%s\n", step, ours, lite, lite > 0 ? ours / lite : 0.0, note);
}

bool g_run_ours = true;
bool g_run_lite = true;

// A note for a step whose readers did not see the same records.
const char* differ(const Tally& ours, const Tally& lite, int64_t expected) {
  if (g_run_ours && ours.records != expected) return "  (records missing)";
  if (g_run_ours && g_run_lite && !(ours == lite)) return "  (results differ)";
  return "";
}

int usage() {
  std::fprintf(stderr, "usage: records_bench [--records N] [--keep DIR] [--only quillbase|sqlite] [--block fast|safe] "
               "[--cache MB]\n");
  return 2;
}

constexpr int kEachBrackets = 1000;

constexpr int kBlockSteps = 9;
constexpr int kOpens = 20;
const char* const kBlockStepNames[kBlockSteps] = {"insert",     "close and reopen", "read all in key order",
                                                  "random look-ups by key", "change 10%", "delete 10%",
                                                  "1,000 records, one each", "close", "open"};

// What one engine's process reports of a block.
struct EngineBlock {
  double seconds[kBlockSteps] = {};
  Tally read, looked_up, final_read;
  RunStats run;
};

void write_tally(FILE* out, const Tally& t) {
  std::fprintf(out, " %lld %lld %lld %.17g %lld", static_cast<long long>(t.records), static_cast<long long>(t.key_sum),
               static_cast<long long>(t.text_bytes), t.real_sum, static_cast<long long>(t.date_sum));
}

const char* read_tally(const char* p, Tally* t) {
  long long records = 0, keys = 0, bytes = 0, dates = 0;
  double reals = 0;
  int used = 0;
  if (std::sscanf(p, "%lld %lld %lld %lf %lld%n", &records, &keys, &bytes, &reals, &dates, &used) != 5) return p;
  *t = Tally{records, keys, bytes, reals, dates};
  return p + used;
}

// Runs a block's steps on one engine (E is Ours or Lite) in a child
// process; the times and tallies come back through its report pipe.
template <class E, class Make>
EngineBlock run_engine(Make make, int64_t n, const std::vector<int64_t>& keys, const std::vector<int64_t>& each) {
  EngineBlock b;
  b.run = run_child([&](FILE* out) {
    g_cache.apply_ours();
    E engine = make();
    double t[kBlockSteps];
    Tally read, looked_up, final_read;
    auto time = [](auto fn) {
      const auto start = Clock::now();
      fn();
      return seconds_since(start);
    };
    t[0] = time([&] {
      engine.create();
      engine.insert(n);
    });
    t[1] = time([&] {
      engine.close();
      engine.reopen();
    });
    t[2] = time([&] { read = engine.read_all(); });
    t[3] = time([&] { looked_up = engine.look_up(keys); });
    t[4] = time([&] { engine.change(n); });
    t[5] = time([&] { engine.remove(n); });
    t[6] = time([&] { engine.insert_each(each); });
    t[7] = time([&] { engine.close(); });
    // The mean of kOpens: an open takes well under a millisecond.
    t[8] = 0;
    for (int i = 0; i < kOpens; ++i) {
      Tally first;
      t[8] += time([&] {
        engine.reopen();
        first = engine.first();
      }) / kOpens;
      if (first.records != 1) die("open", "no first record");
      if (i + 1 < kOpens) engine.close();
    }
    final_read = engine.read_all();
    engine.close();
    for (double seconds : t) std::fprintf(out, "%.9f ", seconds);
    write_tally(out, read);
    write_tally(out, looked_up);
    write_tally(out, final_read);
    std::fprintf(out, "\n");
    return 0;
  });
  const char* p = b.run.out.c_str();
  for (double& seconds : b.seconds) {
    int used = 0;
    if (std::sscanf(p, "%lf %n", &seconds, &used) < 1) break;
    p += used;
  }
  p = read_tally(p, &b.read);
  p = read_tally(p, &b.looked_up);
  read_tally(p, &b.final_read);
  return b;
}

// One block of steps on new files in `dir`.
void run_block(bool safe, int64_t n, const std::string& dir, const std::vector<int64_t>& keys) {
  const std::string tag = safe ? "safe" : "fast";
  const std::string ours_path = dir + "/bench_" + tag + ".qb1";
  const std::string lite_path = dir + "/bench_" + tag + ".sqlite";
  std::remove(ours_path.c_str());
  std::remove(journal_path(ours_path).c_str());
  if (safe) {
    std::printf("\nsafe: Quillbase in the safe setting (journal file synced, file synced at every commit);\n");
    std::printf("  SQLite with PRAGMA journal_mode=DELETE, PRAGMA synchronous=FULL\n");
  } else {
    std::printf("\nfast: Quillbase in the fast setting (journal in memory, no sync until the file closes);\n");
    std::printf("  SQLite with PRAGMA synchronous=OFF, PRAGMA journal_mode=MEMORY; each file synced when it closes\n");
  }
  std::printf("%-28s %12s %12s %8s\n", "step", "Quillbase", "SQLite", "ratio");

  // The records stored a bracket each: deleted ones, spread over the table.
  std::vector<int64_t> each;
  const int64_t stride = std::max<int64_t>(1, n / 10 / kEachBrackets);
  for (int64_t i = 0; static_cast<int>(each.size()) < kEachBrackets && deleted_key(i) < n; i += stride)
    each.push_back(deleted_key(i));

  EngineBlock ours, lite;
  if (g_run_ours)
    ours = run_engine<Ours>([&] { return Ours(ours_path, safe ? SyncSetting::kSafe : SyncSetting::kFast); }, n, keys,
                            each);
  if (g_run_lite) lite = run_engine<Lite>([&] { return Lite(lite_path, safe); }, n, keys, each);
  for (int i = 0; i < kBlockSteps; ++i) {
    const char* note = i == 2 ? differ(ours.read, lite.read, n) : i == 3 ? differ(ours.looked_up, lite.looked_up, kLookups)
                                                                         : "";
    report(kBlockStepNames[i], ours.seconds[i], lite.seconds[i], note);
  }
  // The two files must now hold the same records.
  if (g_run_ours && g_run_lite && !(ours.final_read == lite.final_read)) std::printf("the final records differ!\n");
  if ((g_run_ours && !ours.run.ok) || (g_run_lite && !lite.run.ok)) std::printf("an engine failed!\n");

  const uint64_t os = file_size(ours_path), ls = file_size(lite_path);
  std::printf("%-28s %10" PRIu64 " B %10" PRIu64 " B %8.2f\n", "file size", os, ls,
              ls ? static_cast<double>(os) / static_cast<double>(ls) : 0.0);
  std::printf("%-28s %9.1f MB %9.1f MB %8.2f\n", "peak memory", ours.run.peak_kb / 1024.0, lite.run.peak_kb / 1024.0,
              lite.run.peak_kb ? static_cast<double>(ours.run.peak_kb) / static_cast<double>(lite.run.peak_kb) : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  // The hooks of the layers above the engine, once, before anything opens.
  storage_install_hooks();
  layouts_install_catalogue_hooks();
  int64_t n = 1000000;
  std::string keep, only, block;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--records" && i + 1 < argc)
      n = std::strtoll(argv[++i], nullptr, 10);
    else if (a == "--keep" && i + 1 < argc)
      keep = argv[++i];
    else if (a == "--only" && i + 1 < argc)
      only = argv[++i];
    else if (a == "--block" && i + 1 < argc)
      block = argv[++i];
    else if (a == "--cache" && i + 1 < argc) {
      if (!g_cache.parse(argv[++i])) return usage();
    } else
      return usage();
  }
  if (n < 20 || n > 0x7FFFFFFF) return usage();
  if (!only.empty()) {
    if (only != "quillbase" && only != "sqlite") return usage();
    g_run_ours = only == "quillbase";
    g_run_lite = only == "sqlite";
  }
  if (!block.empty() && block != "fast" && block != "safe") return usage();

  std::string dir = keep;
  if (dir.empty()) {
    char pattern[] = "/tmp/records_bench.XXXXXX";
    if (!mkdtemp(pattern)) die("mkdtemp", std::strerror(errno));
    dir = pattern;
  } else {
    mkdir(dir.c_str(), 0755);
  }

  std::printf("records %" PRId64 ", look-ups %d; SQLite %s, page size default;\n", n, kLookups,
              sqlite3_libversion());
  std::printf("  table bench (key INTEGER PRIMARY KEY, text TEXT, real REAL, date INTEGER as yyyymmdd)\n");
  std::printf("Quillbase: one update bracket per step; ratios are Quillbase / SQLite\n");
  std::printf("cache: %s; each engine a process of its own, memory its peak resident set\n",
              g_cache.describe().c_str());

  std::mt19937_64 random(12345);
  std::vector<int64_t> keys(kLookups);
  for (int64_t& k : keys) k = static_cast<int64_t>(random() % static_cast<uint64_t>(n));
  for (bool safe : {false, true})
    if (block.empty() || block == (safe ? "safe" : "fast")) run_block(safe, n, dir, keys);

  if (keep.empty()) {
    for (const char* tag : {"fast", "safe"}) {
      std::remove((dir + "/bench_" + tag + ".qb1").c_str());
      std::remove((dir + "/bench_" + tag + ".sqlite").c_str());
    }
    std::remove((dir + "/RISCOS.EA").c_str());  // the file types of the folder's files
    rmdir(dir.c_str());
  }
  return 0;
}
