// Opening a picture or file frame's value with the desktop: the bytes go
// to a private file of the value's type, programs and scripts are refused,
// references open the file they name, moving pictures play, empty values
// beep; the desktop's failure is the user's error.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/files/filetype.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "platform/program_runner.h"
#include "platform/qt/application.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/windows/open_value.h"

namespace QB_FILE_NS {

// Records what the desktop was asked to open; answers `answer`.
class OpenRecorder : public ProgramRunner {
 public:
  // Starts nothing and reports success, so no test can launch a real program.
  int run(const ProgramStart&, const std::function<bool()>&) override { return 0; }
  // The path is recorded even when the answer is a failure; a nonzero answer is an errno code that
  // the caller must turn into an error.
  int open_document(const std::string& path, const std::string&) override {
    opened.push_back(path);
    return answer;
  }
  std::vector<std::string> opened;
  int answer = 0;
};

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The mask keeps the permission bits and drops the file type, so a result compares directly with
// 0600 or 0700. A missing path gives -1, which equals no mode.
int mode_of(const std::string& path) {
  struct stat st = {};
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Counts the entries other than "." and "..". No folder name counts as 0, while a folder that
// cannot be opened gives -1.
int files_in_folder() {
  const std::string folder = open_value_folder();
  if (folder.empty()) return 0;
  int n = 0;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return -1;
  while (const dirent* e = ::readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
  ::closedir(d);
  return n;
}

// Puts the recorder in place of the program runner for each test, and owns the frames the tests
// make until TearDown.
class OpenValue : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    old_ = program_runner_set(&recorder_);
  }
  // The values written this run go with the folder (it is made again
  // when needed).
  static void TearDownTestSuite() {
    // rmdir only removes an empty directory, so the files are unlinked first.
    const std::string folder = open_value_folder();
    if (folder.empty()) return;
    if (DIR* d = ::opendir(folder.c_str())) {
      while (const dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          ::unlink((folder + "/" + e->d_name).c_str());
      ::closedir(d);
    }
    ::rmdir(folder.c_str());
  }
  // The old runner goes back before the recorder is destroyed with the fixture. The editor is told
  // to forget the null window the tests use before the frames are freed, so that it keeps no
  // pointer to one of them.
  void TearDown() override {
    program_runner_set(old_);
    texted_forget_window(nullptr);
    for (LayoutFrame* f : frames_) frame_free(f, Err()).ignore();
  }
  // The value's type and bytes go in at creation, the kind is set on the style afterwards. The
  // frame is remembered for TearDown, so callers must not free it.
  LayoutFrame* frame(uint32_t kind, int32_t type, const std::string& bytes) {
    const int32_t box[4] = {0, -100000, 100000, 0};
    LayoutFrame* f = nullptr;
    EXPECT_TRUE(frame_new(&f, nullptr, nullptr, box, type, bytes.data(), long(bytes.size())).ok());
    f->style.kind = kind;
    frames_.push_back(f);
    return f;
  }
  OpenRecorder recorder_;
  ProgramRunner* old_ = nullptr;
  std::vector<LayoutFrame*> frames_;
};

TEST_F(OpenValue, StoredBytesOpenFromAPrivateFileOfTheirType) {
  // The length is given because the bytes contain a zero, at which a plain C string would end
  // after "Draw".
  const std::string bytes("Draw\0\x01\x02 picture bytes", 22);
  LayoutFrame* f = frame(kKindFileIcon, kFileTypeDraw, bytes);
  ASSERT_TRUE(texted_open_value(nullptr, f, false).ok());
  ASSERT_EQ(recorder_.opened.size(), 1u);
  const std::string path = recorder_.opened[0];
  // rfind from position 0 can only match at the start, so this is a prefix test; the next check
  // compares the path's last characters with the type's extension.
  EXPECT_EQ(path.rfind(open_value_folder() + "/QBtmp", 0), 0u) << path;
  EXPECT_EQ(path.substr(path.size() - filetype_extension(kFileTypeDraw).size()), filetype_extension(kFileTypeDraw));
  EXPECT_EQ(file_bytes(path), bytes);
  EXPECT_EQ(mode_of(path), 0600);
  EXPECT_EQ(mode_of(open_value_folder()), 0700);
  // A second value gets a file of its own: the first is not overwritten.
  LayoutFrame* g = frame(kKindPicture, kFileTypeJpeg, "\xFF\xD8\xFF other");
  ASSERT_TRUE(texted_open_value(nullptr, g, false).ok());
  ASSERT_EQ(recorder_.opened.size(), 2u);
  EXPECT_NE(recorder_.opened[1], path);
  // Read again after the second open, to prove that the first file still holds its own bytes.
  EXPECT_EQ(file_bytes(path), bytes);
}

TEST_F(OpenValue, ProgramsAndScriptsAreRefusedAndNothingIsWritten) {
  struct Case {
    const char* why;
    int32_t type;
    std::string bytes;
  };
  // A pseudo type packs three extension letters, the first in the lowest byte: 'e', 'x', 'e' give
  // 0x657865 below the marker bit.
  const int exe = kPseudoTypeBit | 'e' | ('x' << 8) | ('e' << 16);
  const int bat = kPseudoTypeBit | 'b' | ('a' << 8) | ('t' << 16);
  const Case cases[] = {
      {"a program by its bytes", kFileTypeData, std::string("\x7f" "ELF\x02\x01\x01", 7)},
      {"a script by its first line", kFileTypeText, "#!/bin/sh\nrm -rf ~\n"},
      {"a desktop entry", kFileTypeText, "[Desktop Entry]\nExec=xterm\n"},
      {"a program by its extension", exe, "anything"},
      {"a command file by its extension", bat, "echo hi"},
  };
  // Files from earlier tests stay until the suite ends, so the count is compared with this one and
  // not with zero.
  const int before = files_in_folder();
  for (const Case& c : cases) {
    LayoutFrame* f = frame(kKindFileIcon, c.type, c.bytes);
    const Err e = texted_open_value(nullptr, f, false);
    ASSERT_TRUE(e.is_error()) << c.why;
    EXPECT_NE(std::string(e.text()).find("run as a program"), std::string::npos) << c.why << ": " << e.text();
  }
  EXPECT_TRUE(recorder_.opened.empty());
  EXPECT_EQ(files_in_folder(), before);
}

TEST_F(OpenValue, AReferenceOpensTheFileItNamesUnlessItCouldRun) {
  const std::string dir = std::string(QB_TEST_TMP) + "/open_value";
  ::mkdir(dir.c_str(), 0700);
  // Each refused file has one reason only: "tool" holds plain words and has no extension but gets
  // execute permission, while the launcher is not executable and is known by its name or first
  // line.
  const std::string notes = dir + "/notes.txt", tool = dir + "/tool", launcher = dir + "/start.desktop";
  std::ofstream(notes) << "plain words\n";
  std::ofstream(tool) << "plain words too\n";
  ::chmod(tool.c_str(), 0755);
  std::ofstream(launcher) << "[Desktop Entry]\n";
  // With the indirect type the frame's bytes are the path itself, and that very path is opened,
  // not a copy in the private folder.
  LayoutFrame* f = frame(kKindFileIcon, kValueIndirect, notes);
  ASSERT_TRUE(texted_open_value(nullptr, f, false).ok());
  ASSERT_EQ(recorder_.opened.size(), 1u);
  EXPECT_EQ(recorder_.opened[0], notes);
  for (const std::string& p : {tool, launcher}) {
    LayoutFrame* g = frame(kKindFileIcon, kValueIndirect, p);
    const Err e = texted_open_value(nullptr, g, false);
    EXPECT_TRUE(e.is_error()) << p;
  }
  // Still the one entry from the notes file: neither refused path reached the desktop.
  EXPECT_EQ(recorder_.opened.size(), 1u);
}

TEST_F(OpenValue, AnEmptyValueBeepsAndAFilmPlays) {
  // The beep counter is not reset between tests, so only its increase counts.
  const int beeps = record_view_beeps();
  LayoutFrame* empty = frame(kKindFileIcon, kFileTypeDraw, "");
  ASSERT_TRUE(texted_open_value(nullptr, empty, false).ok());
  EXPECT_EQ(record_view_beeps(), beeps + 1);
  LayoutFrame* gif = frame(kKindPicture, kValueGif, "GIF89a....");
  // The last argument selects how the film plays: false leaves film_state at -1, true at -2. In
  // neither case is the desktop asked to open anything.
  ASSERT_TRUE(texted_open_value(nullptr, gif, false).ok());
  EXPECT_EQ(gif->film_state, -1);
  ASSERT_TRUE(texted_open_value(nullptr, gif, true).ok());
  EXPECT_EQ(gif->film_state, -2);
  EXPECT_TRUE(recorder_.opened.empty());
}

TEST_F(OpenValue, TheDesktopsFailureIsTheUsersError) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {ENOENT, "The specified file was not found."},
      {EACCES, "The operating system denied access to the specified file."},
      {ENOEXEC, "There is no application associated with the given filename extension."},
  };
  // The desktop's code is an errno value, and each must come back as its own sentence in the error
  // text.
  for (const Case& c : cases) {
    recorder_.answer = c.code;
    LayoutFrame* f = frame(kKindFileIcon, kFileTypeDraw, "bytes");
    const Err e = texted_open_value(nullptr, f, false);
    ASSERT_TRUE(e.is_error());
    EXPECT_NE(std::string(e.text()).find(c.text), std::string::npos) << e.text();
  }
}

TEST_F(OpenValue, ADoubleClickOrCtrlClickOpensASingleClickDoesNot) {
  LayoutFrame* f = frame(kKindFileIcon, kFileTypeDraw, "bytes");
  int claimed = 0;
  // The third argument carries the buttons. 1024 is the single click and opens nothing; 4 and then
  // 1 each open the value once more, so the recorder goes from 0 to 1 to 2.
  ASSERT_TRUE(texted_click(nullptr, f, 1024, 0, 0, 0, 1000, &claimed).ok());
  EXPECT_TRUE(recorder_.opened.empty());
  ASSERT_TRUE(texted_click(nullptr, f, 4, 0, 0, 0, 1100, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(recorder_.opened.size(), 1u);
  ASSERT_TRUE(texted_click(nullptr, f, 1, 0, 0, 0, 1200, &claimed).ok());
  EXPECT_EQ(recorder_.opened.size(), 2u);
}

TEST(OpenValueRules, WhatTheDesktopWouldRun) {
  struct Case {
    const char* name;
    std::string head;
    bool runs;
  };
  // Either the name or the first bytes are enough: "x.sh" runs with an empty head, and "x.txt"
  // runs because of its "#!". Extensions match in either case, and only the last path component
  // counts, so "dir.sh/file.txt" does not run.
  const Case cases[] = {
      {"a.txt", "hello", false}, {"a.TXT", "", false},          {"picture.jpg", "\xFF\xD8", false},
      {"x.desktop", "", true},   {"x.DESKTOP", "", true},        {"x.sh", "", true},
      {"x.exe", "", true},       {"x.AppImage", "", true},       {"x", "\x7f" "ELF", true},
      {"x.txt", "#!/usr/bin/env python3", true}, {"x.dat", "MZ\x90", true}, {"dir.sh/file.txt", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(open_value_would_run(c.name, c.head.data(), c.head.size()), c.runs) << c.name;
}

}  // namespace QB_FILE_NS
