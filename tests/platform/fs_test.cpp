/*
 * Checks the file system interface in two forms: the POSIX one on real files, and FaultFs, which
 * works on real files too but makes chosen calls fail and imitates what a crash or power cut
 * leaves behind. The FsTest helpers go through whichever file system they are handed. An Err is
 * true on failure, so ASSERT_FALSE round a call means that it succeeded. The crash tests keep one
 * order: write and sync a base state, change it, crash, then read the files again by name.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/fault_fs.h"
#include "platform/fs.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// A fresh folder of its own for each test.
class FsTest : public ::testing::Test {
 protected:
  FsTest()
      : tmp_(std::string("platform_fs_") +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()),
        dir_(tmp_.root()) {}

  std::string path(const char* leaf) const { return dir_ + "/" + leaf; }

  // Gives "<missing>" when the file cannot be opened, so that presence and contents are checked in
  // one comparison. It reads at most 256 bytes; longer files come back cut.
  static std::string read_all(FileSystem* fs, const std::string& p) {
    std::unique_ptr<FsFile> f;
    if (fs->open(p, FsOpenMode::kRead, &f)) return "<missing>";
    char buf[256];
    size_t got = 0;
    EXPECT_FALSE(f->read_at(0, buf, sizeof buf, &got));
    return std::string(buf, got);
  }

  // With sync the file's bytes are made to last, but not its name, which needs sync_dir on the
  // folder. A failed ASSERT here leaves only this helper; the calling test goes on.
  static void write_file(FileSystem* fs, const std::string& p, const std::string& data, bool sync) {
    std::unique_ptr<FsFile> f;
    ASSERT_FALSE(fs->open(p, FsOpenMode::kCreate, &f));
    size_t put = 0;
    ASSERT_FALSE(f->write_at(0, data.data(), data.size(), &put));
    if (sync) {
      ASSERT_FALSE(f->sync());
    }
    ASSERT_FALSE(f->close());
  }

  // Must stay declared before dir_: members are initialised in this order, and dir_ is taken from
  // tmp_.root().
  TestDir tmp_;
  std::string dir_;
};




TEST_F(FsTest, PosixReadsAndWritesAtOffsets) {
  FileSystem* fs = fs_posix();
  std::unique_ptr<FsFile> f;
  ASSERT_FALSE(fs->open(path("a"), FsOpenMode::kCreate, &f));
  size_t put = 0;
  // Writing at 4 in an empty file leaves a gap of four zero bytes, so the size becomes 4 + 4 = 8.
  ASSERT_FALSE(f->write_at(4, "WXYZ", 4, &put));
  EXPECT_EQ(put, 4u);
  uint64_t size = 0;
  ASSERT_FALSE(f->size(&size));
  EXPECT_EQ(size, 8u);

  char buf[16];
  size_t got = 99;
  ASSERT_FALSE(f->read_at(2, buf, sizeof buf, &got));  // short only at the end
  // 16 bytes were asked for at offset 2 of 8, so six come back: two zeros of the gap, then "WXYZ".
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(std::string(buf, got), std::string("\0\0WXYZ", 6));
  // Reading wholly past the end is no error; it succeeds with nothing read.
  ASSERT_FALSE(f->read_at(100, buf, 4, &got));
  EXPECT_EQ(got, 0u);

  ASSERT_FALSE(f->truncate(2));
  ASSERT_FALSE(f->size(&size));
  EXPECT_EQ(size, 2u);
  ASSERT_FALSE(f->sync());
  ASSERT_FALSE(f->close());
  // A closed file can still be called, and answers EBADF to a second close as well as to a read.
  EXPECT_EQ(f->close().code(), EBADF);
  EXPECT_EQ(f->read_at(0, buf, 1, &got).code(), EBADF);
}

TEST_F(FsTest, PosixOpenModes) {
  FileSystem* fs = fs_posix();
  std::unique_ptr<FsFile> f;
  EXPECT_EQ(fs->open(path("none"), FsOpenMode::kRead, &f).code(), ENOENT);
  EXPECT_EQ(fs->open(path("none"), FsOpenMode::kUpdate, &f).code(), ENOENT);
  // POSIX open itself lets a folder be opened for reading, so this refusal has to be made on top
  // of it.
  EXPECT_EQ(fs->open(dir_, FsOpenMode::kRead, &f).code(), EISDIR);
  EXPECT_EQ(f, nullptr);

  write_file(fs, path("b"), "hello", false);
  ASSERT_FALSE(fs->open(path("b"), FsOpenMode::kRead, &f));
  size_t put = 0;
  EXPECT_TRUE(f->write_at(0, "x", 1, &put));  // read only
  ASSERT_FALSE(fs->open(path("b"), FsOpenMode::kUpdate, &f));
  ASSERT_FALSE(f->write_at(0, "J", 1, &put));
  ASSERT_FALSE(f->close());
  // Update mode keeps the bytes that were not written over, unlike kCreate below.
  EXPECT_EQ(read_all(fs, path("b")), "Jello");
  ASSERT_FALSE(fs->open(path("b"), FsOpenMode::kCreate, &f));
  EXPECT_EQ(read_all(fs, path("b")), "");  // creating truncates
}

TEST_F(FsTest, PosixDirectoryOperations) {
  FileSystem* fs = fs_posix();
  // Made in the order b, a, so that the listing below shows names sorted and not in order of
  // creation.
  write_file(fs, path("b"), "new", false);
  write_file(fs, path("a"), "old", false);
  std::vector<std::string> names;
  ASSERT_FALSE(fs->list_dir(dir_, &names));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

  ASSERT_FALSE(fs->rename(path("b"), path("a")));  // replaces
  EXPECT_EQ(read_all(fs, path("a")), "new");
  EXPECT_EQ(fs->rename(path("b"), path("c")).code(), ENOENT);
  ASSERT_FALSE(fs->sync_dir(dir_));

  FsStat st;
  EXPECT_EQ(fs->stat(path("b"), &st).code(), ENOENT);
  // A missing name is an error and also sets a type that callers can test.
  EXPECT_EQ(st.type, FsObject::kNone);
  ASSERT_FALSE(fs->stat(path("a"), &st));
  EXPECT_EQ(st.type, FsObject::kFile);
  EXPECT_EQ(st.size, 3u);
  ASSERT_FALSE(fs->stat(dir_, &st));
  EXPECT_EQ(st.type, FsObject::kDirectory);

  // Nanoseconds since 1970, with digits down to the last place, so a time rounded to seconds would
  // fail below. The read-only change follows on purpose of order: it must leave the time as set.
  ASSERT_FALSE(fs->set_mtime(path("a"), 1234567890123456789));
  ASSERT_FALSE(fs->set_read_only(path("a"), true));
  ASSERT_FALSE(fs->stat(path("a"), &st));
  EXPECT_EQ(st.mtime_ns, 1234567890123456789);
  EXPECT_TRUE(st.read_only);
  ASSERT_FALSE(fs->set_read_only(path("a"), false));
  ASSERT_FALSE(fs->stat(path("a"), &st));
  EXPECT_FALSE(st.read_only);

  std::string temp;
  ASSERT_FALSE(fs->create_unique(dir_, "qb", &temp));
  EXPECT_EQ(fs_dir_of(temp), dir_);
  EXPECT_EQ(fs_leaf_of(temp).substr(0, 2), "qb");
  // That the remove succeeds shows that create_unique made the file and did not only choose a
  // name.
  ASSERT_FALSE(fs->remove(temp));
  EXPECT_EQ(fs->remove(temp).code(), ENOENT);
}

TEST_F(FsTest, PosixPermissionBitsReadBackAsSet) {
  FileSystem* fs = fs_posix();
  write_file(fs, path("a"), "x", false);
  FsStat st;
  // The bits must come back exactly, untouched by the umask. Even 0 can be read back, as stat
  // needs no permission on the file itself.
  for (uint32_t bits : {0600u, 0640u, 0755u, 0444u, 0u}) {
    SCOPED_TRACE(bits);
    ASSERT_FALSE(fs->set_permissions(path("a"), bits));
    ASSERT_FALSE(fs->stat(path("a"), &st));
    EXPECT_EQ(st.permissions, bits);
    // Read only means that the owner's write bit is clear: 0444 & 0200 is 0, while 0640 & 0200 is
    // not.
    EXPECT_EQ(st.read_only, (bits & 0200) == 0);
  }
  ASSERT_FALSE(fs->set_permissions(path("a"), 0600));
  EXPECT_EQ(fs->set_permissions(path("none"), 0600).code(), ENOENT);

  FaultFs fault;
  // Calls are numbered from 0, so this fails the first one.
  fault.fail_nth(FsOp::kSetPermissions, 0, EPERM);
  EXPECT_EQ(fault.set_permissions(path("a"), 0644).code(), EPERM);
  ASSERT_FALSE(fault.stat(path("a"), &st));
  // The failed call never reached the file, which keeps the 0600 set before.
  EXPECT_EQ(st.permissions, 0600u);
  ASSERT_FALSE(fault.set_permissions(path("a"), 0644));
  // Failed calls are counted too.
  EXPECT_EQ(fault.calls(FsOp::kSetPermissions), 2);
}

TEST(FsPaths, DirectoryAndLeaf) {
  EXPECT_EQ(fs_dir_of("/a/b/c"), "/a/b");
  // The folder of a name is never an empty string: the root gives "/", a bare leaf gives ".".
  EXPECT_EQ(fs_dir_of("/c"), "/");
  EXPECT_EQ(fs_dir_of("c"), ".");
  EXPECT_EQ(fs_leaf_of("/a/b/c"), "c");
  EXPECT_EQ(fs_leaf_of("c"), "c");
}

TEST(FsInstall, TestsPutTheirOwnFileSystemInPlace) {
  FaultFs fault;
  FileSystem* old = fs_install(&fault);
  EXPECT_EQ(old, fs_posix());
  EXPECT_EQ(fs_current(), &fault);
  // Installing null brings the POSIX file system back. This has to happen before the test ends,
  // since fault is a local.
  EXPECT_EQ(fs_install(nullptr), &fault);
  EXPECT_EQ(fs_current(), fs_posix());
}

TEST_F(FsTest, FaultsFailTheChosenCall) {
  FaultFs fs;
  fs.fail_nth(FsOp::kWrite, 1, EIO);  // the second write fails
  std::unique_ptr<FsFile> f;
  ASSERT_FALSE(fs.open(path("a"), FsOpenMode::kCreate, &f));
  size_t put = 9;
  EXPECT_FALSE(f->write_at(0, "ab", 2, &put));
  EXPECT_EQ(f->write_at(2, "cd", 2, &put).code(), EIO);
  // The first write left 2 here, so the 0 shows that a failing write sets the count itself.
  EXPECT_EQ(put, 0u);
  EXPECT_FALSE(f->write_at(2, "ef", 2, &put));  // only once
  EXPECT_EQ(fs.calls(FsOp::kWrite), 3);

  // Unlike fail_nth, this holds for every call until clear_faults.
  fs.fail_always(FsOp::kSync, EIO);
  EXPECT_EQ(f->sync().code(), EIO);
  EXPECT_EQ(f->sync().code(), EIO);
  fs.fail_always(FsOp::kRename, EXDEV);
  EXPECT_EQ(fs.rename(path("a"), path("b")).code(), EXDEV);
  fs.clear_faults();
  EXPECT_FALSE(f->sync());
  EXPECT_FALSE(f->close());
  // "ab" went to 0, "cd" failed, and "ef" took its place at 2.
  EXPECT_EQ(read_all(&fs, path("a")), "abef");
}

TEST_F(FsTest, AFullDiscGivesShortWrites) {
  FaultFs fs;
  std::unique_ptr<FsFile> f;
  ASSERT_FALSE(fs.open(path("a"), FsOpenMode::kCreate, &f));
  // Room for five bytes: "abc" leaves two, so "defg" stores "de" and reports ENOSPC with a count
  // of 2. A caller must therefore look at the count even when the write fails.
  fs.set_space_left(5);
  size_t put = 0;
  EXPECT_FALSE(f->write_at(0, "abc", 3, &put));
  EXPECT_EQ(f->write_at(3, "defg", 4, &put).code(), ENOSPC);
  EXPECT_EQ(put, 2u);
  EXPECT_EQ(f->write_at(5, "h", 1, &put).code(), ENOSPC);
  EXPECT_EQ(put, 0u);
  ASSERT_FALSE(f->close());
  EXPECT_EQ(read_all(&fs, path("a")), "abcde");
}

// Advisory locks belong to the open file: a second open of the same file
// conflicts as another process would, a file replaced under its name is
// not locked through its old open, and the opens of a process that
// stopped (the fault file system's restart and crash) hold none.
TEST_F(FsTest, LocksBelongToTheOpenFile) {
  write_file(fs_posix(), path("db"), "data", true);
  struct Case {
    FsLock first, second;
    bool conflict;
  };
  for (const Case c : {Case{FsLock::kExclusive, FsLock::kExclusive, true}, Case{FsLock::kExclusive, FsLock::kShared, true},
                       Case{FsLock::kShared, FsLock::kExclusive, true}, Case{FsLock::kShared, FsLock::kShared, false}}) {
    // Two opens in one process stand for two processes. That works only with locks tied to the
    // open file; the classic POSIX record locks belong to the process and would not conflict here.
    std::unique_ptr<FsFile> a, b;
    ASSERT_FALSE(fs_posix()->open(path("db"), FsOpenMode::kUpdate, &a));
    ASSERT_FALSE(fs_posix()->open(path("db"), FsOpenMode::kUpdate, &b));
    ASSERT_FALSE(a->lock(c.first));
    // A conflict is reported at once with EAGAIN instead of waiting.
    EXPECT_EQ(b->lock(c.second).code(), c.conflict ? EAGAIN : 0);
    // Let go, or closed: the other may have it.
    ASSERT_FALSE(a->lock(FsLock::kNone));
    // In the shared and shared case b already holds a lock, so this also turns a shared hold into
    // an exclusive one.
    EXPECT_FALSE(b->lock(FsLock::kExclusive));
    EXPECT_EQ(a->lock(FsLock::kShared).code(), EAGAIN);
    // Closing gives the lock up, without an unlock first.
    ASSERT_FALSE(b->close());
    EXPECT_FALSE(a->lock(FsLock::kExclusive));
  }
  // Opened, then replaced under its name before the lock.
  std::unique_ptr<FsFile> old;
  ASSERT_FALSE(fs_posix()->open(path("db"), FsOpenMode::kUpdate, &old));
  write_file(fs_posix(), path("fresh"), "fresh", true);
  ASSERT_FALSE(fs_posix()->rename(path("fresh"), path("db")));
  // No one else holds a lock, yet this is refused: the name now leads to the fresh file, and a
  // lock on the old one would guard nothing that others open.
  EXPECT_EQ(old->lock(FsLock::kExclusive).code(), EAGAIN);

  for (const bool crash : {false, true}) {
    FaultFs fs;
    std::unique_ptr<FsFile> dead, next;
    ASSERT_FALSE(fs.open(path("db"), FsOpenMode::kUpdate, &dead));
    ASSERT_FALSE(dead->lock(FsLock::kExclusive));
    ASSERT_FALSE(fs.open(path("db"), FsOpenMode::kUpdate, &next));
    EXPECT_EQ(next->lock(FsLock::kExclusive).code(), EAGAIN);
    if (crash) {
      ASSERT_TRUE(fs.crash());
    } else {
      // The next write stops the process, so the write below fails and the restart follows.
      fs.stop_at_write(0);
      size_t put = 0;
      EXPECT_TRUE(dead->write_at(0, "x", 1, &put));
      ASSERT_TRUE(fs.restart(false));
    }
    std::unique_ptr<FsFile> after;
    // The dead opens are still in scope, so the lock is free because of the crash or restart and
    // not because they were destroyed.
    ASSERT_FALSE(fs.open(path("db"), FsOpenMode::kUpdate, &after));
    EXPECT_FALSE(after->lock(FsLock::kExclusive)) << (crash ? "crash" : "restart");
    // EIO and not EAGAIN: the open is dead, whoever holds the lock now.
    EXPECT_EQ(dead->lock(FsLock::kExclusive).code(), EIO);
  }
}

// The commit lock is a second lock of the open file, apart from the first:
// a writer's exclusive hold of the first never stops readers sharing the
// commit lock, and the commit lock conflicts only with itself.  A process
// that stopped holds neither.
TEST_F(FsTest, TheCommitLockIsApartFromTheFilesLock) {
  write_file(fs_posix(), path("db"), "data", true);
  struct Case {
    FsLock writer, commit_a, commit_b;
    bool conflict;
  };
  // The first case is the one that matters for readers: a holds the file exclusively, and both
  // still share the commit lock.
  for (const Case c : {Case{FsLock::kExclusive, FsLock::kShared, FsLock::kShared, false},
                       Case{FsLock::kExclusive, FsLock::kExclusive, FsLock::kShared, true},
                       Case{FsLock::kNone, FsLock::kShared, FsLock::kExclusive, true}}) {
    std::unique_ptr<FsFile> a, b;
    ASSERT_FALSE(fs_posix()->open(path("db"), FsOpenMode::kUpdate, &a));
    ASSERT_FALSE(fs_posix()->open(path("db"), FsOpenMode::kUpdate, &b));
    ASSERT_FALSE(a->lock(c.writer));
    ASSERT_FALSE(a->lock_commit(c.commit_a));
    EXPECT_EQ(b->lock_commit(c.commit_b).code(), c.conflict ? EAGAIN : 0);
    // The file's lock is as it was: only the commit lock conflicted.
    EXPECT_EQ(b->lock(FsLock::kShared).code(), c.writer == FsLock::kExclusive ? EAGAIN : 0);
    // Where the writer took no lock, b has just got a shared one; it is dropped so that only the
    // commit lock is left to test.
    ASSERT_FALSE(b->lock(FsLock::kNone));
    ASSERT_FALSE(a->lock_commit(FsLock::kNone));
    EXPECT_FALSE(b->lock_commit(FsLock::kExclusive));
  }
  FaultFs fs;
  std::unique_ptr<FsFile> dead, after;
  ASSERT_FALSE(fs.open(path("db"), FsOpenMode::kUpdate, &dead));
  ASSERT_FALSE(dead->lock_commit(FsLock::kShared));
  // The open is dropped by the crash while it holds the shared commit lock, which would otherwise
  // refuse the exclusive one below.
  ASSERT_TRUE(fs.crash());
  ASSERT_FALSE(fs.open(path("db"), FsOpenMode::kUpdate, &after));
  EXPECT_FALSE(after->lock_commit(FsLock::kExclusive));
}

TEST_F(FsTest, ACrashLosesWhatWasNotSynced) {
  FaultFs fs;
  write_file(&fs, path("kept"), "synced", true);
  // From here both the bytes and the name of "kept" last; "new" gets neither sync.
  ASSERT_FALSE(fs.sync_dir(dir_));
  write_file(&fs, path("new"), "never synced", false);

  std::unique_ptr<FsFile> f;
  ASSERT_FALSE(fs.open(path("kept"), FsOpenMode::kUpdate, &f));
  size_t put = 0;
  ASSERT_FALSE(f->write_at(0, "CHANGED", 7, &put));

  ASSERT_TRUE(fs.crash());
  EXPECT_EQ(read_all(&fs, path("kept")), "synced");
  EXPECT_EQ(read_all(&fs, path("new")), "<missing>");
  // Files opened before the crash are dead.
  EXPECT_EQ(f->write_at(0, "x", 1, &put).code(), EIO);
  // Closing a dead file still succeeds, so cleaning up needs no special case after a crash.
  EXPECT_FALSE(f->close());

  // Synced changes survive a crash.
  ASSERT_FALSE(fs.open(path("kept"), FsOpenMode::kUpdate, &f));
  ASSERT_FALSE(f->write_at(0, "S", 1, &put));
  ASSERT_FALSE(f->sync());
  ASSERT_FALSE(f->write_at(1, "Y", 1, &put));
  ASSERT_TRUE(fs.crash());
  // The "S" at 0 was synced and stays; the "Y" at 1 came after the sync and is lost, or this would
  // read "SYnced".
  EXPECT_EQ(read_all(&fs, path("kept")), "Synced");
}

// A name made, removed or renamed lasts through a crash only once its
// folder was synced; the file's bytes only once the file was.
TEST_F(FsTest, ACrashLosesNameChangesNotSynced) {
  FaultFs fs;
  write_file(&fs, path("old"), "old bytes", true);
  write_file(&fs, path("gone"), "removed", true);
  ASSERT_FALSE(fs.sync_dir(dir_));
  // Its bytes are synced but its folder is not, so after the crash no name leads to them.
  write_file(&fs, path("made"), "made and synced", true);
  ASSERT_FALSE(fs.remove(path("gone")));
  write_file(&fs, path("fresh"), "fresh bytes", true);
  ASSERT_FALSE(fs.rename(path("fresh"), path("old")));
  ASSERT_TRUE(fs.crash());
  EXPECT_EQ(read_all(&fs, path("made")), "<missing>");
  EXPECT_EQ(read_all(&fs, path("gone")), "removed");
  EXPECT_EQ(read_all(&fs, path("old")), "old bytes");
  // The name was made after the last folder sync, so undoing the rename does not bring it back
  // either.
  EXPECT_EQ(read_all(&fs, path("fresh")), "<missing>");

  write_file(&fs, path("fresh"), "fresh bytes", true);
  ASSERT_FALSE(fs.rename(path("fresh"), path("old")));
  ASSERT_FALSE(fs.remove(path("gone")));
  // The same rename and removal as before; this one sync makes both last.
  ASSERT_FALSE(fs.sync_dir(dir_));
  ASSERT_TRUE(fs.crash());
  EXPECT_EQ(read_all(&fs, path("old")), "fresh bytes");
  EXPECT_EQ(read_all(&fs, path("gone")), "<missing>");
}

// A power cut keeps every sector not synced, none, or some: each 512-byte
// sector of a file holds its bytes as synced or as written since, and the
// folder's name changes are kept in order up to one of them.  A cut at a
// sync stops the process there.
TEST_F(FsTest, APowerCutKeepsSomeSectorsAndAPrefixOfTheNameChanges) {
  // Four sectors of 512 bytes, each all "a" or all "b", so one letter tells which version a sector
  // holds.
  const std::string synced(2048, 'a'), written(2048, 'b');
  std::set<std::string> seen;
  // The seed picks what is kept, so a failing cut can be repeated from the number printed.
  for (uint32_t seed = 0; seed < 40; ++seed) {
    FaultFs fs;
    write_file(&fs, path("data"), synced, true);
    ASSERT_FALSE(fs.sync_dir(dir_));
    std::unique_ptr<FsFile> f;
    ASSERT_FALSE(fs.open(path("data"), FsOpenMode::kUpdate, &f));
    size_t put = 0;
    ASSERT_FALSE(f->write_at(0, written.data(), written.size(), &put));
    write_file(&fs, path("one"), "1", true);
    write_file(&fs, path("two"), "2", true);
    ASSERT_TRUE(fs.power_cut(FaultFs::Cut::kKeepSome, seed));
    // Read directly because read_all stops at 256 bytes, half of the first sector.
    std::ifstream in(path("data"), std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), {});
    std::string sectors;
    for (size_t at = 0; at < now.size(); at += 512) {
      const std::string sector = now.substr(at, 512);
      // Compares the whole sector, so one that mixes old and new bytes fails.
      ASSERT_TRUE(sector == synced.substr(0, 512) || sector == written.substr(0, 512)) << seed;
      sectors += sector[0];
    }
    seen.insert(sectors);
    const bool one = read_all(&fs, path("one")) == "1", two = read_all(&fs, path("two")) == "2";
    // "one" was made before "two" and the folder was not synced since, so the cut may keep
    // neither, the first or both, but not the second alone.
    EXPECT_TRUE(one || !two) << "the second name kept without the first";
    f.reset();
  }
  // Four sectors allow 16 patterns such as "abba". Keeping all or nothing would give only two.
  EXPECT_GT(seen.size(), 4u) << "sectors kept in many ways";

  FaultFs fs;
  write_file(&fs, path("data"), synced, true);
  // Counted from this call, not from the start: write_file has already synced once, and it is the
  // next sync that stops.
  fs.stop_at_sync(0);
  std::unique_ptr<FsFile> f;
  ASSERT_FALSE(fs.open(path("data"), FsOpenMode::kUpdate, &f));
  size_t put = 0;
  ASSERT_FALSE(f->write_at(0, written.data(), 10, &put));
  EXPECT_EQ(f->sync().code(), EIO);
  EXPECT_TRUE(fs.stopped());
  // Keeps even what the stopped sync did not confirm, so the ten new bytes are found below. The
  // cut also starts the process again, as stopped() then shows.
  ASSERT_TRUE(fs.power_cut(FaultFs::Cut::kKeepAll));
  EXPECT_FALSE(fs.stopped());
  EXPECT_EQ(read_all(&fs, path("data")).substr(0, 10), written.substr(0, 10));
}

}  // namespace QB_FILE_NS
