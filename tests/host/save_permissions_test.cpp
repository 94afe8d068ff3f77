// A save replaces a file by a new one written beside it; the new file must
// keep the permission bits of the one it replaces, or a private file would
// come out of every save readable by everyone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "host/file_ops.h"
#include "host/filetype.h"
#include "platform/fault_fs.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// The three ways a file is replaced by a whole new one.
enum class SaveKind { kWhole, kPieces, kReplace };

const char* kind_name(SaveKind kind) {
  switch (kind) {
    case SaveKind::kWhole: return "whole";
    case SaveKind::kPieces: return "pieces";
    case SaveKind::kReplace: return "replace";
  }
  return "?";
}

class SavePermissionsTest : public ::testing::Test {
 protected:
  // A known umask, so that a new file's default bits are known.
  SavePermissionsTest() : old_mask_(::umask(022)) {}
  ~SavePermissionsTest() override {
    fs_install(nullptr);
    ::umask(old_mask_);
  }

  std::string path(const std::string& leaf) const { return dir_.path(leaf); }

  void write(const std::string& leaf, const std::string& data) {
    std::unique_ptr<FsFile> f;
    ASSERT_FALSE(fs_posix()->open(path(leaf), FsOpenMode::kCreate, &f));
    size_t put = 0;
    ASSERT_FALSE(f->write_at(0, data.data(), data.size(), &put));
    ASSERT_FALSE(f->close());
  }

  std::string read(const std::string& leaf) {
    std::unique_ptr<FsFile> f;
    if (fs_posix()->open(path(leaf), FsOpenMode::kRead, &f)) return "<missing>";
    std::string data(4096, '\0');
    size_t got = 0;
    EXPECT_FALSE(f->read_at(0, data.data(), data.size(), &got));
    data.resize(got);
    return data;
  }

  unsigned mode(const std::string& leaf) {
    struct stat st {};
    if (::stat(path(leaf).c_str(), &st) != 0) return 01000;  // not there
    return st.st_mode & 0777;
  }

  std::vector<std::string> names() {
    std::vector<std::string> n;
    EXPECT_FALSE(fs_posix()->list_dir(dir_.root(), &n));
    return n;
  }

  // Saves `data` as `leaf` the chosen way (a replace moves "source" over it).
  Err save(SaveKind kind, const std::string& leaf, const std::string& data) {
    const std::string p = path(leaf);
    switch (kind) {
      case SaveKind::kWhole:
        return windfile_save_typed(p.c_str(), kFileTypeText, data.data(), static_cast<uint32_t>(data.size()));
      case SaveKind::kPieces:
        return windfile_save_pieces(
            p.c_str(), -1, [&](const SavePut& put) { return put(data.data(), static_cast<uint32_t>(data.size())); },
            false);
      case SaveKind::kReplace:
        write("source", data);
        if (HasFatalFailure()) return err_make(1, "no source");
        return windfile_replace(p.c_str(), path("source").c_str(), 0, false);
    }
    return {};
  }

  TestDir dir_{"host_save_permissions"};
  mode_t old_mask_;
};

constexpr SaveKind kKinds[] = {SaveKind::kWhole, SaveKind::kPieces, SaveKind::kReplace};

TEST_F(SavePermissionsTest, AReplacedFileKeepsItsPermissionBits) {
  for (SaveKind kind : kKinds) {
    for (unsigned bits : {0600u, 0640u, 0604u, 0700u, 0664u}) {
      SCOPED_TRACE(std::string(kind_name(kind)) + " " + std::to_string(bits));
      write("doc", "old");
      ASSERT_EQ(::chmod(path("doc").c_str(), bits), 0);
      ASSERT_FALSE(save(kind, "doc", "new"));
      EXPECT_EQ(read("doc"), "new");
      EXPECT_EQ(mode("doc"), bits);
      ASSERT_EQ(::unlink(path("doc").c_str()), 0);
    }
  }
}

TEST_F(SavePermissionsTest, ANewFileHasTheDefaultBits) {
  for (SaveKind kind : kKinds) {
    for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
      SCOPED_TRACE(std::string(kind_name(kind)) + " " + std::to_string(mask));
      ::umask(mask);
      ASSERT_FALSE(save(kind, "fresh", "new"));
      EXPECT_EQ(read("fresh"), "new");
      EXPECT_EQ(mode("fresh"), 0666u & ~static_cast<unsigned>(mask));
      ASSERT_EQ(::unlink(path("fresh").c_str()), 0);
    }
  }
}

// The table of recorded file types is itself replaced by a new file at
// each change: it keeps its bits too.
TEST_F(SavePermissionsTest, TheTableOfTypesKeepsItsBits) {
  ASSERT_FALSE(save(SaveKind::kWhole, "doc", "one"));
  ASSERT_EQ(::chmod(path("RISCOS.EA").c_str(), 0600), 0);
  ASSERT_FALSE(windfile_save_typed(path("doc").c_str(), kFileTypeCsv, "a,b", 3));
  EXPECT_EQ(file_type_of(path("doc")), kFileTypeCsv);
  EXPECT_EQ(mode("RISCOS.EA"), 0600u);
}

// When the bits cannot be passed on, the save fails before anything is
// replaced: the old file, its bits and its recorded type stay, and the new
// file is gone.
TEST_F(SavePermissionsTest, BitsThatCannotBeSetFailTheSaveAndChangeNothing) {
  FaultFs fault;
  for (SaveKind kind : kKinds) {
    SCOPED_TRACE(kind_name(kind));
    ASSERT_FALSE(windfile_save_typed(path("doc").c_str(), kFileTypeCsv, "a,b\n", 4));
    ASSERT_EQ(::chmod(path("doc").c_str(), 0600), 0);
    const std::string table = read("RISCOS.EA");
    const std::vector<std::string> before = names();
    if (kind == SaveKind::kReplace) write("source", "new");
    fs_install(&fault);
    fault.fail_always(FsOp::kSetPermissions, EPERM);
    const int calls = fault.calls(FsOp::kSetPermissions);
    Err e = kind == SaveKind::kReplace ? windfile_replace(path("doc").c_str(), path("source").c_str(), 0, false)
                                       : save(kind, "doc", "new data");
    EXPECT_GT(fault.calls(FsOp::kSetPermissions), calls);
    fault.clear_faults();
    fs_install(nullptr);
    EXPECT_TRUE(e);
    if (kind != SaveKind::kReplace) {
      EXPECT_EQ(std::string(e.text()), "Couldn't save file '" + path("doc") + "'");
    }
    EXPECT_EQ(read("doc"), "a,b\n");
    EXPECT_EQ(mode("doc"), 0600u);
    EXPECT_EQ(file_type_of(path("doc")), kFileTypeCsv);
    EXPECT_EQ(read("RISCOS.EA"), table);
    if (kind == SaveKind::kReplace) {
      EXPECT_EQ(read("source"), "new");  // the source stays for the caller
      ASSERT_EQ(::unlink(path("source").c_str()), 0);
    }
    EXPECT_EQ(names(), before);  // nothing left beside
  }
}

}  // namespace QB_FILE_NS
