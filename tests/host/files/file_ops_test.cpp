/*
 * Exercises the host's file operations on real files in a scratch directory: types, catalogue
 * details, saving, renaming, removing, loading and times. Tests prepare and inspect files through
 * fs_posix(), while the operations under test can be sent through an installed FaultFs that makes
 * chosen calls fail or counts them. An Err is true when it carries a failure, so ASSERT_FALSE
 * around a call means that it succeeded. Failure cases check the message and also what is left on
 * disc: old contents, type, permission bits and the list of names. The file system hook, the
 * question box hook and the umask are shared by the process, so whatever a test changes has to be
 * put back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "host/files/file_ops.h"
#include "host/files/filetype.h"
#include "host/files/riscos_ea.h"
#include "host/services/upcalls.h"
#include "platform/fault_fs.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

class FileOpsTest : public ::testing::Test {
 protected:
  // A FaultFs is a local of the test body and is already destroyed here; taking it out keeps the
  // next test from calling through a dangling pointer, even when an ASSERT ended the body early.
  void TearDown() override { fs_install(nullptr); }

  std::string path(const std::string& leaf) { return dir_.path(leaf); }

  // An ASSERT that fails here returns from this helper alone, and the calling test runs on unless
  // it looks at HasFatalFailure() as save() does below.
  void write(const std::string& leaf, const std::string& data) {
    std::unique_ptr<FsFile> f;
    ASSERT_FALSE(fs_posix()->open(path(leaf), FsOpenMode::kCreate, &f));
    size_t put = 0;
    ASSERT_FALSE(f->write_at(0, data.data(), data.size(), &put));
    ASSERT_FALSE(f->close());
  }

  // Any failure to open reads as "<missing>", so a test can compare one string for both contents
  // and absence. At most 4096 bytes come back; a longer file would be cut.
  std::string read(const std::string& leaf) {
    std::unique_ptr<FsFile> f;
    if (fs_posix()->open(path(leaf), FsOpenMode::kRead, &f)) return "<missing>";
    std::string data(4096, '\0');
    size_t got = 0;
    EXPECT_FALSE(f->read_at(0, data.data(), data.size(), &got));
    data.resize(got);
    return data;
  }

  // The tests compare this list element by element, so the order counts: capitals come before
  // small letters, as in "Note", "f", "riscos.ea".
  std::vector<std::string> names() {
    std::vector<std::string> n;
    EXPECT_FALSE(fs_posix()->list_dir(dir_.root(), &n));
    return n;
  }

  TestDir dir_{"host_file_ops"};
};

// Nanoseconds in a second, the unit in which the file system layer takes and gives modification
// times.
constexpr int64_t kNs = 1000000000;


// The type attribute as the file system holds it ("" none).
std::string type_attribute(const std::string& p) {
  // A failed read counts as no attribute, so an unsupported file system and an untyped file look
  // the same here.
  std::string value;
  if (fs_posix()->get_attribute(p, kFileTypeAttribute, &value)) return "";
  return value;
}

TEST_F(FileOpsTest, SettingTheTypeKeepsItInTheFilesAttributeAndWritesNoTable) {
  // The explicit length makes 4 control bytes and 7 characters, the 11 checked below. With no
  // extension and no attribute the file is reported as plain data.
  write("Letter", std::string("\x01\x02\x03\x04 binary", 11));
  // A fixed time makes the exec word predictable; it is compared below with the low word of the
  // same instant.
  ASSERT_FALSE(fs_posix()->set_mtime(path("Letter"), 1000 * kNs));
  CatInfo before;
  ASSERT_FALSE(windfile_catinfo(path("Letter").c_str(), &before));
  EXPECT_EQ(load_word_type(before.load), kFileTypeData);

  // The type sits in bits 8 to 19 of the load word: 0xFFF00 shifted right by 8 is 0xFFF, stored as
  // the text "fff".
  ASSERT_FALSE(windfile_setinfo(path("Letter").c_str(), 0xFFF00, 0, -1));

  EXPECT_EQ(type_attribute(path("Letter")), "fff");
  EXPECT_EQ(names(), (std::vector<std::string>{"Letter"}));  // no RISCOS.EA
  RiscosTime t;
  time_from_filetime(1000 * kNs, &t);
  CatInfo after;
  ASSERT_FALSE(windfile_catinfo(path("Letter").c_str(), &after));
  EXPECT_EQ(after.object_type, kObjectFile);
  EXPECT_EQ(load_word_type(after.load), kFileTypeText);
  EXPECT_EQ(after.exec, t.low);  // the host's own time stamp
  EXPECT_EQ(after.length, 11u);

  // A stamped load word gives its type the same way; words without a type
  // (load and exec addresses, or none) and attributes keep nothing.
  ASSERT_FALSE(windfile_setinfo(path("Letter").c_str(), 0xFFFC2712, 0x34567890, -1));
  // 0xFFFC2712 splits into the 0xFFF mark of a stamped file, the type 0xC27 and 0x12, the top byte
  // of the time.
  EXPECT_EQ(file_type_of(path("Letter")), kFileTypeDatabase);
  ASSERT_FALSE(windfile_setinfo(path("Letter").c_str(), 0x8000, 0x8000, 0x19));
  ASSERT_FALSE(windfile_setinfo(path("Letter").c_str(), 0, 0, 0x19));
  // Both calls above report success, yet the type set before them is still there: words that carry
  // no type do not clear one.
  EXPECT_EQ(type_attribute(path("Letter")), "c27");
  EXPECT_EQ(names(), (std::vector<std::string>{"Letter"}));
  EXPECT_STREQ(windfile_setinfo(path("None").c_str(), 0xC2700, 0, -1).text(),
               ("File '" + path("None") + "' not found").c_str());
}

// A table the directory already has is read (whatever the case of its
// name, stray bytes after its last record no record), and never written:
// a type set now goes to the file's attribute, which decides before it.
TEST_F(FileOpsTest, AnExistingTableIsReadAndNeverWritten) {
  // The table is built by hand: each record starts with the leaf name and has its load word,
  // little endian, at offset 16. 0xFFFDFE00 gives Note the type 0xDFE and 0xFFFAFF00 gives f the
  // type 0xAFF.
  write("Note", "text");
  write("f", "data");
  std::string table(2 * kEaRecordSize, '\0');
  // The name is stored in capitals while the file is "Note", so the lookup has to ignore case.
  std::memcpy(table.data(), "NOTE", 4);
  put_le32(table.data() + 16, 0xFFFDFE00);
  std::memcpy(table.data() + kEaRecordSize, "F", 1);
  put_le32(table.data() + kEaRecordSize + 16, 0xFFFAFF00);
  // These 7 bytes are too few for a record but begin with the name F; a reader that took them for
  // one could give f the wrong type.
  table += std::string("F\0\0junk", 7);
  write("riscos.ea", table);
  // The table's own name is in small letters here, and the path that comes back uses the name
  // found on disc.
  EXPECT_EQ(ea_path_for(path("Note")), path("riscos.ea"));
  EXPECT_EQ(file_type_of(path("Note")), kFileTypeCsv);
  EXPECT_EQ(file_type_of(path("f")), kFileTypeDraw);

  ASSERT_FALSE(windfile_setinfo(path("Note").c_str(), 0xC2700, 0, -1));
  ASSERT_FALSE(windfile_save_typed(path("f").c_str(), kFileTypeText, "new", 3));
  EXPECT_EQ(file_type_of(path("Note")), kFileTypeDatabase);
  EXPECT_EQ(file_type_of(path("f")), kFileTypeText);
  // The comparison covers the whole table, stray tail included, so even a rewrite of equal records
  // that tidied the end would show.
  EXPECT_EQ(read("riscos.ea"), table);
  EXPECT_EQ(names(), (std::vector<std::string>{"Note", "f", "riscos.ea"}));
}

TEST_F(FileOpsTest, LongLeavesKeepTheirTypeToo) {
  // Forty characters do not fit in the 16 bytes that stand before the load word in a table record,
  // so the type can't depend on that layout.
  std::string leaf(40, 'L');
  write(leaf, "plain text here");
  ASSERT_FALSE(windfile_setinfo(path(leaf).c_str(), 0xC2700, 0, -1));
  EXPECT_EQ(file_type_of(path(leaf)), kFileTypeDatabase);
  EXPECT_EQ(names(), (std::vector<std::string>{leaf}));
}

// Where the file system keeps no extended attributes, nothing is kept and
// nothing fails: the name's extension gives the type.
TEST_F(FileOpsTest, WithoutAttributesTheExtensionGivesTheType) {
  FaultFs fault;
  fs_install(&fault);
  // ENOTSUP means that the file system has no attributes at all and is passed over quietly, unlike
  // the ENOSPC and EIO of the next test, which are reported.
  fault.fail_always(FsOp::kSetAttribute, ENOTSUP);
  fault.fail_always(FsOp::kGetAttribute, ENOTSUP);
  write("list.csv", "a\tb\n");
  ASSERT_FALSE(windfile_setinfo(path("list.csv").c_str(), 0xFFF00, 0, -1));
  ASSERT_FALSE(windfile_save_typed(path("data.qb1").c_str(), kFileTypeDatabase, "x", 1));
  // Text was asked for above, but with nowhere to keep it the .csv ending still decides.
  EXPECT_EQ(file_type_of(path("list.csv")), kFileTypeCsv);
  EXPECT_EQ(file_type_of(path("data.qb1")), kFileTypeDatabase);
  fault.clear_faults();
  fs_install(nullptr);
  // Read with the faults gone, the attribute is still absent, so nothing was stored behind the
  // failure.
  EXPECT_EQ(type_attribute(path("data.qb1")), "");
  EXPECT_EQ(names(), (std::vector<std::string>{"data.qb1", "list.csv"}));
}

TEST_F(FileOpsTest, AnAttributeThatCannotBeWrittenIsAnError) {
  write("g", "more");
  FaultFs fault;
  fs_install(&fault);
  // The index counts from the moment the fault is set, so 0 means the next such call; that is why
  // 0 works again below after one call has already failed.
  fault.fail_nth(FsOp::kSetAttribute, 0, ENOSPC);
  EXPECT_STREQ(windfile_setinfo(path("g").c_str(), 0xC2700, 0, -1).text(), "Disc full");
  // A full disc has a short message of its own, while other errors name the file and add the
  // system's reason.
  fault.fail_nth(FsOp::kSetAttribute, 0, EIO);
  EXPECT_EQ(std::string(windfile_setinfo(path("g").c_str(), 0xC2700, 0, -1).text()),
            "Could not write '" + path("g") + "': " + std::strerror(EIO));
  fault.clear_faults();
  fs_install(nullptr);
  EXPECT_EQ(read("g"), "more");
  EXPECT_EQ(type_attribute(path("g")), "");
  EXPECT_EQ(names(), (std::vector<std::string>{"g"}));
}

TEST_F(FileOpsTest, CatalogueInformationOfEachKindOfObject) {
  CatInfo info;
  // Start with a value that is no expected result, so the test proves that a missing object is
  // written to info and not just left as it was. Absence is an answer here, not an error.
  info.object_type = 9;
  ASSERT_FALSE(windfile_catinfo(path("none").c_str(), &info));
  EXPECT_EQ(info.object_type, kObjectNotFound);

  ASSERT_FALSE(windfile_catinfo(dir_.root().c_str(), &info));
  EXPECT_EQ(info.object_type, kObjectDirectory);

  write("ro.txt", "read only");
  ASSERT_FALSE(fs_posix()->set_read_only(path("ro.txt"), true));
  ASSERT_FALSE(windfile_catinfo(path("ro.txt").c_str(), &info));
  EXPECT_EQ(info.attributes, kAttrReadOnly);
  EXPECT_EQ(info.length, 9u);

  int type = 0;
  uint32_t load = 0, exec = 0, length = 1;
  ASSERT_FALSE(file_read_catinfo(path("ro.txt").c_str(), &type, &load, &exec, &length));
  EXPECT_EQ(type, kFileTypeText);
  EXPECT_EQ(load, info.load);
  EXPECT_EQ(exec, info.exec);
  EXPECT_EQ(length, 9u);
  // Outputs that the caller does not want may be null. The length still holds 9 from the file
  // above, so the 0 below shows that it is set for a directory too.
  ASSERT_FALSE(file_read_catinfo(dir_.root().c_str(), &type, nullptr, nullptr, &length));
  EXPECT_EQ(type, kFileTypeDirectory);
  EXPECT_EQ(length, 0u);
  ASSERT_FALSE(file_object_type(path("none").c_str(), &type));
  EXPECT_EQ(type, -1);
  // A name with a control character is answered like a missing object, type -1 and no error.
  ASSERT_FALSE(file_object_type("\x01name", &type));
  EXPECT_EQ(type, -1);
}

TEST_F(FileOpsTest, AccessFlagsFollowTheAttributes) {
  // Just the top two bits, 0x80 and 0x40, are worked out from the attributes; the low six pass
  // through. So 0x41 with attributes 0x02 gives 0x81, and 0xFF with no attributes gives 0x3F.
  struct Case {
    uint32_t attributes, flags_in, flags_out;
  } cases[] = {
      {0x33, 0x00, 0xC0}, {0x19, 0xC0, 0x40}, {0x02, 0x41, 0x81},
      {0x80, 0x00, 0xC0}, {0x00, 0xFF, 0x3F},
  };
  for (const Case& c : cases) {
    CatInfo info;
    info.attributes = c.attributes;
    EXPECT_EQ(catinfo_access_flags(info, c.flags_in), c.flags_out) << c.attributes;
  }
}

TEST_F(FileOpsTest, RemovingFiles) {
  // Removing what is not there counts as done, so callers need not look first.
  EXPECT_FALSE(windfile_remove(path("none").c_str()));
  write("ro", "x");
  ASSERT_FALSE(fs_posix()->set_read_only(path("ro"), true));
  EXPECT_FALSE(windfile_remove(path("ro").c_str()));
  EXPECT_EQ(read("ro"), "<missing>");

  FaultFs fault;
  fs_install(&fault);
  write("ro", "x");
  ASSERT_FALSE(fs_posix()->set_read_only(path("ro"), true));
  fault.fail_nth(FsOp::kRemove, 0, EACCES);  // refused once: cleared, then removed
  EXPECT_FALSE(windfile_remove(path("ro").c_str()));
  EXPECT_EQ(read("ro"), "<missing>");

  write("f", "x");
  fault.fail_always(FsOp::kRemove, EACCES);
  // The refused-access message cuts the path to its first 64 characters; the message for other
  // errors, below, has it whole.
  EXPECT_EQ(std::string(windfile_remove(path("f").c_str()).text()),
            "Insufficient access to remove file '" + path("f").substr(0, 64) + "'");
  fault.fail_always(FsOp::kRemove, EIO);
  Err e = windfile_remove(path("f").c_str());
  EXPECT_EQ(e.number(), 0u);
  EXPECT_EQ(std::string(e.text()), "Could not remove '" + path("f") + "': " + std::strerror(EIO));
  // With no earlier error the removal's own failure is returned; in the last check, where the file
  // can be removed, the status handed in comes back.
  EXPECT_STREQ(windfile_remove_pass(path("f").c_str(), Err()).text(), e.text());
  fault.clear_faults();
  EXPECT_TRUE(windfile_remove_pass(path("f").c_str(), Err::status(2)).is_status());
}

TEST_F(FileOpsTest, RenamingNeverReplaces) {
  write("a", "A");
  write("b", "B");
  // A missing source and an existing target are each refused by name, and the check on "b" shows
  // that its contents survived the refusal.
  EXPECT_EQ(std::string(windfile_rename(path("none").c_str(), path("c").c_str()).text()),
            "File '" + path("none") + "' not found");
  EXPECT_EQ(std::string(windfile_rename(path("a").c_str(), path("b").c_str()).text()),
            "File '" + path("b") + "' already exists");
  EXPECT_EQ(read("b"), "B");
  EXPECT_FALSE(windfile_rename(path("a").c_str(), path("c").c_str()));
  EXPECT_EQ(read("c"), "A");
}

TEST_F(FileOpsTest, ReplacingIsOneStepAndKeepsBothFilesOnFailure) {
  write("target", "old");
  write("source", "new");

  FaultFs fault;
  fs_install(&fault);
  // EXDEV is what a rename across file systems gives. The replace must report it and leave both
  // files, not clear the target first.
  fault.fail_always(FsOp::kRename, EXDEV);
  EXPECT_TRUE(windfile_replace(path("target").c_str(), path("source").c_str(), 0, false));
  EXPECT_EQ(read("target"), "old");
  EXPECT_EQ(read("source"), "new");

  fault.clear_faults();
  // The sync comes before the rename, so when it fails neither name has moved and both files still
  // have their own data.
  fault.fail_nth(FsOp::kSync, 0, EIO);  // the new data could not be made durable
  EXPECT_TRUE(windfile_replace(path("target").c_str(), path("source").c_str(), 0, true));
  EXPECT_EQ(read("target"), "old");
  EXPECT_EQ(read("source"), "new");

  EXPECT_TRUE(windfile_replace(path("target").c_str(), path("none").c_str(), 0, false));
  EXPECT_EQ(read("target"), "old");

  // The calls above share this FaultFs and its counts, so the number is taken here and only the
  // successful replace is measured.
  int removes = fault.calls(FsOp::kRemove);
  ASSERT_FALSE(windfile_replace(path("target").c_str(), path("source").c_str(), 0, false));
  EXPECT_EQ(fault.calls(FsOp::kRemove), removes);  // no window without a target
  EXPECT_EQ(read("target"), "new");
  EXPECT_EQ(read("source"), "<missing>");
}

TEST_F(FileOpsTest, SavingReplacesTheOldFileOnlyWhenTheNewOneIsWhole) {
  ASSERT_FALSE(windfile_save_typed(path("doc").c_str(), kFileTypeCsv, "a,b\n", 4));
  EXPECT_EQ(read("doc"), "a,b\n");
  EXPECT_EQ(file_type_of(path("doc")), kFileTypeCsv);

  FaultFs fault;
  fs_install(&fault);
  // Room for 2 of the 100 bytes: the write stops part way, and the unfinished file beside "doc"
  // must be gone when the names are listed.
  fault.set_space_left(2);
  std::string big(100, 'z');
  EXPECT_STREQ(windfile_save_typed(path("doc").c_str(), kFileTypeText, big.data(), 100).text(), "Disc full");
  EXPECT_EQ(read("doc"), "a,b\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"doc"}));

  fault.clear_faults();
  // POSIX would let a rename replace a read-only file, since the directory's permissions decide
  // that, so the save has to check the target itself.
  ASSERT_FALSE(fs_posix()->set_read_only(path("doc"), true));
  EXPECT_EQ(std::string(windfile_save_typed(path("doc").c_str(), kFileTypeText, "x", 1).text()),
            "Couldn't create file '" + path("doc") + "'");

  // The type comes out of the stamped word: 0xFFFFFF33 holds 0xFFF as its type and 0x33 as the
  // time's top byte.
  ASSERT_FALSE(windfile_save(path("stamped").c_str(), 0xFFFFFF33, 0x6E996A00, "hi", 2));
  CatInfo info;
  ASSERT_FALSE(windfile_catinfo(path("stamped").c_str(), &info));
  EXPECT_EQ(load_word_type(info.load), kFileTypeText);
  fs_install(nullptr);
  EXPECT_EQ(names(), (std::vector<std::string>{"doc", "stamped"}));
}

// The type is kept on the new file before it takes the name: a type that
// cannot be kept, or a rename that fails after it, leaves the old file with
// its old type; a save reported as done has the new file and type.
TEST_F(FileOpsTest, ASaveThatCannotKeepItsTypeLeavesTheOldFileAndType) {
  ASSERT_FALSE(windfile_save_typed(path("doc").c_str(), kFileTypeCsv, "a,b\n", 4));
  ASSERT_FALSE(windfile_save_typed(path("other").c_str(), kFileTypeText, "o", 1));
  struct Case {
    const char* leaf;
    int fault;  // 0: the type cannot be kept (no room); 1: the data's rename fails
  };
  FaultFs fault;
  // An existing target and a new one are each tried with both faults: the first must keep its old
  // contents and type, the second must not appear at all.
  for (const Case& c : {Case{"doc", 0}, Case{"doc", 1}, Case{"fresh", 0}, Case{"fresh", 1}}) {
    SCOPED_TRACE(std::string(c.leaf) + " " + std::to_string(c.fault));
    fs_install(&fault);
    fault.clear_faults();
    const std::string data(64, 'z');
    if (c.fault == 0) fault.fail_nth(FsOp::kSetAttribute, 0, ENOSPC);
    else fault.fail_nth(FsOp::kRename, 0, EIO);
    const std::string p = path(c.leaf);
    Err e = windfile_save_typed(p.c_str(), kFileTypeDraw, data.data(), uint32_t(data.size()));
    fault.clear_faults();
    // The faults go before anything is checked, since file_type_of() would otherwise ask through
    // the same faulty file system.
    fs_install(nullptr);
    EXPECT_TRUE(e);
    // The cause shows in the text: no room for the type is reported as a full disc, a failed
    // rename as a file that could not be saved.
    EXPECT_EQ(std::string(e.text()), c.fault == 0 ? std::string("Disc full") : "Couldn't save file '" + p + "'");
    if (std::string(c.leaf) == "doc") {
      EXPECT_EQ(read("doc"), "a,b\n");
      EXPECT_EQ(file_type_of(p), kFileTypeCsv);
    } else {
      EXPECT_EQ(read("fresh"), "<missing>");
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"doc", "other"}));  // no leftovers
  }

  // Room for both: the new file and its type, stamped with its own time.
  ASSERT_FALSE(windfile_save_typed(path("doc").c_str(), kFileTypeDraw, "Draw", 4));
  EXPECT_EQ(read("doc"), "Draw");
  EXPECT_EQ(file_type_of(path("doc")), kFileTypeDraw);
  EXPECT_EQ(type_attribute(path("doc")), "aff");
  EXPECT_EQ(file_type_of(path("other")), kFileTypeText);
}

TEST_F(FileOpsTest, SavingInPiecesReplacesTheOldFileOnlyWhenEveryPieceArrived) {
  // Builds a producer that puts each part in turn and then returns fail_after. QB_TRY leaves at
  // the first put that fails, so that error reaches the save. The parts are captured by value
  // because the parameters are gone when the producer runs.
  const auto pieces = [](std::vector<std::string> parts, Err fail_after = Err()) {
    return [parts, fail_after](const SavePut& put) -> Err {
      for (const std::string& p : parts) QB_TRY(put(p.data(), static_cast<uint32_t>(p.size())));
      return fail_after;
    };
  };
  ASSERT_FALSE(windfile_save_pieces(path("doc").c_str(), kFileTypeCsv, pieces({"a,", "b\n"}), false));
  EXPECT_EQ(read("doc"), "a,b\n");
  EXPECT_EQ(file_type_of(path("doc")), kFileTypeCsv);

  // The producer fails half way: the old file stays whole, nothing is left beside it.
  Err failed = windfile_save_pieces(path("doc").c_str(), kFileTypeCsv, pieces({"new"}, err_make(7, "Stopped")), false);
  // The producer's own error comes back with its number, not turned into a general message about
  // saving.
  EXPECT_EQ(failed.number(), 7u);
  EXPECT_EQ(read("doc"), "a,b\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"doc"}));

  // A disc that fills: the producer sees the put's error.
  FaultFs fault;
  fs_install(&fault);
  // With 3 bytes left, "12" fits and leaves 1, so it is the second put, "34", that fails.
  fault.set_space_left(3);
  EXPECT_STREQ(windfile_save_pieces(path("doc").c_str(), -1, pieces({"12", "34"}), false).text(), "Disc full");
  // A device that fails keeps the message that names the file.
  fault.fail_nth(FsOp::kWrite, 0, EIO);
  EXPECT_EQ(std::string(windfile_save_pieces(path("doc").c_str(), -1, pieces({"12", "34"}), false).text()),
            "Couldn't save file '" + path("doc") + "'");
  fault.clear_faults();
  EXPECT_EQ(read("doc"), "a,b\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"doc"}));
  fs_install(nullptr);

  // A scratch file is its owner's alone and replaces the old one the same way.
  ASSERT_FALSE(windfile_save_pieces(path("scrap").c_str(), kFileTypeText, pieces({"x", "", "yz"}), true));
  // The empty piece in the middle is accepted and adds nothing.
  EXPECT_EQ(read("scrap"), "xyz");
  struct stat st {};
  ASSERT_EQ(::stat(path("scrap").c_str(), &st), 0);
  // An ordinary new file would take its bits from the umask, for example 0644 under 022; a scratch
  // file has to be 0600 whatever the umask allows.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::string(windfile_save_pieces(dir_.root().c_str(), -1, pieces({}), true).text()),
            "Couldn't create file '" + dir_.root() + "'");
}

TEST_F(FileOpsTest, LoadingAWholeFile) {
  write("f", "0123456789");
  // The zeroed buffer leaves a terminator after the ten bytes loaded, which the string comparison
  // needs.
  char buf[16] = {};
  ASSERT_FALSE(windfile_load(path("f").c_str(), buf, sizeof buf));
  EXPECT_STREQ(buf, "0123456789");
  // The file's 10 bytes do not fit in 4, and this is an error rather than a shortened load.
  EXPECT_STREQ(windfile_load(path("f").c_str(), buf, 4).text(), "Buffer overflow");
  EXPECT_EQ(std::string(windfile_load(dir_.root().c_str(), buf, 16).text()),
            dir_.root() + " is a directory");
  EXPECT_EQ(std::string(windfile_load(path("none").c_str(), buf, 16).text()), path("none") + " not found");
  EXPECT_EQ(std::string(windfile_type_error("x", 1).text()), "x is a file");
}

TEST_F(FileOpsTest, TimesOfFiles) {
  write("f", "x");
  // 0x336E996A00 is the number of centiseconds from 1900, where RISC OS time starts, to 1970,
  // where Unix time starts. Adding 100 gives one second after the Unix epoch, hence 1 * kNs.
  ASSERT_FALSE(windfile_set_time(path("f").c_str(), RiscosTime::from_centiseconds(0x336E996A00 + 100)));
  FsStat st;
  ASSERT_FALSE(fs_posix()->stat(path("f"), &st));
  EXPECT_EQ(st.mtime_ns, 1 * kNs);

  FaultFs fault;
  fs_install(&fault);
  ASSERT_FALSE(windfile_tinker(path("f").c_str()));
  // Two settings of the time, and the original one at the end: the file is touched and then put
  // back.
  EXPECT_EQ(fault.calls(FsOp::kSetMtime), 2);
  ASSERT_FALSE(fs_posix()->stat(path("f"), &st));
  EXPECT_EQ(st.mtime_ns, 1 * kNs);
  EXPECT_EQ(std::string(windfile_tinker(path("none").c_str()).text()),
            "Could not open '" + path("none") + "': " + std::strerror(ENOENT));
}

TEST_F(FileOpsTest, TemporaryFileNames) {
  char name[256];
  ASSERT_FALSE(temp_file_name("qbt", name, sizeof name));
  std::string made = name;
  EXPECT_EQ(fs_leaf_of(made).substr(0, 3), "qbt");
  FsStat st;
  // The name comes with a file already made, which holds it against other users; the caller has to
  // remove that file, as the next line does.
  EXPECT_FALSE(fs_posix()->stat(made, &st));
  fs_posix()->remove(made).ignore();
  EXPECT_STREQ(temp_file_name("qbt", name, 4).text(), "Buffer overflow");

  FaultFs fault;
  fs_install(&fault);
  fault.fail_always(FsOp::kCreateUnique, EACCES);
  EXPECT_STREQ(temp_file_name("qbt", name, sizeof name).text(), "NoTmpDir");
}

TEST_F(FileOpsTest, CheckedActionsAskFirstWhenTheCheckHasAMessage) {
  write("exists", "x");
  std::vector<std::string> asked;
  // The hook answers with the index of a button: 0 goes ahead, 1 declines.
  int answer = 0;
  QuestionBoxHook old = set_question_box_hook(
      [&](const std::string& message, const std::vector<std::string>& buttons) {
        asked.push_back(message);
        EXPECT_EQ(buttons.size(), 2u);
        return answer;
      });
  int ran = 0;
  auto action = [&](const char*, int) { ++ran; return Err(); };
  auto ask = [](const char*, int type, std::string* m) { *m = "Replace?"; return Err(); };
  std::string p = path("exists");

  ASSERT_FALSE(file_checked_action(p.c_str(), nullptr, ask, action));
  EXPECT_EQ(ran, 1);  // confirmed
  answer = 1;
  ASSERT_FALSE(file_checked_action(p.c_str(), nullptr, ask, action));
  EXPECT_EQ(ran, 1);  // declined
  // The second path is the file's former name; when it equals the target, saving over it needs no
  // consent, even though the answer is still set to decline.
  ASSERT_FALSE(file_checked_action(p.c_str(), p.c_str(), ask, action));
  EXPECT_EQ(ran, 2);  // the same file as before: no question
  ASSERT_FALSE(file_checked_action(path("new").c_str(), nullptr, ask, action));
  EXPECT_EQ(ran, 3);  // nothing there: no question
  // Four calls, two questions: the same name and the missing file did not ask.
  EXPECT_EQ(asked.size(), 2u);

  auto refuse = [](const char*, int, std::string*) { return err_make(1, "Refused"); };
  // An error from the check itself is returned as it is, and the action does not run.
  EXPECT_STREQ(file_checked_action(p.c_str(), nullptr, refuse, action).text(), "Refused");
  EXPECT_EQ(ran, 3);
  // The hook refers to locals of this test by reference, so it must not outlive them.
  set_question_box_hook(old);
}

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

// A save replaces a file by a new one written beside it; the new file must
// keep the permission bits of the one it replaces, or a private file would
// come out of every save readable by everyone.
class SavePermissionsTest : public FileOpsTest {
 protected:
  // A known umask, so that a new file's default bits are known.
  SavePermissionsTest() : old_mask_(::umask(022)) {}
  // The umask belongs to the whole process, and one test changes it again in a loop. Restoring it
  // in the destructor also covers a test that an ASSERT cuts short.
  ~SavePermissionsTest() override { ::umask(old_mask_); }

  unsigned mode(const std::string& leaf) {
    struct stat st {};
    // 01000 lies outside the 0777 mask, so a missing file can't match any permission bits a test
    // expects.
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
        // write() can fail without stopping this function, and replacing from a missing source
        // would then hide the real cause.
        if (HasFatalFailure()) return err_make(1, "no source");
        return windfile_replace(p.c_str(), path("source").c_str(), 0, false);
    }
    return {};
  }

  mode_t old_mask_;
};

constexpr SaveKind kKinds[] = {SaveKind::kWhole, SaveKind::kPieces, SaveKind::kReplace};

TEST_F(SavePermissionsTest, AReplacedFileKeepsItsPermissionBits) {
  for (SaveKind kind : kKinds) {
    // 0664 is the telling case under the umask 022: merely creating the new file with those bits
    // would give 0644, so they have to be set explicitly afterwards.
    for (unsigned bits : {0600u, 0640u, 0604u, 0700u, 0664u}) {
      SCOPED_TRACE(std::string(kind_name(kind)) + " " + std::to_string(bits));
      write("doc", "old");
      ASSERT_EQ(::chmod(path("doc").c_str(), bits), 0);
      ASSERT_FALSE(save(kind, "doc", "new"));
      EXPECT_EQ(read("doc"), "new");
      EXPECT_EQ(mode("doc"), bits);
      // Each round starts without the file, so the bits of one round can't carry over into the
      // next.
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
      // The mask is taken out of 0666: 022 gives 0644, 027 gives 0640 and 077 gives 0600.
      EXPECT_EQ(mode("fresh"), 0666u & ~static_cast<unsigned>(mask));
      ASSERT_EQ(::unlink(path("fresh").c_str()), 0);
    }
  }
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
    // Taken before "source" is written; the replace case deletes that file again further down so
    // that the lists can match.
    const std::vector<std::string> before = names();
    if (kind == SaveKind::kReplace) write("source", "new");
    fs_install(&fault);
    fault.fail_always(FsOp::kSetPermissions, EPERM);
    // The FaultFs serves all three kinds and its count runs on, so the increase is checked: it
    // proves that this save really tried to set the bits and did not fail for another reason.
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
    if (kind == SaveKind::kReplace) {
      EXPECT_EQ(read("source"), "new");  // the source stays for the caller
      ASSERT_EQ(::unlink(path("source").c_str()), 0);
    }
    EXPECT_EQ(names(), before);  // nothing left beside
  }
}

// A file being built beside a target (and its journal) by a process that
// ended goes the next time a file is built for that target; one of a
// process that still runs, or of another target, stays.
TEST_F(FileOpsTest, LeftoversOfAnEndedProcessGoWhenTheTargetIsWrittenAgain) {
  // A child that ends at once supplies a process number known to be dead. It leaves by _exit so
  // that it does not run the test program's exit handlers, and waitpid must reap it, since an
  // unreaped child still holds its number.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The parent of the test process stands for one that still runs.
  const std::string dead = std::to_string(child), alive = std::to_string(getppid());
  // A leftover is named after the target, then ~qb, the process number, an underscore and a
  // counter; its journal has a dot in front and -journal behind.
  const std::vector<std::string> gone = {"t.qb1~qb" + dead + "_0", ".t.qb1~qb" + dead + "_0-journal",
                                         "t.qb1~qb" + dead + "_12"};
  // Each name misses in one respect: a process still running, another target, extra text after the
  // counter, and no process number.
  const std::vector<std::string> kept = {"t.qb1~qb" + alive + "_0", "u.qb1~qb" + dead + "_0",
                                         "t.qb1~qb" + dead + "_0.bak", "t.qb1~qbx_0"};
  for (const std::string& leaf : gone) write(leaf, "left");
  for (const std::string& leaf : kept) write(leaf, "left");
  ASSERT_FALSE(windfile_save_typed(path("t.qb1").c_str(), kFileTypeText, "new", 3));
  FsStat st;
  // A true Err from stat means that the file is gone; the loop after it expects the opposite.
  for (const std::string& leaf : gone) EXPECT_TRUE(fs_posix()->stat(path(leaf), &st)) << leaf;
  for (const std::string& leaf : kept) EXPECT_FALSE(fs_posix()->stat(path(leaf), &st)) << leaf;
  EXPECT_EQ(read("t.qb1"), "new");
}

// The folder's sync after a file took its name is part of the save: when
// it fails, the save fails, naming the file and the host's reason.
TEST_F(FileOpsTest, AFolderThatCannotBeSyncedAfterTheRenameFailsTheSave) {
  FaultFs fault;
  fs_install(&fault);
  // The rename has already happened when this sync fails, so the message says that the file was
  // written and the caller still gets an error.
  fault.fail_always(FsOp::kSyncDir, EIO);
  const std::string expected =
      "'" + path("s.txt") + "' was written, but its folder could not be saved to the disc: " + std::strerror(EIO);
  EXPECT_EQ(std::string(windfile_save_typed(path("s.txt").c_str(), kFileTypeText, "abc", 3).text()), expected);
  write("from", "x");
  fs_install(&fault);
  // A plain rename makes the same promise as a save, and the message names the new path, not the
  // old one.
  EXPECT_EQ(std::string(windfile_rename(path("from").c_str(), path("s2.txt").c_str()).text()),
            "'" + path("s2.txt") + "' was written, but its folder could not be saved to the disc: " +
                std::strerror(EIO));
  fs_install(nullptr);
}

}  // namespace QB_FILE_NS
