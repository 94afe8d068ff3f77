/*
 * Exercises the settings store against a real ini file: values go in through the profile calls or
 * as hand-written text, and the tests check what reads back or what the file then holds. The path
 * is shared state behind the profile calls, so the fixture points it into a folder named after the
 * test and clears it afterwards. A reload stands between a change on disc and a read that must see
 * it. The last test does without the fixture and checks the location derived from the environment.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/services/profile.h"

namespace QB_FILE_NS {

namespace fs = std::filesystem;

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(QB_TEST_TMP) / "profile" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The folder is removed but not made again, so a test that starts with a write also shows that
    // missing folders are created.
    fs::remove_all(dir_);
    path_ = (dir_ / "sub" / "Quillbase.ini").string();
    profile_set_path(path_);
  }
  void TearDown() override { profile_set_path(""); }

  std::string file_text() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write_file(const std::string& text) {
    fs::create_directories(fs::path(path_).parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disc before the
    // reload.
    std::ofstream(path_) << text;
    profile_reload();
  }

  fs::path dir_;
  std::string path_;
};

// A choice reads as its index in this list, so "on" gives 1; the null ends the list.
const char* const kOffOn[] = {"Off", "On", nullptr};

TEST_F(ProfileTest, ChoiceWrittenOnReadsBackAsOneAfterARestart) {
  ASSERT_TRUE(profile_write_string("Choices", "dial", "on"));
  profile_reload();  // as a new run of the program would
  EXPECT_EQ(profile_read_choice("Choices", "dial", kOffOn, 0), 1);
  EXPECT_EQ(profile_get_choice("choices", "DIAL", kOffOn, 0), 1);  // names ignore case too
}

TEST_F(ProfileTest, ChoiceFallsBackToTheDefault) {
  write_file("[Choices]\nempty=\nodd=maybe\n");
  // 7 is no index of kOffOn, so it can only come from the default.
  EXPECT_EQ(profile_read_choice("Choices", "empty", kOffOn, 7), 7);
  EXPECT_EQ(profile_read_choice("Choices", "odd", kOffOn, 7), 7);
  EXPECT_EQ(profile_read_choice("Choices", "absent", kOffOn, 7), 7);
  EXPECT_EQ(profile_read_choice("Elsewhere", "odd", kOffOn, 7), 7);
}

TEST_F(ProfileTest, ReadStringIsCutAndAlwaysTerminated) {
  ASSERT_TRUE(profile_put_string("Font Map", "Trinity", "Times New Roman"));
  char buf[6];
  std::memset(buf, 'x', sizeof buf);
  profile_read_string("Font Map", "Trinity", buf, sizeof buf, "");
  // Six bytes hold five characters and the terminator, and a default is cut the same way.
  EXPECT_STREQ(buf, "Times");
  profile_read_string("Font Map", "Absent", buf, sizeof buf, "Default text");
  EXPECT_STREQ(buf, "Defau");
  char one[1] = {'x'};
  profile_read_string("Font Map", "Trinity", one, 1, "");
  EXPECT_EQ(one[0], '\0');
}

TEST_F(ProfileTest, RewriteKeepsOtherLinesAndReplacesTheKeyInPlace) {
  write_file("; kept comment\n[Windows]\nshowmain=normal\nshowchild=hide\n\n[Choices]\ntabs=off\n");
  // The key is matched without regard to case, but its line takes the caller's spelling; the
  // section heading keeps its own.
  ASSERT_TRUE(profile_write_string("windows", "SHOWMAIN", "maximized"));
  ASSERT_TRUE(profile_write_string("Choices", "units", "cm"));
  // A line break would end the entry in the file, so it is stored as a blank.
  ASSERT_TRUE(profile_write_string("New Section", "k", "two\nlines"));
  EXPECT_EQ(file_text(),
            "; kept comment\n[Windows]\nSHOWMAIN=maximized\nshowchild=hide\n\n[Choices]\ntabs=off\n"
            "units=cm\n\n[New Section]\nk=two lines\n");
  profile_reload();
  EXPECT_EQ(profile_read_string("Windows", "showmain", ""), "maximized");
  EXPECT_EQ(profile_read_string("New Section", "k", ""), "two lines");
}

TEST_F(ProfileTest, UnwritableLocationKeepsTheValueForThisRun) {
  fs::create_directories(dir_);
  // A plain file named "sub" blocks the folder, so the write fails; the read below has no reload
  // before it and still finds the value.
  std::ofstream(dir_ / "sub") << "a file where the folder should be";
  EXPECT_FALSE(profile_write_string("Choices", "dial", "on"));
  EXPECT_EQ(profile_read_choice("Choices", "dial", kOffOn, 0), 1);
}

TEST(ProfileLocation, FollowsXdgConfigHome) {
  profile_set_path("");
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied because setenv may invalidate the pointer from getenv; afterwards the pointer is only
  // tested for null.
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(profile_path(), "/somewhere/config/Quillbase/Quillbase.ini");
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
