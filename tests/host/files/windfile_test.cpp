/*
 * Exercises file access through handles: opening, reading and writing at the position or at an
 * offset, changing the size, flushing and closing. Tests work on real files in a test directory,
 * and one puts a fault-injecting file system underneath to see how host errors are turned into
 * messages. Calls report through an Err that is false on success, and a closed handle variable
 * becomes 0. After each test the fixture compares the number of open files with the number before
 * it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/files/windfile.h"
#include "platform/fault_fs.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

class WindfileTest : public ::testing::Test {
 protected:
  void SetUp() override { open_before_ = windfile_open_count(); }
  void TearDown() override {
    // A test's FaultFs is a local of its body, so the default file system has to be put back
    // before the next test opens anything.
    fs_install(nullptr);
    EXPECT_EQ(windfile_open_count(), open_before_) << "a test left a file open";
  }
  std::string path(const char* leaf) { return dir_.path(leaf); }

  TestDir dir_{"host_windfile"};
  int open_before_ = 0;
};


TEST_F(WindfileTest, OpeningAMissingFileNamesIt) {
  // Starts at a value other than 0, so the check below shows that a failed open clears the handle.
  WindHandle h = 7;
  std::string p = path("missing");
  Err e = windfile_open(kOpenRead, p.c_str(), &h);
  EXPECT_EQ(e.number(), 214u);
  EXPECT_EQ(std::string(e.text()), "Cannot open file '" + p + "'");
  EXPECT_EQ(h, 0u);
  // Opening for update does not create a missing file either.
  EXPECT_EQ(windfile_open(kOpenUpdate, p.c_str(), &h).number(), 214u);
}

TEST_F(WindfileTest, WritesAndReadsAtOffsetsAndAtThePosition) {
  WindHandle h = 0;
  std::string p = path("data");
  ASSERT_FALSE(windfile_open(kOpenCreate | 0x0C, p.c_str(), &h));
  ASSERT_NE(h, 0u);
  ASSERT_FALSE(windfile_putbytes(h, "abcd", 4));
  ASSERT_FALSE(windfile_putbytesat(h, "XY", 2, 8));  // leaves a hole of zeros
  ASSERT_FALSE(windfile_putbytes(h, "Z", 1));        // after the last write
  uint64_t size = 0;
  ASSERT_FALSE(windfile_size(h, &size));
  // "abcd" fills 0 to 3, the hole 4 to 7, "XY" 8 and 9, and "Z" goes to 10, so a write at an
  // offset moves the position too.
  EXPECT_EQ(size, 11u);

  char buf[16] = {};
  // On entry count is the number of bytes wanted, on return the number not read; offset moves on
  // by what was read.
  uint32_t count = 16;
  uint64_t offset = 2;
  ASSERT_FALSE(windfile_getbytesatex(h, buf, &count, &offset));
  EXPECT_EQ(count, 7u);  // 9 of 16 read: the end of the file is no error
  EXPECT_EQ(offset, 11u);
  EXPECT_EQ(std::string(buf, 9), std::string("cd\0\0\0\0XYZ", 9));

  count = 4;
  ASSERT_FALSE(windfile_getbytesatex(h, buf, &count, &offset));  // at the end
  EXPECT_EQ(count, 4u);

  ASSERT_FALSE(windfile_getbytesat(h, buf, 2, 0));
  ASSERT_FALSE(windfile_getbytes(h, buf, 2));  // goes on from offset 2
  EXPECT_EQ(std::string(buf, 2), "cd");
  // The position is now 4 with 7 bytes left. Unlike windfile_getbytesatex, this call treats a
  // short read as an error.
  Err e = windfile_getbytes(h, buf, 16);
  EXPECT_STREQ(e.text(), "Read past end of file");

  ASSERT_FALSE(windfile_setextent(h, 3));
  ASSERT_FALSE(windfile_size(h, &size));
  EXPECT_EQ(size, 3u);
  // Setting the extent also lengthens a file, here from 3 to 100 bytes.
  ASSERT_FALSE(windfile_setextent(h, 100));
  ASSERT_FALSE(windfile_size(h, &size));
  EXPECT_EQ(size, 100u);
  ASSERT_FALSE(windfile_flush(h));
  EXPECT_FALSE(windfile_close(&h, Err()));
  EXPECT_EQ(h, 0u);
}

TEST_F(WindfileTest, ClosedAndStaleHandlesAreRefused) {
  WindHandle h = 0, again = 0;
  std::string p = path("f");
  ASSERT_FALSE(windfile_open(kOpenCreate, p.c_str(), &h));
  // Closing sets h to 0, so the old value must be copied first.
  WindHandle stale = h;
  ASSERT_FALSE(windfile_close(&h, Err()));
  EXPECT_FALSE(windfile_close(&h, Err()));  // a 0 handle does nothing
  // The slot is reused for the next file, but the old handle stays dead.
  ASSERT_FALSE(windfile_open(kOpenUpdate, p.c_str(), &again));
  EXPECT_NE(again, stale);
  EXPECT_TRUE(windfile_putbytes(stale, "x", 1));
  uint64_t size;
  EXPECT_TRUE(windfile_size(0x12345678, &size));
  // Closing a stale handle is an error, yet the variable is still cleared.
  EXPECT_TRUE(windfile_close(&stale, Err()));
  EXPECT_EQ(stale, 0u);
  EXPECT_FALSE(windfile_close(&again, Err()));
}

TEST_F(WindfileTest, CloseKeepsThePendingError) {
  WindHandle h = 0;
  std::string p = path("f");
  ASSERT_FALSE(windfile_open(kOpenCreate, p.c_str(), &h));
  Err pending = err_make(1, "DiscFull");
  Err e = windfile_close(&h, pending);
  EXPECT_STREQ(e.text(), "Disc full");
  EXPECT_EQ(h, 0u);
  // The handle is already 0 here, and the pending result still comes back.
  EXPECT_TRUE(windfile_close(&h, Err::status(1)).is_status());
}

TEST_F(WindfileTest, FailuresOfTheFileSystemBecomeErrors) {
  FaultFs fault;
  fs_install(&fault);
  std::string p = path("f");
  WindHandle h = 0;
  ASSERT_FALSE(windfile_open(kOpenCreate, p.c_str(), &h));

  // A full disc: the write comes up short and says what the user can do
  // about it, through either call.
  fault.set_space_left(3);
  // Only 3 of the 6 bytes fit.
  Err e = windfile_putbytes(h, "abcdef", 6);
  EXPECT_STREQ(e.text(), "Disc full");
  EXPECT_STREQ(windfile_putbytesat(h, "x", 1, 0).text(), "Disc full");
  fault.clear_faults();
  // So does a quota that is used up or a file grown to the largest size.
  for (int no_room : {ENOSPC, EDQUOT, EFBIG}) {
    // Index 0 picks the next write. The fault is set again before each call that should fail.
    fault.fail_nth(FsOp::kWrite, 0, no_room);
    EXPECT_STREQ(windfile_putbytesat(h, "x", 1, 0).text(), "Disc full") << no_room;
  }
  // A failing device: the file, what failed, and the host's words.
  const std::string io = ": " + std::string(std::strerror(EIO));
  fault.fail_nth(FsOp::kWrite, 0, EIO);
  e = windfile_putbytes(h, "abcdef", 6);
  EXPECT_EQ(e.number(), 0u);
  // The call gets only a handle, so the path in the message comes from what was kept at opening.
  EXPECT_EQ(std::string(e.text()), "Could not write '" + p + "'" + io);
  fault.fail_nth(FsOp::kWrite, 0, EIO);
  EXPECT_EQ(std::string(windfile_putbytesat(h, "x", 1, 0).text()), "Could not write '" + p + "'" + io);
  fault.clear_faults();

  fault.fail_nth(FsOp::kTruncate, 0, ENOSPC);
  // A lack of room is reported as for a write; other failures here give the error number and not
  // the path.
  EXPECT_STREQ(windfile_setextent(h, 1 << 20).text(), "Disc full");
  fault.fail_nth(FsOp::kTruncate, 0, EIO);
  EXPECT_EQ(std::string(windfile_setextent(h, 10).text()),
            "Error " + std::to_string(EIO) + " while setting file extent");
  fault.fail_nth(FsOp::kSync, 0, EIO);
  EXPECT_EQ(std::string(windfile_flush(h).text()), "Could not save to the disc '" + p + "'" + io);

  fault.fail_nth(FsOp::kRead, 0, EIO);
  char buf[4];
  uint32_t count = 4;
  EXPECT_EQ(std::string(windfile_getbytesatex(h, buf, &count, nullptr).text()),
            "Could not read '" + p + "'" + io);
  // Nothing was read, so the whole count is still outstanding.
  EXPECT_EQ(count, 4u);

  // A failed close is reported as a failed write, since data may be lost, but the handle is given
  // up all the same. The fixture's count of open files relies on that.
  fault.fail_nth(FsOp::kClose, 0, EIO);
  e = windfile_close(&h, Err());
  EXPECT_EQ(e.number(), 0u);
  EXPECT_EQ(std::string(e.text()), "Could not write '" + p + "'" + io);
  EXPECT_EQ(h, 0u);

  fault.fail_nth(FsOp::kOpen, 0, EMFILE);
  // Running out of descriptors gives the same error number as a missing file.
  EXPECT_EQ(windfile_open(kOpenRead, p.c_str(), &h).number(), 214u);
}

}  // namespace QB_FILE_NS
