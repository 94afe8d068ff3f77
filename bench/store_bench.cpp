// The record store against SQLite, on the same work in one process.
//
//   store_bench [--records N] [--keep DIR] [--only ours|sqlite] [--block fast|safe] [--cache MB|shipped]
//
// --cache: the same cache on both sides (MB; ours' block cache budget, SQLite
// cache_size), or "shipped", each side as it ships (the default).
//
// For 100,000 and 1,000,000 entries (or N only) with a 4-byte integer key
// and a 40-byte record part, each of: sequential insert, random insert,
// random look-up by key, look-up by record number, full scan in key order,
// delete of every other entry, 1,000 entries stored a transaction each, and
// the file sizes.  SQLite keeps the same entries in a WITHOUT ROWID table
// keyed the same way; each step is one transaction on both sides (our
// update bracket).  Our tables are made as the system makes them: records
// stored compressed when that is shorter.
//
// Two blocks of steps, each on new files:
//   fast  ours in the fast sync setting (journal in memory, no sync) against
//         SQLite with synchronous=OFF and journal_mode=MEMORY;
//   safe  ours in the safe setting (journal file, synced, and the file synced
//         at every commit) against SQLite with journal_mode=DELETE and
//         synchronous=FULL.
//
// Two more rows read outside a transaction, as the system reads (a store
// cursor needs no update bracket; SQLite then runs each statement on its
// own).
//
// SQLite has no record numbers (its nearest, "LIMIT 1 OFFSET n", walks n
// entries and is no comparison): the look-up by record number is ours
// alone.
//
// With --keep DIR the database files are left in DIR for inspection;
// otherwise they are made in a temporary folder and removed.  --only runs
// one side (for profiling); its ratios are then meaningless.  --block runs
// one block.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_cache.h"
#include "platform/fs.h"
#include "storage/trees/db_tree_file.h"
#include "storage/files/open_files.h"
#include "storage/cursors/store_cursor.h"
#include "storage/trees/tree.h"
#include "storage/files/update_bracket.h"
#include "layouts/model/catalogue_hooks.h"
#include "storage/handles/storage_start.h"

using namespace qb::layouts;

namespace {

constexpr uint32_t kTable = 3;
constexpr uint32_t kPart = 40;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

[[noreturn]] void die(const char* what, const char* detail) {
  std::fprintf(stderr, "store_bench: %s: %s\n", what, detail);
  std::exit(1);
}

void check(const Err& e, const char* what) {
  if (e) die(what, e.text());
}

void check_sql(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) die(what, sqlite3_errmsg(db));
}

// The record part of key k: 40 bytes of text-like data, as names and
// addresses are.
void make_part(uint32_t k, uint8_t* out) {
  static const char* const words[] = {"North", "Mill", "Lane", "Oak", "Rose", "Hill", "Farm", "Road",
                                      "West",  "Park", "Ash",  "Bay", "Dale", "Ford", "Glen", "Moor"};
  std::snprintf(reinterpret_cast<char*>(out), kPart + 1, "%-6s%-6s%08u%-6s%-6s%-8u", words[k % 16],
                words[(k / 16) % 16], (k * 7919u) % 100000000u, words[(k / 256) % 16], words[(k / 4096) % 16],
                k % 100000000u);
}

// The parts, made before any timing starts.
std::vector<uint8_t> g_parts;

void make_parts(uint32_t n) {
  g_parts.assign(static_cast<size_t>(n) * kPart + 1, 0);
  for (uint32_t k = 0; k < n; ++k) make_part(k, g_parts.data() + static_cast<size_t>(k) * kPart);
}

void part_of(uint32_t k, uint8_t* out) { std::memcpy(out, g_parts.data() + static_cast<size_t>(k) * kPart, kPart); }

// Keys are 4-byte big-endian words, so that byte order is numeric order.
void key_of(uint32_t k, uint8_t* out) {
  out[0] = static_cast<uint8_t>(k >> 24);
  out[1] = static_cast<uint8_t>(k >> 16);
  out[2] = static_cast<uint8_t>(k >> 8);
  out[3] = static_cast<uint8_t>(k);
}

int key_compare(const uint8_t* a, uint32_t al, const uint8_t* b, uint32_t bl, const void*) {
  const uint32_t n = std::min(al, bl);
  const int c = n ? std::memcmp(a, b, n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  return al < bl ? -1 : (al > bl ? 1 : 0);
}

const char* key_describe(const uint8_t*, uint32_t, const void*) { return "key"; }

uint64_t file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// ---- Our store ----

class Store {
 public:
  Store(const std::string& path, bool safe) : path_(path) {
    std::remove(path.c_str());
    std::remove(journal_path(path).c_str());
    blockfile_set_default_sync_setting(safe ? SyncSetting::kSafe : SyncSetting::kFast);
    check(blockfile_open(&file_, path.c_str(), kKindDatabase, kKindDatabase, false, true), "create");
    check(tree_file_of(file_, &tree_), "tree");
    check(buffer_create(64, &image_), "buffer");
  }
  ~Store() {
    check(store_cursor_free(&cursor_, Err()), "cursor");
    buffer_free(&image_, Err()).ignore();
    check(blockfile_release(file_, blockfile_flush(file_, Err())), "close");
  }

  // One transaction: durable when it ends in the safe setting.
  void transaction(const std::function<void()>& work) {
    blockfile_begin_update();
    work();
    check(blockfile_end_update(Err()), "commit");
  }

  KeyRef load(uint32_t k, bool with_part) {
    check(buffer_ensure(image_, with_part ? 4 + kPart : 4), "buffer");
    image_->offset = 0;
    image_->key_length = 4;
    key_of(k, buffer_bytes(image_));
    if (with_part) part_of(k, buffer_bytes(image_) + 4);
    return KeyRef{&image_->data, 0, 4, key_compare, key_describe, nullptr};
  }

  void insert(uint32_t k, bool sequential) {
    KeyRef key = load(k, true);
    uint32_t flags = sequential ? kStoreSequential : 0;
    check(index_store_record(tree_, kTable, nullptr, &key, image_, nullptr, &flags), "insert");
  }

  StoreCursor* cursor() {
    if (!cursor_) check(store_cursor_open(tree_, kTable, &cursor_), "cursor");
    return cursor_;
  }

  // The record part of key k, read through a cursor.
  void find(uint32_t k) {
    KeyRef key = load(k, false);
    bool found = false;
    check(store_cursor_seek_key(cursor(), key, 1, &found), "seek");
    int32_t request = kMoveCurrent;
    check(store_cursor_read(cursor(), &request, nullptr, nullptr, nullptr, image_), "read");
    if (!found || image_->length != 4 + kPart) die("find", "record missing");
  }

  void at(uint32_t record) {
    int32_t request = static_cast<int32_t>(record);
    check(store_cursor_read(cursor(), &request, nullptr, nullptr, nullptr, image_), "read");
    if (!buffer_has_record(image_)) die("at", "record missing");
  }

  uint64_t scan() {
    uint64_t n = 0, sum = 0;
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      check(store_cursor_read(cursor(), &request, nullptr, nullptr, nullptr, image_), "read");
      if (!buffer_has_record(image_)) break;
      sum += buffer_bytes(image_)[4 + kPart - 1];
      ++n;
    }
    return n + (sum & 0);
  }

  void remove(uint32_t k) {
    KeyRef key = load(k, false);
    check(index_delete(tree_, kTable, key, nullptr, 0), "delete");
  }

  uint64_t size() const { return file_size(path_); }

 private:
  std::string path_;
  DatabaseFile* file_ = nullptr;
  TreeFile* tree_ = nullptr;
  ByteBuffer* image_ = nullptr;
  StoreCursor* cursor_ = nullptr;
};

BenchCache g_cache;  // --cache: both sides the same, or as shipped

// ---- SQLite ----

class Lite {
 public:
  Lite(const std::string& path, bool safe) : path_(path) {
    std::remove(path.c_str());
    std::remove((path + "-journal").c_str());
    check_sql(sqlite3_open(path.c_str(), &db_), db_, "open");
    exec(safe ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    exec(safe ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=MEMORY");
    if (!g_cache.shipped()) exec(g_cache.sqlite_pragma().c_str());
    exec("CREATE TABLE t (k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID");
    insert_ = prepare("INSERT INTO t VALUES (?1, ?2)");
    find_ = prepare("SELECT v FROM t WHERE k = ?1");
    scan_ = prepare("SELECT k, v FROM t ORDER BY k");
    delete_ = prepare("DELETE FROM t WHERE k = ?1");
  }
  ~Lite() {
    for (sqlite3_stmt* s : {insert_, find_, scan_, delete_}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  void exec(const char* sql) { check_sql(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), db_, sql); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    check_sql(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr), db_, sql);
    return s;
  }
  void transaction(const std::function<void()>& work) {
    exec("BEGIN");
    work();
    exec("COMMIT");
  }
  void bind_key(sqlite3_stmt* s, uint32_t k) {
    key_of(k, key_);
    sqlite3_bind_blob(s, 1, key_, 4, SQLITE_STATIC);
  }
  void insert(uint32_t k) {
    bind_key(insert_, k);
    part_of(k, part_);
    sqlite3_bind_blob(insert_, 2, part_, kPart, SQLITE_STATIC);
    check_sql(sqlite3_step(insert_), db_, "insert");
    sqlite3_reset(insert_);
  }
  void find(uint32_t k) {
    bind_key(find_, k);
    if (sqlite3_step(find_) != SQLITE_ROW || sqlite3_column_bytes(find_, 0) != kPart) die("find", "missing");
    sqlite3_reset(find_);
  }
  uint64_t scan() {
    uint64_t n = 0;
    while (sqlite3_step(scan_) == SQLITE_ROW) {
      sqlite3_column_blob(scan_, 1);
      ++n;
    }
    sqlite3_reset(scan_);
    return n;
  }
  void remove(uint32_t k) {
    bind_key(delete_, k);
    check_sql(sqlite3_step(delete_), db_, "delete");
    sqlite3_reset(delete_);
  }
  uint64_t size() const { return file_size(path_); }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt *insert_ = nullptr, *find_ = nullptr, *scan_ = nullptr, *delete_ = nullptr;
  uint8_t key_[4];
  uint8_t part_[kPart + 1];
};

struct Row {
  const char* what;
  double ours;
  double theirs;
  const char* unit;
};

void print(uint32_t n, bool safe, const std::vector<Row>& rows) {
  std::printf("\n%s: %u entries (4-byte key, %u-byte record part)\n", safe ? "safe" : "fast", n, kPart);
  if (safe)
    std::printf("ours in the safe setting; SQLite journal_mode=DELETE, synchronous=FULL\n");
  else
    std::printf("ours in the fast setting; SQLite synchronous=OFF, journal_mode=MEMORY\n");
  std::printf("%-38s %14s %14s %8s\n", "", "ours", "SQLite", "ratio");
  for (const Row& r : rows) {
    if (std::strcmp(r.unit, "s") == 0 && r.theirs == 0)
      std::printf("%-38s %12.3f s %14s %8s\n", r.what, r.ours, "-", "-");
    else if (std::strcmp(r.unit, "s") == 0)
      std::printf("%-38s %12.3f s %12.3f s %8.2f\n", r.what, r.ours, r.theirs, r.ours / r.theirs);
    else
      std::printf("%-38s %11.1f MB %11.1f MB %8.2f\n", r.what, r.ours / 1e6, r.theirs / 1e6, r.ours / r.theirs);
  }
  std::fflush(stdout);
}

bool g_ours = true;
bool g_sqlite = true;

constexpr uint32_t kEachTransactions = 1000;

void run(uint32_t n, bool safe, const std::string& dir) {
  make_parts(n);
  std::vector<uint32_t> shuffled(n);
  for (uint32_t i = 0; i < n; ++i) shuffled[i] = i;
  std::mt19937 rng(20240611);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  std::vector<uint32_t> probes(shuffled);
  std::shuffle(probes.begin(), probes.end(), rng);
  const std::string tag = std::string(safe ? "safe_" : "fast_") + std::to_string(n);
  std::vector<Row> rows;
  auto timed = [](const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return seconds_since(t0);
  };
  auto ours = [&](const std::function<void()>& f) { return g_ours ? timed(f) : 0.0; };
  auto theirs = [&](const std::function<void()>& f) { return g_sqlite ? timed(f) : 0.0; };

  Store seq(dir + "/store_seq_" + tag + ".qb1", safe);
  Lite lseq(dir + "/sqlite_seq_" + tag + ".db", safe);
  auto plain = [](const std::function<void()>& work) { work(); };
  Row r{"sequential insert", 0, 0, "s"};
  r.ours = ours([&] { seq.transaction([&] { for (uint32_t i = 0; i < n; ++i) seq.insert(i, true); }); });
  r.theirs = theirs([&] { lseq.transaction([&] { for (uint32_t i = 0; i < n; ++i) lseq.insert(i); }); });
  rows.push_back(r);
  const uint64_t seq_size = seq.size(), lseq_size = lseq.size();

  {
    Store rnd(dir + "/store_random_" + tag + ".qb1", safe);
    Lite lrnd(dir + "/sqlite_random_" + tag + ".db", safe);
    r = {"random insert", 0, 0, "s"};
    r.ours = ours([&] { rnd.transaction([&] { for (uint32_t k : shuffled) rnd.insert(k, false); }); });
    r.theirs = theirs([&] { lrnd.transaction([&] { for (uint32_t k : shuffled) lrnd.insert(k); }); });
    rows.push_back(r);
    rows.push_back({"file size after sequential insert", static_cast<double>(seq_size),
                    static_cast<double>(lseq_size), "MB"});
    rows.push_back({"file size after random insert", static_cast<double>(rnd.size()),
                    static_cast<double>(lrnd.size()), "MB"});
  }

  r = {"random look-up by key", 0, 0, "s"};
  r.ours = ours([&] { seq.transaction([&] { for (uint32_t k : probes) seq.find(k); }); });
  r.theirs = theirs([&] { lseq.transaction([&] { for (uint32_t k : probes) lseq.find(k); }); });
  rows.push_back(r);

  r = {"random look-up by key, no transaction", 0, 0, "s"};
  r.ours = ours([&] { plain([&] { for (uint32_t k : probes) seq.find(k); }); });
  r.theirs = theirs([&] { plain([&] { for (uint32_t k : probes) lseq.find(k); }); });
  rows.push_back(r);

  r = {"look-up by record number (ours alone)", 0, 0, "s"};
  r.ours = ours([&] { seq.transaction([&] { for (uint32_t k : probes) seq.at(k); }); });
  rows.push_back(r);

  r = {"full scan in key order", 0, 0, "s"};
  uint64_t a = 0, b = 0;
  r.ours = ours([&] { seq.transaction([&] { a = seq.scan(); }); });
  r.theirs = theirs([&] { lseq.transaction([&] { b = lseq.scan(); }); });
  if ((g_ours && a != n) || (g_sqlite && b != n)) die("scan", "wrong count");
  rows.push_back(r);

  r = {"full scan, no transaction", 0, 0, "s"};
  r.ours = ours([&] { plain([&] { a = seq.scan(); }); });
  r.theirs = theirs([&] { plain([&] { b = lseq.scan(); }); });
  rows.push_back(r);

  r = {"delete every other entry", 0, 0, "s"};
  r.ours = ours([&] { seq.transaction([&] { for (uint32_t i = 0; i < n; i += 2) seq.remove(i); }); });
  r.theirs = theirs([&] { lseq.transaction([&] { for (uint32_t i = 0; i < n; i += 2) lseq.remove(i); }); });
  rows.push_back(r);
  rows.push_back({"file size after the deletes", static_cast<double>(seq.size()), static_cast<double>(lseq.size()),
                  "MB"});

  // Deleted entries come back one transaction each, spread over the table.
  std::vector<uint32_t> each;
  const uint32_t stride = std::max<uint32_t>(2, n / kEachTransactions / 2 * 2);
  for (uint32_t k = 0; k < n && each.size() < kEachTransactions; k += stride) each.push_back(k);
  r = {"1,000 entries, one transaction each", 0, 0, "s"};
  r.ours = ours([&] { for (uint32_t k : each) seq.transaction([&] { seq.insert(k, false); }); });
  r.theirs = theirs([&] { for (uint32_t k : each) lseq.transaction([&] { lseq.insert(k); }); });
  rows.push_back(r);
  print(n, safe, rows);
}

}  // namespace

int main(int argc, char** argv) {
  // The hooks of the layers above the engine, once, before anything opens.
  storage_install_hooks();
  layouts_install_catalogue_hooks();
  std::vector<uint32_t> sizes = {100000, 1000000};
  std::string keep, block;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--records" && i + 1 < argc) {
      sizes = {static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10))};
    } else if (a == "--only" && i + 1 < argc) {
      const std::string side = argv[++i];
      g_ours = side == "ours";
      g_sqlite = side == "sqlite";
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (a == "--block" && i + 1 < argc) {
      block = argv[++i];
    } else if (a == "--cache" && i + 1 < argc && g_cache.parse(argv[i + 1])) {
      ++i;
    } else {
      std::fprintf(stderr,
                   "usage: store_bench [--records N] [--keep DIR] [--only ours|sqlite] [--block fast|safe] "
                   "[--cache MB|shipped]\n");
      return 2;
    }
  }
  g_cache.apply_ours();
  std::printf("cache: %s\n", g_cache.describe().c_str());
  if (!block.empty() && block != "fast" && block != "safe") {
    std::fprintf(stderr, "usage: store_bench [--records N] [--keep DIR] [--only ours|sqlite] [--block fast|safe]\n");
    return 2;
  }
  std::string dir = keep;
  if (dir.empty()) {
    std::string pattern = fs_temp_dir() + "/qb_store_bench_XXXXXX";
    if (!mkdtemp(pattern.data())) die("temporary folder", std::strerror(errno));
    dir = pattern;
  } else {
    mkdir(dir.c_str(), 0777);
  }
  for (bool safe : {false, true}) {
    if (!block.empty() && block != (safe ? "safe" : "fast")) continue;
    for (uint32_t n : sizes)
      if (n != 0) run(n, safe, dir);
  }
  if (keep.empty()) {
    for (uint32_t n : sizes) {
      for (const char* setting : {"fast_", "safe_"}) {
        const std::string tag = setting + std::to_string(n);
        for (const char* name : {"/store_seq_", "/store_random_"}) std::remove((dir + name + tag + ".qb1").c_str());
        for (const char* name : {"/sqlite_seq_", "/sqlite_random_"}) std::remove((dir + name + tag + ".db").c_str());
      }
    }
    rmdir(dir.c_str());
  }
  return 0;
}
