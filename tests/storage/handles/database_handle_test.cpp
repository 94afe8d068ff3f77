/*
 * Opens, shares, locks, flushes and closes database files through handles, and checks what is left
 * in memory and on disk afterwards. Both fixtures expect the list of open files to be empty when a
 * test ends, so an open without its matching close fails the test. Order matters in several
 * places: a flush before or after a modified mark decides whether a new file survives, and a
 * replaced file system must be installed before the files it serves are opened. The default
 * databases are reached without a handle of the test's own, so their fixture closes them itself.
 */
#include "storage/handles/database_handle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "host/files/app_directory.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/default_databases.h"
#include "storage/files/open_files.h"
#include "platform/fault_fs.h"
#include "handle_support.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// The destructor's body runs before dir_ is destroyed, so the check for open files comes while the
// test directory object still exists. It also runs when an ASSERT ends a test early, so a handle
// left open on that path is reported as well.
class DatabaseHandleTest : public ::testing::Test {
 protected:
  DatabaseHandleTest() : dir_("database_handle") {}
  ~DatabaseHandleTest() override { EXPECT_EQ(blockfile_list(), nullptr) << "a test left a file open"; }

  // An ASSERT that fails inside make_empty_database ends only that helper; the path is returned
  // all the same. Callers therefore check the handle they open on it.
  std::string make_database(const std::string& leaf) {
    std::string path = dir_.path(leaf);
    make_empty_database(path);
    return path;
  }

  DatabaseHandle* open(const std::string& path, int32_t kind = kKindAny) { return open_handle(path, kind); }
  void close(DatabaseHandle* h) { close_handle(h); }

  TestDir dir_;
};


// The second open returns the same pointer and raises use_count to 2, so two closes are needed.
// The first leaves one use, with the catalogue still in place; the second takes the file off the
// open list. The link is a member of the handle, which is how its address leads back to the
// handle.
TEST_F(DatabaseHandleTest, OpenersOfOneFileShareItsHandle) {
  std::string path = make_database("shared.qb1");
  DatabaseHandle* a = open(path);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->catalogue, nullptr);
  EXPECT_EQ(a->file->handle, a);
  EXPECT_EQ(a->driver, &database_file_driver());
  EXPECT_EQ(cat_primary_handle(a->catalogue), &a->link);
  EXPECT_EQ(dbhandle_from_link(&a->link), a);

  DatabaseHandle* b = open(path);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->file->use_count, 2);
  DatabaseCatalogue* catalogue = a->catalogue;

  close(b);
  EXPECT_EQ(blockfile_find_by_name(path.c_str()), a->file) << "one use is left";
  EXPECT_EQ(a->catalogue, catalogue) << "still usable";
  EXPECT_STREQ(dbhandle_name(a), path.c_str());
  EXPECT_STREQ(dbhandle_leafname(a), "shared.qb1");
  close(a);
  EXPECT_EQ(blockfile_find_by_name(path.c_str()), nullptr);

  // A name that is not open cannot be closed through a stale handle's file:
  // a fresh open makes a fresh handle.
  DatabaseHandle* c = open(path);
  ASSERT_NE(c, nullptr);
  close(c);
}

// Neither case has a driver, yet both get a catalogue. The kinds that do have a driver are looked
// up directly after the loop.
TEST_F(DatabaseHandleTest, TheFileTypeChoosesTheDriver) {
  struct Case {
    const char* leaf;
    HandleBytes bytes;
    bool driver;
  } cases[] = {
      {"notes.txt", HandleBytes{'h', 'i', '\n'}, false},  // a row of the import layer, no driver yet
      {"picture.gif", HandleBytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, false},  // no row at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    std::string path = dir_.path(c.leaf);
    write_bytes(path, c.bytes);
    DatabaseHandle* h = open(path);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->driver != nullptr, c.driver);
    ASSERT_NE(h->catalogue, nullptr);
    // A file that is not a database gets one layout on first use.
    ASSERT_FALSE(dbfile_ensure_loaded(h, false));
    ASSERT_NE(cat_first_layout(h->catalogue), nullptr);
    EXPECT_EQ(cat_layout_number(cat_first_layout(h->catalogue)), kLayoutFirstNumber);
    EXPECT_EQ(cat_layout_count(h->catalogue), 1);
    ASSERT_FALSE(dbfile_ensure_loaded(h, false));
    EXPECT_EQ(cat_layout_count(h->catalogue), 1) << "loaded once";
    close(h);
  }
  EXPECT_EQ(file_driver_for_type(kKindDatabaseTemplate), &database_file_driver());
  EXPECT_EQ(file_driver_table()[0].file_type, kKindDatabase);
}

// Locks are counted by mode. Use is taken twice here, with a refused Edit in between, so it takes
// two unlocks to bring the count from 2 back to 0 and let the Edit lock through. Edit then shuts
// out both Use and a second Edit until it is released.
TEST_F(DatabaseHandleTest, LayoutLocksExcludeEachOther) {
  std::string path = make_database("locks.qb1");
  DatabaseHandle* h = open(path);
  ASSERT_NE(h, nullptr);
  auto text = [](const Err& e) { return std::string(e.text()); };

  ASSERT_FALSE(layout_lock(h, kLayoutLockUse));
  EXPECT_EQ(text(layout_lock(h, kLayoutLockEdit)), "Sorry, this layout is in use and cannot be edited");
  EXPECT_EQ(h->layout_locks[kLayoutLockEdit], 0u) << "a refused lock counts nothing";
  ASSERT_FALSE(layout_lock(h, kLayoutLockUse));
  ASSERT_FALSE(layout_unlock(h, kLayoutLockUse));
  ASSERT_FALSE(layout_unlock(h, kLayoutLockUse));

  ASSERT_FALSE(layout_lock(h, kLayoutLockEdit));
  EXPECT_EQ(text(layout_lock(h, kLayoutLockUse)), "Sorry, the database layouts are currently being edited");
  EXPECT_EQ(text(layout_lock(h, kLayoutLockEdit)), "Sorry, the database layouts are currently being edited");
  ASSERT_FALSE(layout_lock(h, kLayoutLockPlain)) << "mode 0 is always counted";
  EXPECT_EQ(h->layout_locks[kLayoutLockPlain], 1u);
  ASSERT_FALSE(layout_unlock(h, kLayoutLockEdit));
  EXPECT_EQ(text(layout_unlock(h, kLayoutLockEdit)), "Internal error: layout is not locked");

  // The catalogue takes its locks through its link.
  ASSERT_FALSE(h->link.layout_lock(kLayoutLockEdit, +1));
  EXPECT_EQ(h->layout_locks[kLayoutLockEdit], 1u);
  ASSERT_FALSE(h->link.layout_lock(kLayoutLockEdit, -1));
  // The plain lock taken above still counts 1 here; a remaining plain lock does not make the close
  // fail.
  close(h);
}

// For a file created by its own open, the last of the two calls decides: flush then mark loses the
// file at close, mark then flush keeps it, and with neither it is lost too. For a file that was
// there before, the mark must not bring back kFileCreated, or closing could delete a user's
// database.
TEST_F(DatabaseHandleTest, MarkingModifiedNeverDeletesAnExistingFile) {
  // An existing database, flushed and marked modified: kept at close.
  std::string existing = make_database("existing.qb1");
  DatabaseHandle* h = open(existing);
  ASSERT_NE(h, nullptr);
  ASSERT_FALSE(dbfile_flush(h, Err()));
  dbfile_mark_modified(h);
  EXPECT_FALSE(h->file->flags & kFileCreated) << "the created mark is not the modified mark";
  close(h);
  EXPECT_TRUE(file_exists(existing));
  h = open(existing);
  ASSERT_NE(h, nullptr) << "and it still opens";
  close(h);

  // A database this open created: kept once flushed, ...
  std::string fresh = dir_.path("fresh.qb1");
  h = open(fresh, kKindDatabase);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->file->flags & kFileCreated);
  ASSERT_FALSE(dbfile_flush(h, Err()));
  close(h);
  EXPECT_TRUE(file_exists(fresh));
  // Removed by hand because the flushed file was kept, and the next case needs an open that
  // creates it. The cases that follow find it already deleted by the close before them.
  ASSERT_FALSE(fs_posix()->remove(fresh));

  // ... gone when never flushed, ...
  h = open(fresh, kKindDatabase);
  ASSERT_NE(h, nullptr);
  close(h);
  EXPECT_FALSE(file_exists(fresh));

  // ... and gone when a write into it was left unfinished after a flush.
  h = open(fresh, kKindDatabase);
  ASSERT_NE(h, nullptr);
  ASSERT_FALSE(dbfile_flush(h, Err()));
  dbfile_mark_modified(h);
  close(h);
  EXPECT_FALSE(file_exists(fresh));

  // A flush after the mark completes the write.
  h = open(fresh, kKindDatabase);
  ASSERT_NE(h, nullptr);
  dbfile_mark_modified(h);
  ASSERT_FALSE(dbfile_flush(h, Err()));
  close(h);
  EXPECT_TRUE(file_exists(fresh));
}

// kFileCreated serves as the evidence of success: a completed flush clears it, a failed one leaves
// it set. That shows which of the two files got through.
TEST_F(DatabaseHandleTest, FlushingEveryDatabaseTriesEachAndKeepsTheFirstError) {
  FaultFs fault;  // the files' streams come from the file system in place when they open
  fs_install(&fault);
  DatabaseHandle* a = open(dir_.path("a.qb1"), kKindDatabase);
  DatabaseHandle* b = open(dir_.path("b.qb1"), kKindDatabase);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE((a->file->flags & kFileCreated) && (b->file->flags & kFileCreated));

  // The newest file's flush cannot make it durable; the other is flushed still.
  // Each file has written bytes that its flush must make durable.
  ASSERT_FALSE(blockfile_set_extent(a->file, a->file->extent));
  ASSERT_FALSE(blockfile_set_extent(b->file, b->file->extent));
  // The failing sync falls on b, which was opened last and is flushed first. So b keeps its mark
  // while a, flushed after the error, loses its own; the second flush of all then completes b.
  fault.fail_nth(FsOp::kSync, 0, EIO);
  Err e = dbfile_flush_all();
  EXPECT_TRUE(e.is_error());
  EXPECT_TRUE(b->file->flags & kFileCreated);
  EXPECT_FALSE(a->file->flags & kFileCreated);
  ASSERT_FALSE(dbfile_flush_all());
  EXPECT_FALSE(a->file->flags & kFileCreated);
  EXPECT_FALSE(b->file->flags & kFileCreated);
  close(a);
  close(b);
  // Comes after both closes, since the files' streams belong to fault, and before the end of the
  // test, where the local fault is destroyed.
  fs_install(nullptr);
  EXPECT_TRUE(file_exists(dir_.path("a.qb1"))) << "flushed files outlive their close";
  EXPECT_TRUE(file_exists(dir_.path("b.qb1")));
  EXPECT_FALSE(dbfile_flush_all()) << "nothing open: nothing to do";
}

TEST_F(DatabaseHandleTest, FailedOpensLeaveNothingOpen) {
  DatabaseHandle* h = nullptr;
  std::string missing = dir_.path("missing.qb1");
  Err e = dbfile_open(&h, missing.c_str(), kKindAny);
  EXPECT_STREQ(e.text(), (missing + " not found").c_str());
  EXPECT_EQ(h, nullptr);

  std::string damaged = dir_.path("damaged.qb1");
  // As long as an empty database, 512 bytes, so the open is refused for what the file contains and
  // not for being too short.
  write_bytes(damaged, HandleBytes(512, 0x55));
  e = dbfile_open(&h, damaged.c_str(), kKindAny);
  EXPECT_TRUE(e.is_error());
  EXPECT_EQ(h, nullptr);
}

// Both opens share one handle, but dbfile_open_ref also counts in references. Once the uses left
// are all references, the rights are cleared and dbfile_ensure_loaded has to establish them again.
// A use taken with dbfile_open_ref is given back with dbfile_close_ref.
TEST_F(DatabaseHandleTest, ReferencesDecideWhenAccessIsDropped) {
  std::string path = make_database("served.qb1");
  DatabaseHandle* window = open(path);
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(dbfile_ensure_loaded(window, false));
  EXPECT_TRUE(cat_rights(window->catalogue) & 2) << "access established";

  DatabaseHandle* station = nullptr;
  ASSERT_FALSE(dbfile_open_ref(&station, path.c_str(), kKindAny));
  EXPECT_EQ(station, window);
  EXPECT_EQ(station->references, 1u);

  // The window goes: the one open left is the station's reference, so the
  // next user logs in again.
  close(window);
  EXPECT_EQ(cat_rights(station->catalogue), 0u);
  ASSERT_FALSE(dbfile_ensure_loaded(station, false));
  EXPECT_TRUE(cat_rights(station->catalogue) & 2);
  ASSERT_FALSE(dbfile_close_ref(station, Err()));
  EXPECT_EQ(blockfile_list(), nullptr);
}

// The catalogue's primary handle is a pointer to the link inside the DatabaseHandle. An extra
// reference lets the catalogue outlive the close, so the close has to clear that pointer; the root
// name then reads as empty. The test must release its own reference at the end.
TEST_F(DatabaseHandleTest, ACatalogueHeldElsewhereLetsGoOfTheHandle) {
  std::string path = make_database("held.qb1");
  DatabaseHandle* h = open(path);
  ASSERT_NE(h, nullptr);
  DatabaseCatalogue* c = cat_add_ref(h->catalogue);
  close(h);
  EXPECT_EQ(cat_primary_handle(c), nullptr);
  EXPECT_STREQ(cat_root_database_name(c), "");
  EXPECT_FALSE(cat_release(c, Err()));
}

// Two registrations may share a key. Unregistering 10 takes away only the newest, &c, and uncovers
// &a beneath it; an unknown key such as 30 returns false.
TEST_F(DatabaseHandleTest, RegistrationsAreFoundByKey) {
  std::string path = make_database("registered.qb1");
  DatabaseHandle* h = open(path);
  ASSERT_NE(h, nullptr);
  int a = 1, b = 2, c = 3;
  ASSERT_FALSE(dbhandle_register(h, &a, 10));
  ASSERT_FALSE(dbhandle_register(h, &b, 20));
  ASSERT_FALSE(dbhandle_register(h, &c, 10));
  EXPECT_EQ(dbhandle_registered(h, 10), &c) << "the newest first";
  EXPECT_TRUE(dbhandle_unregister(h, 10));
  EXPECT_EQ(dbhandle_registered(h, 10), &a);
  EXPECT_FALSE(dbhandle_unregister(h, 30));
  close(h) /* the rest go with the handle */;
}

TEST_F(DatabaseHandleTest, FileInformation) {
  std::string path = make_database("info.qb1");
  DatabaseHandle* h = open(path);
  ASSERT_NE(h, nullptr);
  int32_t type = 0;
  uint32_t size = 0;
  // A null date pointer leaves the date out, while type and size are still filled in.
  ASSERT_FALSE(dbhandle_file_info(h, &type, nullptr, &size));
  EXPECT_EQ(type, kKindDatabase);
  EXPECT_EQ(size, 512u);
  uint64_t date = 0;
  ASSERT_FALSE(dbhandle_file_info(h, &type, &date, &size));
  EXPECT_EQ(type, kKindDatabase);
  EXPECT_NE(date, 0u);
  EXPECT_STREQ(dbhandle_server_name(h), "");
  close(h);
}

TEST_F(DatabaseHandleTest, TheUpdateHookPassesOverCatalogueTablesAndQuietWrites) {
  // Static, so that the lambda can count in it without a capture.
  static int notices;
  notices = 0;  // each run of the test counts afresh
  dbhandle_set_change_notice([](DatabaseCatalogue*, uint32_t, void*, int, int) -> Err {
    ++notices;
    return {};
  });
  std::string path = make_database("hook.qb1");
  DatabaseHandle* h = open(path);
  ASSERT_NE(h, nullptr);
  int context = 0;
  // A notice needs three things at once: a table that is not one of the catalogue's, a record-set
  // node, and flag 256 clear. The first three rows each fail one of them; the last meets them all
  // and gives one notice.
  struct Case {
    uint32_t table;
    void* rset;
    uint32_t flags;
    int notices;
  } cases[] = {
      {2, &context, 0, 0},    // a catalogue table
      {3, &context, 256, 0},  // cursors are not to be adjusted
      {3, nullptr, 0, 0},     // no record-set node
      {3, &context, 0, 1},
  };
  for (const Case& c : cases) {
    notices = 0;
    ASSERT_FALSE(dbhandle_update_hook(h, c.table, c.rset, 5, 1, c.flags));
    EXPECT_EQ(notices, c.notices) << c.table << " " << c.flags;
  }
  // The notice is set without naming a handle, so closing h is not relied on to remove it; it is
  // taken out here before other tests run.
  dbhandle_set_change_notice(nullptr);
  close(h);
}

// --- The default databases ---------------------------------------------------------------

class DefaultDatabasesTest : public ::testing::Test {
 protected:
  DefaultDatabasesTest() : dir_("default_databases") {}
  // The defaults must be closed before the list is checked, as they would still be on it. Clearing
  // the program folder keeps one test's setting from reaching the next.
  ~DefaultDatabasesTest() override {
    EXPECT_FALSE(default_databases_close(Err()));
    app_directory_set("");
    EXPECT_EQ(blockfile_list(), nullptr);
  }
  TestDir dir_;
};

TEST_F(DefaultDatabasesTest, OpenFromTheProgramsFolder) {
  app_directory_set(QB_PROGRAM_DIR);
  ASSERT_FALSE(default_databases_open());
  DatabaseHandle* first = default_database(kDefaultDatabase);
  DatabaseHandle* second = default_database(kDefaultDatabase2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(dbhandle_leafname(first), "Default.qb1");
  EXPECT_STREQ(dbhandle_leafname(second), "DefJdb.qb1");
  EXPECT_TRUE(first->file->read_only());
  EXPECT_EQ(first->file->stream, 0u) << "the stream waits until it is needed";
  EXPECT_TRUE(cat_rights(first->catalogue) & 2) << "loaded";
  // The repeated call adds no use: the pointer is the same and use_count stays 1, so the single
  // close in the destructor is enough.
  ASSERT_FALSE(default_databases_open()) << "a second start-up changes nothing";
  EXPECT_EQ(default_database(kDefaultDatabase), first);
  EXPECT_EQ(first->file->use_count, 1);
}

TEST_F(DefaultDatabasesTest, AMissingDefaultStopsTheStartUp) {
  app_directory_set(dir_.root());
  Err e = default_databases_open();
  const std::string path = dir_.path("Defaults/Default.qb1");
  EXPECT_STREQ(e.text(), (path + " not found").c_str());
  EXPECT_EQ(default_database(kDefaultDatabase), nullptr);
  EXPECT_EQ(default_database(kDefaultDatabase2), nullptr) << "not tried";

  // Only the second one missing: the first stays open.
  ASSERT_EQ(::mkdir(dir_.path("Defaults").c_str(), 0777), 0);
  make_empty_database(path);
  e = default_databases_open();
  EXPECT_STREQ(e.text(), (dir_.path("Defaults/DefJdb.qb1") + " not found").c_str());
  // The call as a whole failed, yet the first database stays open; the destructor's
  // default_databases_close lets go of it.
  EXPECT_NE(default_database(kDefaultDatabase), nullptr);
  EXPECT_EQ(default_database(kDefaultDatabase2), nullptr);
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// Opening a database (for writing, as the program does) and leaving it
// without a change writes nothing: not a byte, not a sync, not its time
// stamp; nor does a read-only open.
TEST_F(DatabaseHandleTest, OpeningAndLeavingWithoutAChangeWritesNothing) {
  for (const char* seed : {"v21.qb1", "v26.qb1"}) {
    for (bool made_here : {false, true}) {
      SCOPED_TRACE(std::string(seed) + (made_here ? ", a file this program made" : ""));
      const std::string path = dir_.path("quiet.qb1");
      // Clears away the previous round's file, so that each round starts from a newly made one.
      std::remove(path.c_str());
      if (made_here) {
        make_empty_database(path);
      } else {
        write_bytes(path, read_bytes(std::string(QB_TEST_FIXTURES) + "/database_open/" + seed));
      }
      const HandleBytes before = read_bytes(path);
      FsStat st_before;
      ASSERT_FALSE(fs_posix()->stat(path, &st_before));
      // No failure is armed; this file system only counts calls. It is installed after the file is
      // prepared and its time read, so the preparation is not counted.
      FaultFs counting;
      FileSystem* old = fs_install(&counting);
      DatabaseHandle* h = nullptr;
      Err e = dbfile_open(&h, path.c_str(), kKindAny);
      ASSERT_FALSE(e) << e.text();
      // The flush is an argument and so runs before the close, which is handed its error.
      e = dbfile_close(h, dbfile_flush(h, Err()));
      fs_install(old);
      ASSERT_FALSE(e) << e.text();
      // Counting catches what comparing contents cannot: a write of identical bytes would leave
      // the file equal to before.
      EXPECT_EQ(counting.calls(FsOp::kWrite), 0);
      EXPECT_EQ(counting.calls(FsOp::kTruncate), 0);
      EXPECT_EQ(counting.calls(FsOp::kSync), 0);
      EXPECT_EQ(read_bytes(path), before);
      FsStat st_after;
      ASSERT_FALSE(fs_posix()->stat(path, &st_after));
      EXPECT_EQ(st_after.mtime_ns, st_before.mtime_ns);
    }
  }
}

}  // namespace QB_FILE_NS
