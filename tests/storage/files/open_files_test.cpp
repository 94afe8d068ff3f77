/*
 * Exercises opening, sharing, creating, flushing and releasing of database files and other files,
 * using real files in a scratch directory. Opened records sit on one list shared by the whole
 * process, so each test has to balance its opens with releases; the fixture's destructor fails the
 * test if the list is not empty. Checks on stored data release the file first and then reopen it
 * or read its bytes, so that they see the disk and not the shared record. Some tests also swap
 * process-wide hooks, namely the installed file system and the document mark query, and put them
 * back afterwards.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/files/filetype.h"
#include "storage/files/block_cache.h"
#include "storage/files/open_files.h"
#include "storage/files/update_bracket.h"
#include "storage_files.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// The one name the document list marks as a database in these tests.
std::string& marked_name() {
  // Static storage lets the query lambda, which captures nothing, read the name.
  static std::string name;
  return name;
}

bool exists(const std::string& path) {
  FsStat st;
  // A status is true on error, so the negation means that stat succeeded.
  return !fs_posix()->stat(path, &st);
}

// Everything a sink was handed, with its argument.
std::string g_sunk;
uint32_t g_sunk_argument = 0;

Err collecting_sink(const uint8_t* data, uint32_t length, uint32_t argument) {
  // Appends, so several writes add up until a test clears the string; the argument kept is that of
  // the last call.
  g_sunk.append(reinterpret_cast<const char*>(data), length);
  g_sunk_argument = argument;
  return {};
}

// The host's file system, except that one file refuses to open for update.
class NoUpdateFs final : public FileSystem {
 public:
  explicit NoUpdateFs(std::string path) : path_(std::move(path)) {}
  FsStatus open(const std::string& path, FsOpenMode mode, std::unique_ptr<FsFile>* out) override {
    // Opening for reading still passes through, so the file looks present but not writable, which
    // is a different case from a missing file.
    if (path == path_ && mode != FsOpenMode::kRead) return FsStatus::error(EACCES);
    return base_->open(path, mode, out);
  }
  FsStatus stat(const std::string& p, FsStat* s) override { return base_->stat(p, s); }
  FsStatus remove(const std::string& p) override { return base_->remove(p); }
  FsStatus rename(const std::string& a, const std::string& b) override { return base_->rename(a, b); }
  FsStatus list_dir(const std::string& d, std::vector<std::string>* n) override { return base_->list_dir(d, n); }
  FsStatus make_dir(const std::string& p) override { return base_->make_dir(p); }
  FsStatus sync_dir(const std::string& d) override { return base_->sync_dir(d); }
  FsStatus set_mtime(const std::string& p, int64_t t) override { return base_->set_mtime(p, t); }
  FsStatus set_read_only(const std::string& p, bool r) override { return base_->set_read_only(p, r); }
  FsStatus set_permissions(const std::string& p, uint32_t b) override { return base_->set_permissions(p, b); }
  FsStatus create_unique(const std::string& d, const std::string& p, std::string* o) override {
    return base_->create_unique(d, p, o);
  }

 private:
  // Bound to the host's file system directly, not to the installed one, so forwarding cannot come
  // back here once this object is installed.
  FileSystem* base_ = fs_posix();
  std::string path_;
};

class OpenFilesTest : public ::testing::Test {
 protected:
  OpenFilesTest() : dir_("open_files") {}
  // The body runs before dir_ is destroyed, so the list is checked while the directory still
  // exists.
  ~OpenFilesTest() override { EXPECT_EQ(blockfile_list(), nullptr) << "a test left a file open"; }

  // A flushed, empty database file.
  std::string make_database(const std::string& leaf) {
    std::string path = dir_.path(leaf);
    create_database(path);
    return path;
  }

  // Each successful call adds a use that one release must give back. Callers check for null where
  // the open itself is under test.
  DatabaseFile* open_any(const std::string& path, bool read_only = false) {
    return open_shared(path, read_only, kTypeUnknown);
  }
  void release(DatabaseFile* f) { release_file(f); }

  TestDir dir_;
};


TEST_F(OpenFilesTest, OpeningANameTwiceSharesTheRecord) {
  std::string path = make_database("shared.qb1");
  DatabaseFile* a = open_any(path);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->read_only());
  EXPECT_EQ(a->kind, kKindDatabase);
  DatabaseFile* b = open_any(path);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->use_count, 2);
  // Names are compared without regard to case.
  std::string upper = dir_.root() + "/SHARED.QB1";
  EXPECT_EQ(blockfile_find_by_name(upper.c_str()), a);

  DatabaseFile* c = nullptr;
  // Unlike open_shared, this call refuses a file that is already on the list and leaves the output
  // pointer null.
  Err e = blockfile_open(&c, path.c_str(), kKindDatabase, kTypeUnknown, false, true);
  EXPECT_STREQ(e.text(), ("File '" + path + "' is already open").c_str());
  EXPECT_EQ(c, nullptr);

  // A change made through one opener is seen by the other and written when
  // the last use goes.
  TableSlot* slot = nullptr;
  // Both pointers name one record with two uses. The first release only lowers the count to one;
  // the second closes the file, so the 6 read below must come from disk.
  ASSERT_FALSE(blockfile_slot_for_update(a, 4, &slot));
  slot->record_count = 6;
  release(a);
  EXPECT_EQ(blockfile_list(), b) << "one use is left";
  release(b);
  DatabaseFile* again = open_any(path, true);
  ASSERT_NE(again, nullptr);
  const TableSlot* read = nullptr;
  ASSERT_FALSE(blockfile_slot(again, 4, &read));
  EXPECT_EQ(read->record_count, 6u);
  release(again);
}

TEST_F(OpenFilesTest, MissingFilesAreCreatedOnlyWhenAKindIsGiven) {
  std::string path = dir_.path("new.qb1");
  DatabaseFile* f = nullptr;
  Err e = blockfile_open(&f, path.c_str(), kKindAny, kTypeUnknown, false, true);
  EXPECT_STREQ(e.text(), (path + " not found").c_str());
  // Creation hangs on the kind argument alone: with kKindAny the call fails even though the type
  // says database.
  e = blockfile_open(&f, path.c_str(), kKindAny, kFileTypeDatabase, false, true);
  EXPECT_TRUE(e.is_error()) << "a given type does not create either";
  EXPECT_FALSE(exists(path));

  // The kind asked for, the kind the record ends up with, and the file's size straight after
  // opening. A new database has 512 bytes on disk at once, a text file none, and kKindNewDatabase
  // turns into kKindDatabase.
  struct Case {
    int32_t kind;
    int32_t kind_after;
    size_t bytes;
  } cases[] = {
      {kKindDatabase, kKindDatabase, 512},
      {kKindDatabaseTemplate, kKindDatabaseTemplate, 512},
      {kKindNewDatabase, kKindDatabase, 512},
      {kFileTypeText, kFileTypeText, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_FALSE(blockfile_open(&f, path.c_str(), c.kind, kTypeUnknown, false, true));
    EXPECT_EQ(f->kind, c.kind_after);
    // While this flag is set the file counts as provisional: it is already on disk, but the last
    // release removes it.
    EXPECT_TRUE(f->flags & kFileCreated);
    EXPECT_TRUE(f->flags & kFileNoTablesYet);
    EXPECT_EQ(read_file(path).size(), c.bytes);
    if (c.bytes) {
      EXPECT_EQ(f->header.version, 21u);
      EXPECT_EQ(f->header.slot_count, 22u);
    }
    release(f);
    EXPECT_FALSE(exists(path)) << "never flushed: gone at close";

    ASSERT_FALSE(blockfile_open(&f, path.c_str(), c.kind, kTypeUnknown, false, true));
    // Flushing clears kFileCreated, and that is what makes the release below keep the file.
    ASSERT_FALSE(blockfile_flush(f, Err()));
    EXPECT_FALSE(f->flags & kFileCreated);
    release(f);
    EXPECT_TRUE(exists(path)) << "flushed: kept";
    // The next case needs the name to be missing again, or it would open an existing file instead
    // of creating one.
    ASSERT_FALSE(fs_posix()->remove(path));
  }
}

TEST_F(OpenFilesTest, WhatAnyKindOpensAs) {
  // Not a database by its type: read-only, and its kind is its type.
  std::string text = dir_.path("notes.txt");
  write_file(text, Bytes{'h', 'i', '\n'});
  DatabaseFile* f = open_any(text);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->read_only());
  EXPECT_EQ(f->kind, kFileTypeText);
  EXPECT_EQ(f->header.block_size, 0u);
  CachedBlock* b = nullptr;
  EXPECT_TRUE(blockfile_get_block(f, BlockCacheKind::kInterior, &b, 512, 2048).is_error());
  uint8_t bytes[8];
  // The count goes in as the bytes wanted and comes back as the bytes not read. Here 8 are wanted
  // and the file holds 3, so 5 remain and the position moves from 0 to 3.
  uint32_t count = sizeof bytes, at = 0;
  ASSERT_FALSE(blockfile_read_bytes(f, bytes, &count, &at));
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(at, 3u);
  release(f);

  // A database template is opened read-only.
  std::string templ = dir_.path("design.qbt");
  create_database(templ, kKindDatabaseTemplate);
  f = open_any(templ);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, kKindDatabaseTemplate);
  EXPECT_TRUE(f->read_only());
  TableSlot* slot = nullptr;
  EXPECT_STREQ(blockfile_slot_for_update(f, 3, &slot).text(), "Sorry, this file is read-only");
  release(f);

  // A name the document list marks as a database is one, whatever its name.
  std::string marked = dir_.path("marked.txt");
  // The content is a real database under a text file's name, so the mark alone decides how it
  // opens.
  write_file(marked, read_file(make_database("source.qb1")));
  marked_name() = marked;
  blockfile_set_document_mark_query([](const char* name) { return marked_name() == name; });
  f = open_any(marked);
  // The query is process-wide, so it is removed as soon as the open is done; the record keeps the
  // kind it was given.
  blockfile_set_document_mark_query(nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, kKindDatabase);
  EXPECT_FALSE(f->read_only());
  release(f);

  // A directory is not a file.
  DatabaseFile* none = nullptr;
  Err e = blockfile_open(&none, dir_.root().c_str(), kKindAny, kTypeUnknown, false, true);
  EXPECT_STREQ(e.text(), (dir_.root() + " is a directory").c_str());
}

TEST_F(OpenFilesTest, FilesThatCannotBeWrittenOpenReadOnly) {
  std::string path = make_database("locked.qb1");
  // The write-access probe: a file whose attributes forbid writing.
  ASSERT_FALSE(fs_posix()->set_read_only(path, true));
  DatabaseFile* f = open_any(path);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->read_only());
  release(f);
  // Writing must be allowed again, because the next part stores a count in the same file.
  ASSERT_FALSE(fs_posix()->set_read_only(path, false));

  // A file that refuses the update open but can be read: read-only, and an
  // exclusive open never takes it for a missing file to create afresh.
  TableSlot* slot = nullptr;
  f = open_any(path);
  ASSERT_FALSE(blockfile_slot_for_update(f, 3, &slot));
  // A recognisable value: finding 42 later proves that the old file was opened and not replaced by
  // a fresh one.
  slot->record_count = 42;
  release(f);
  const Bytes before = read_file(path);
  NoUpdateFs refusing(path);
  FileSystem* old = fs_install(&refusing);
  // kKindDatabase is the telling case, since it creates a file when the name is missing. A refused
  // update open must fall back to reading instead.
  for (int32_t kind : {kKindAny, kKindDatabase}) {
    SCOPED_TRACE(kind);
    ASSERT_FALSE(blockfile_open(&f, path.c_str(), kind, kTypeUnknown, false, true));
    EXPECT_TRUE(f->read_only());
    EXPECT_FALSE(f->flags & kFileCreated);
    const TableSlot* read = nullptr;
    ASSERT_FALSE(blockfile_slot(f, 3, &read));
    EXPECT_EQ(read->record_count, 42u);
    EXPECT_STREQ(blockfile_slot_for_update(f, 3, &slot).text(), "Sorry, this file is read-only");
    CachedBlock* b = nullptr;
    EXPECT_STREQ(blockfile_new_block(f, BlockCacheKind::kLeaf, &b, 0, 2048).text(), "Sorry, this file is read-only");
    release(f);
  }
  // Restores the previous file system before the local one goes out of scope.
  fs_install(old);
  EXPECT_EQ(read_file(path), before);
}

TEST_F(OpenFilesTest, PseudoNamesWriteToARegisteredSink) {
  char name[32];
  ASSERT_FALSE(blockfile_sink_name(name, sizeof name, collecting_sink, 0x1F));
  // The name is a byte of value 1, the sink's id in decimal, a space, and the argument in
  // lower-case hex, so 0x1F is written as 1f.
  EXPECT_EQ(name[0], 1);
  uint32_t id = 0, argument = 0;
  ASSERT_TRUE(blockfile_parse_sink_name(name, &id, &argument));
  EXPECT_EQ(write_sink_by_id(id), collecting_sink);
  EXPECT_EQ(argument, 0x1Fu);
  EXPECT_EQ(std::string(name + 1), std::to_string(id) + " 1f");
  char again[32];
  ASSERT_FALSE(blockfile_sink_name(again, sizeof again, collecting_sink, 0x1F));
  EXPECT_STREQ(again, name) << "one id per function";
  // This argument alone takes eight hex digits, so four bytes cannot hold the name, and the call
  // reports an error.
  char tiny[4];
  EXPECT_TRUE(blockfile_sink_name(tiny, sizeof tiny, collecting_sink, 0x12345678).is_error());

  g_sunk.clear();
  DatabaseFile* f = nullptr;
  ASSERT_FALSE(blockfile_open(&f, name, kKindAny, kFileTypeText, false, true));
  EXPECT_FALSE(f->read_only());
  const uint8_t text[] = "..hello";
  // Offset 2 and length 5 skip the two dots, so the sink receives just the word.
  ASSERT_FALSE(blockfile_write_bytes(f, text, 2, 5, 0));
  EXPECT_EQ(g_sunk, "hello");
  EXPECT_EQ(g_sunk_argument, 0x1Fu);
  uint8_t buffer[4];
  uint32_t count = sizeof buffer, at = 0;
  ASSERT_FALSE(blockfile_read_bytes(f, buffer, &count, &at));
  // The count of unread bytes stays at 4, the full request.
  EXPECT_EQ(count, sizeof buffer) << "nothing is read from a sink";
  release(f);

  // A database written to a sink starts as a new file and is never read.
  g_sunk.clear();
  ASSERT_FALSE(blockfile_open(&f, name, kKindDatabase, kTypeUnknown, false, true));
  EXPECT_TRUE(f->flags & kFileCreated);
  EXPECT_EQ(f->header.slot_count, 22u);
  // The string was cleared before the open, so the signature checked next is at the very start of
  // what the sink received.
  ASSERT_FALSE(blockfile_write_header(f));
  EXPECT_EQ(g_sunk.substr(0, 4), "StDB");
  release(f);

  // Names that carry no registered sink are refused, never called.
  const char* refused[] = {"\x01" "3f 0", "\x01" "0 0", "\x01" "zz 1", "\x01" "1", "\x01" "1 2 3",
                           "\x01" "1 ", "\x01" " 1", "\x01" "1 123456789", "\x01" "1 A"};
  // Each entry breaks one rule of the format: an id that is not decimal, is zero or is missing, an
  // argument that is missing, has nine digits or is in upper case, or a third field. The literals
  // are split after the marker because a hex escape would otherwise swallow the hex digits that
  // follow it.
  for (const char* bad : refused) {
    // Skips the unprintable marker byte in the trace.
    SCOPED_TRACE(bad + 1);
    DatabaseFile* none = nullptr;
    Err e = blockfile_open(&none, bad, kKindAny, kFileTypeText, false, true);
    EXPECT_TRUE(e.is_error());
    EXPECT_EQ(none, nullptr);
  }
}

TEST_F(OpenFilesTest, HandlesAreChecked) {
  std::string path = make_database("handles.qb1");
  DatabaseFile* f = open_any(path);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(blockfile_check(f));
  // Never opened, so it is not on the list, and both calls below must reject it without changing
  // it.
  DatabaseFile stranger;
  Err e = blockfile_check(&stranger);
  // A search limited to position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(std::string(e.text()).rfind("Internal error: invalid file handle 0x", 0), 0u) << e.text();
  e = blockfile_release(&stranger, Err());
  EXPECT_EQ(e.number(), kDbErrBadFileHandleNumber);
  EXPECT_EQ(std::string(e.text()).rfind("Unknown file handle &", 0), 0u) << e.text();
  EXPECT_EQ(stranger.use_count, 0) << "not touched";
  EXPECT_EQ(blockfile_list(), f);

  // A file being converted is not shared.
  f->flags |= kFileConverting;
  DatabaseFile* other = nullptr;
  EXPECT_STREQ(blockfile_open(&other, path.c_str(), kKindAny, kTypeUnknown, false, true).text(),
               "Sorry, this file is in the process of being converted to a Quillbase 2 file.  Please try again "
               "later.");
  // With the flag gone the file is shared as usual. The added use makes two, which is why two
  // releases follow.
  f->flags &= ~kFileConverting;
  blockfile_add_use(f);
  EXPECT_EQ(f->use_count, 2);
  release(f);
  release(f);
}

TEST_F(OpenFilesTest, ReleasingEverythingAtExit) {
  std::string kept = make_database("kept.qb1");
  std::string fresh = dir_.path("fresh.qb1");
  DatabaseFile* a = open_any(kept);
  blockfile_add_use(a);
  TableSlot* slot = nullptr;
  ASSERT_FALSE(blockfile_slot_for_update(a, 9, &slot));
  slot->surrogate = 17;
  DatabaseFile* b = nullptr;
  ASSERT_FALSE(blockfile_open(&b, fresh.c_str(), kKindDatabase, kTypeUnknown, false, true));
  // A null handle releases every open file whatever its use count, here one with two uses and one
  // with one. Neither pointer may be released again afterwards.
  ASSERT_FALSE(blockfile_release(nullptr, Err()));
  EXPECT_EQ(blockfile_list(), nullptr);
  EXPECT_FALSE(exists(fresh)) << "new and never flushed";
  DatabaseFile* f = open_any(kept, true);
  const TableSlot* read = nullptr;
  ASSERT_FALSE(blockfile_slot(f, 9, &read));
  EXPECT_EQ(read->surrogate, 17u) << "flushed on the way out";
  release(f);
}

TEST_F(OpenFilesTest, ClosingInsideABracketEndsTheFilesPart) {
  std::string path = make_database("bracket.qb1");
  // The error pass comes first because its rollback leaves the file at 512 bytes, so the second
  // pass starts from the same empty database.
  for (bool error : {true, false}) {
    SCOPED_TRACE(error);
    DatabaseFile* f = open_any(path);
    blockfile_begin_update();
    TableSlot* slot = nullptr;
    ASSERT_FALSE(blockfile_slot_for_update(f, 3, &slot));
    slot->record_count = 5;
    CachedBlock* b = nullptr;
    ASSERT_FALSE(blockfile_new_block(f, BlockCacheKind::kLeaf, &b, 0, 2048));
    b->data()[100] = 0x77;
    Err pending = error ? err_make(1, "ReadOnly") : Err();
    // The release hands back the error it was given, and that error decides between rollback and
    // commit. The file's part in the bracket ends here, so ending the bracket afterwards succeeds
    // in both passes.
    EXPECT_EQ(blockfile_release(f, pending).is_error(), error);
    EXPECT_FALSE(blockfile_end_update(Err()));
    const Bytes stored = read_file(path);
    EXPECT_EQ(stored.size(), error ? 512u : 512u + 2048) << "rolled back, or committed and flushed";
    if (!error) {
      // The new block follows the 512-byte header, so its byte 100 is at offset 612 of a file of
      // 512 + 2048 = 2560 bytes.
      EXPECT_EQ(stored[512 + 100], 0x77);
    }
  }
}

}  // namespace QB_FILE_NS
