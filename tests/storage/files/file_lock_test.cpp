// One writer per database file: a file open for writing in one program is
// refused to every other program that would write it (and to another name
// for it here); reading it is anyone's.  The other program is a real
// process: the command-line tool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "storage/files/open_files.h"
#include "storage_files.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

constexpr const char* kInUse = "is in use by another program";

// A second process runs one of the tool's commands on the file.
ToolRun tool_on(const std::string& command, const std::string& path) {
  return run_tool(std::string(QB_QBTOOL) + " " + command + " '" + path + "' 2>&1");
}

TEST(FileLocks, ASecondWriterIsRefusedWhileTheFileIsOpenForWriting) {
  TestDir dir("file_locks");
  const std::string path = dir.path("shared.qb1");
  create_database(path);
  enum Held { kNothing, kForReading, kForWriting };
  struct Case {
    Held held;
    const char* command;  // of the other program
    bool refused;
  };
  const Case cases[] = {
      {kNothing, "check", false},     {kNothing, "compact", false},    {kNothing, "recover", false},
      {kForReading, "check", false},  {kForReading, "info", false},    {kForReading, "recover", false},
      {kForReading, "compact", false}, {kForWriting, "check", false},  {kForWriting, "info", false},
      {kForWriting, "compact", true},  {kForWriting, "recover", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.held == kNothing ? ", nothing held" :
                                          c.held == kForReading ? ", held for reading" : ", held for writing"));
    DatabaseFile* f = nullptr;
    if (c.held != kNothing) {
      f = open_shared(path, c.held == kForReading);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->read_only(), c.held == kForReading);
    }
    const ToolRun other = tool_on(c.command, path);
    if (c.refused) {
      EXPECT_EQ(other.status, 1) << other.out;
      EXPECT_NE(other.out.find(std::string("Sorry, the file '") + path + "' " + kInUse), std::string::npos)
          << other.out;
    } else {
      EXPECT_EQ(other.status, 0) << other.out;
      EXPECT_EQ(other.out.find(kInUse), std::string::npos) << other.out;
    }
    if (f) release_file(f);
  }
  // Nothing was harmed, and with everything closed the file is anyone's.
  const ToolRun check = tool_on("check", path);
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "ok\n");
}

// The open-file list shares one record per name, but one file can have
// many names: a second record of the file that would write it, under any
// of them, is refused as another program is, for the two records would
// write it in turn.
TEST(FileLocks, AnotherNameForAnOpenFileIsRefusedHere) {
  TestDir dir("file_locks_names");
  const std::string path = dir.path("named.qb1");
  create_database(path);
  const std::string link = dir.path("other.qb1");
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  const std::string dotted = dir.root() + "/./named.qb1";
  for (const std::string& other : {link, dotted}) {
    SCOPED_TRACE(other);
    struct Case {
      bool first_read_only, second_read_only, refused;
    };
    for (const Case c : {Case{false, false, true}, Case{false, true, false}, Case{true, false, false},
                         Case{true, true, false}}) {
      SCOPED_TRACE(std::to_string(c.first_read_only) + std::to_string(c.second_read_only));
      DatabaseFile* first = open_shared(path, c.first_read_only);
      ASSERT_NE(first, nullptr);
      DatabaseFile* second = nullptr;
      Err e = blockfile_open(&second, other.c_str(), kKindAny, kFileTypeDatabase, c.second_read_only, true);
      if (c.refused) {
        EXPECT_TRUE(e.is_error());
        EXPECT_NE(std::string(e.text()).find(kInUse), std::string::npos) << e.text();
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(blockfile_list(), first) << "the refused open left nothing behind";
      } else {
        EXPECT_FALSE(e) << e.text();
        ASSERT_NE(second, nullptr);
        release_file(second);
      }
      release_file(first);
      // The lock went with the file.
      ASSERT_FALSE(blockfile_open(&second, other.c_str(), kKindAny, kFileTypeDatabase, false, true));
      release_file(second);
    }
  }
}

}  // namespace QB_FILE_NS
