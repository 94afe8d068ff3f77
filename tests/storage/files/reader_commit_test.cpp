// A program that reads a database file while another program writes it
// sees the file as one commit left it, never a change half made: a reader
// keeps a writer's change from beginning while it reads, and waits for one
// under way before it reads.  Both sides are real processes of the
// command-line tool, the first reader also this test's own open.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"
#include "storage/cursors/record_cursor.h"
#include "catalogue/tables/table_list.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursor_support.h"
#include "storage/handle_support.h"
#include "storage/tables/key_fields.h"
#include "storage/files/open_files.h"
#include "storage_files.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "support/wait_deadline.h"

extern char** environ;

namespace QB_FILE_NS {

constexpr int kRows = 200;

// A table of kRows stock items, each counted 0, on many blocks.
void make_stock(const std::string& path) {
  DatabaseHandle* h = open_handle(path, kKindDatabase);
  ASSERT_NE(h, nullptr);
  int32_t number = -1;
  ASSERT_FALSE(cat_new_table(h->catalogue, "Stock", &number));
  TableDesc* t = cat_find_table(h->catalogue, number);
  cursortest::MemCatalogue::add(t, kTypeText, "Item", kFieldKey | kFieldStored | kFieldEditable);
  cursortest::MemCatalogue::add(t, kTypeInteger, "Count", kFieldStored | kFieldEditable);
  ASSERT_FALSE(table_reorder_fields(t));
  ASSERT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
  ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
  {
    cursortest::Cursor c(t);
    for (int i = 0; i < kRows; ++i) {
      // Long names, so that the rows fill many blocks.
      const std::string item = "Item " + std::to_string(1000 + i) + std::string(180, '.');
      ASSERT_FALSE(cursortest::add_record(c, {item.c_str(), nullptr, "0"}));
    }
  }
  save_and_close(h);
}

std::string read_text_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kAddOne = "'Update Stock Set Stock.Count = Stock.Count + 1'";

// The counts a listing of the table shows, each once; the rows listed.
std::set<std::string> counts_of(const std::string& listing, int* rows) {
  std::set<std::string> counts;
  std::istringstream in(listing);
  std::string line;
  *rows = 0;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    counts.insert(line.substr(line.rfind('\t') + 1));
    ++*rows;
  }
  return counts;
}

TEST(ReaderCommit, AReaderHoldsAWritersChangeBackUntilItHasRead) {
  TestDir dir("reader_commit_held");
  const std::string path = dir.path("stock.qb1");
  ASSERT_NO_FATAL_FAILURE(make_stock(path));
  const std::string tool = std::string(QB_QBTOOL);
  // A reader that opened first: the writer waits for it, then gives up
  // with nothing changed.
  DatabaseFile* reader = open_shared(path, true);
  ASSERT_NE(reader, nullptr);
  const Bytes before = read_file(path);
  const ToolRun refused = run_tool(tool + " sql '" + path + "' " + kAddOne + " 2>&1");
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_NE(refused.out.find("Sorry, '" + path + "' is being read by another program; try again when it has finished"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(read_file(path), before);
  // A reader that lets go while the writer waits: the change goes ahead.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    release_file(reader);
  });
  const ToolRun waited = run_tool(tool + " sql '" + path + "' " + kAddOne + " 2>&1");
  release.join();
  EXPECT_EQ(waited.status, 0) << waited.out;
  int rows = 0;
  EXPECT_EQ(counts_of(run_tool(tool + " records '" + path + "' Stock").out, &rows), std::set<std::string>{"1"});
  EXPECT_EQ(rows, kRows);
  EXPECT_EQ(run_tool(tool + " check '" + path + "' 2>&1").out, "ok\n");
}

// A reader in the middle of its reading when another program's change
// comes: the change waits for it (or gives up whole), so that the reader
// reads the rows it had not yet read as the same commit left them.
TEST(ReaderCommit, AReaderThatOpenedFirstReadsOneStateToTheEnd) {
  TestDir dir("reader_commit_first");
  const std::string path = dir.path("stock.qb1");
  ASSERT_NO_FATAL_FAILURE(make_stock(path));
  const std::string tool = std::string(QB_QBTOOL);
  DatabaseHandle* h = nullptr;
  Err opened = dbfile_open_ex(&h, path.c_str(), kKindAny, kTypeUnknown, true, true);
  ASSERT_FALSE(opened) << opened.text();
  ASSERT_FALSE(dbhandle_ensure_catalogue(h, false));
  const CatalogueItem* item = cat_find_item_by_name(h->catalogue, "Stock");
  ASSERT_NE(item, nullptr);
  TableDesc* t = cat_find_table(h->catalogue, item->number);
  ASSERT_NE(t, nullptr);
  FieldDesc* count = nullptr;
  for (FieldDesc* f = field_first(t); f; f = field_next(f))
    if (std::string(field_name(f)) == "Count") count = f;
  ASSERT_NE(count, nullptr);
  std::multiset<std::string> seen;
  const std::string out = dir.path("writer.out");
  pid_t writer = -1;
  {
    cursortest::Cursor c(t);
    auto read_rows = [&](int32_t from, int n) {
      for (int i = 0; i < n; ++i) {
        int32_t at = i == 0 ? from : kMoveNext, records = 0;
        ASSERT_FALSE(cursor_locate(c, &at, &records, nullptr));
        ASSERT_NE(at, kPositionNone);
        seen.insert(cursortest::shown(c, count));
      }
    };
    ASSERT_NO_FATAL_FAILURE(read_rows(kMoveFirst, kRows / 2));
    // Another program changes every row meanwhile.
    const std::string script = "'" + tool + "' sql '" + path + "' " + kAddOne + " > '" + out + "' 2>&1";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&writer, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Time for its change to be worked out and to reach its commit.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_NO_FATAL_FAILURE(read_rows(kMoveNext, kRows - kRows / 2));
    int32_t at = kMoveNext, records = 0;
    ASSERT_FALSE(cursor_locate(c, &at, &records, nullptr));
    EXPECT_EQ(at, kPositionNone);
  }
  close_handle(h);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(seen.size(), static_cast<size_t>(kRows));
  EXPECT_EQ(seen.count("0"), static_cast<size_t>(kRows)) << "the reader met the change half way";
  // The change went ahead once the reader had gone, or was refused whole.
  const std::string said = read_text_file(out);
  if (WEXITSTATUS(status) != 0) {
    EXPECT_NE(said.find("is being read by another program"), std::string::npos) << said;
  }
  int rows = 0;
  EXPECT_EQ(counts_of(run_tool(tool + " records '" + path + "' Stock").out, &rows),
            std::set<std::string>{WEXITSTATUS(status) == 0 ? "1" : "0"});
  EXPECT_EQ(rows, kRows);
}

// Many changes of every row, each one commit, by one program while others
// list the rows: every listing shows every row with one count, and the
// counts only grow.
TEST(ReaderCommit, ReadersSeeEveryChangeWholeOrNotAtAll) {
  TestDir dir("reader_commit_whole");
  const std::string path = dir.path("stock.qb1");
  ASSERT_NO_FATAL_FAILURE(make_stock(path));
  const std::string tool = std::string(QB_QBTOOL);
  const std::string log = dir.path("writer.log");
  const std::string script = "for i in 1 2 3 4 5 6 7 8 9 10 11 12; do '" + tool + "' sql '" + path + "' " + kAddOne +
                             " >/dev/null 2>&1; echo $? >> '" + log + "'; done";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  pid_t writer = -1;
  ASSERT_EQ(posix_spawn(&writer, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  int listings = 0, last = 0;
  bool done = false;
  for (WaitDeadline d(120000); d.running() && !done;) {
    int status = 0;
    done = ::waitpid(writer, &status, WNOHANG) == writer;
    const ToolRun listing = run_tool(tool + " records '" + path + "' Stock 2>&1");
    if (listing.status != 0) {
      // Only a change under way for longer than a reader waits.
      EXPECT_NE(listing.out.find("is being changed by another program"), std::string::npos) << listing.out;
      continue;
    }
    int rows = 0;
    const std::set<std::string> counts = counts_of(listing.out, &rows);
    ++listings;
    EXPECT_EQ(rows, kRows);
    ASSERT_EQ(counts.size(), 1u) << "a listing met a change half made";
    const int count = std::stoi(*counts.begin());
    EXPECT_GE(count, last) << "counts only grow";
    last = count;
  }
  ASSERT_TRUE(done) << "the writer did not finish";
  EXPECT_GT(listings, 0);
  // Each change either went through or was refused whole.
  std::istringstream statuses(read_text_file(log));
  int committed = 0, refused = 0;
  for (std::string s; std::getline(statuses, s);) (s == "0" ? committed : refused) += 1;
  EXPECT_EQ(committed + refused, 12);
  int rows = 0;
  EXPECT_EQ(counts_of(run_tool(tool + " records '" + path + "' Stock").out, &rows),
            std::set<std::string>{std::to_string(committed)});
  EXPECT_EQ(run_tool(tool + " check '" + path + "' 2>&1").out, "ok\n");
}

}  // namespace QB_FILE_NS
