// The one pair of conversions at the edges: Latin-1 inside, UTF-8 outside,
// and the file names, settings and folders that cross over with them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/files/file_ops.h"
#include "host/files/host_files.h"
#include "host/services/profile.h"
#include "host/text/utf8.h"
#include "host/files/windfile.h"
#include "support/test_dir.h"

TEST(Utf8, Latin1RoundTrips) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  const std::string utf8 = latin1_to_utf8(all);
  EXPECT_EQ(utf8.size(), 127u + 2 * 128u) << "bytes above 127 take two bytes each";
  EXPECT_TRUE(utf8_is_valid(utf8));
  std::string back;
  ASSERT_FALSE(utf8_to_latin1(utf8, &back));
  EXPECT_EQ(back, all);
  EXPECT_EQ(latin1_to_utf8("Stra\xDF" "e Zo\xEB"), "Stra\xC3\x9F" "e Zo\xC3\xAB");
}

TEST(Utf8, WhatLatin1LacksIsAnErrorOrCountedAsQuestionMarks) {
  const struct {
    const char* utf8;
    const char* replaced;
    size_t lost;
  } cases[] = {
      {"caf\xC3\xA9", "caf\xE9", 0},
      {"\xE2\x82\xAC" "5", "?5", 1},              // the euro sign
      {"a\xF0\x9F\x98\x80" "b", "a?b", 1},        // beyond the first plane
      {"x\xC3", "x?", 1},                         // cut short
      {"\xC0\xAF", "??", 2},                      // an overlong "/"
      {"\xED\xA0\x80", "???", 3},                 // a surrogate
      {"\xFF" "z", "?z", 1},
  };
  for (const auto& c : cases) {
    std::string out;
    size_t lost = 99;
    ASSERT_FALSE(utf8_to_latin1(c.utf8, &out, &lost)) << c.utf8;
    EXPECT_EQ(out, c.replaced) << c.utf8;
    EXPECT_EQ(lost, c.lost) << c.utf8;
    Err strict = utf8_to_latin1(c.utf8, &out);
    if (c.lost == 0) {
      EXPECT_FALSE(strict);
    } else {
      EXPECT_EQ(std::string(strict.text()),
                std::string("The text '") + c.replaced + "' holds characters that Quillbase cannot store");
      EXPECT_EQ(out, "");
    }
  }
  EXPECT_FALSE(utf8_is_valid("x\xC3"));
  EXPECT_TRUE(utf8_is_valid("\xE2\x82\xAC"));
}

TEST(Utf8, FileNamesAreUtf8OnDisc) {
  TestDir dir("utf8_names");
  const std::string name = dir.root() + "/Stra\xDF" "e.txt";  // Latin-1, as the program names it
  ASSERT_FALSE(windfile_save_typed(name.c_str(), 0xFFF, "abc", 3));
  FsStat st;
  EXPECT_FALSE(fs_posix()->stat(dir.root() + "/Stra\xC3\x9F" "e.txt", &st)) << "the name on disc is UTF-8";
  EXPECT_EQ(st.size, 3u);
  // A name on disc that Latin-1 cannot hold is not listed to the program.
  std::ofstream(dir.root() + "/\xE2\x82\xAC.txt") << "x";
  std::vector<std::string> names;
  ASSERT_FALSE(host_files()->list_dir(dir.root(), &names));
  EXPECT_EQ(names, (std::vector<std::string>{"Stra\xDF" "e.txt"})) << "ours alone: its type is in its attribute";
  WindHandle h = 0;
  ASSERT_FALSE(windfile_open(0x40, name.c_str(), &h));
  char bytes[3];
  EXPECT_FALSE(windfile_getbytes(h, bytes, 3));
  EXPECT_FALSE(windfile_close(&h, Err()));
  char temp[512];
  ASSERT_FALSE(temp_file_name("qb", temp, sizeof temp));
  EXPECT_FALSE(windfile_remove(temp));
}

TEST(Utf8, SettingsAreUtf8InTheFile) {
  TestDir dir("utf8_profile");
  const std::string path = dir.root() + "/Quillbase.ini";
  profile_set_path(path);
  EXPECT_TRUE(profile_write_string("Choices", "Name", "Zo\xEB"));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Name=Zo\xC3\xAB"), std::string::npos) << text.str();
  profile_reload();
  EXPECT_EQ(profile_read_string("Choices", "Name", ""), "Zo\xEB");
  // A file written in Latin-1 by hand reads byte for byte; a character
  // that Latin-1 lacks reads as "?".
  std::ofstream(path) << "[Choices]\nOld=Zo\xEB\nEuro=\xE2\x82\xAC" "5\n";
  profile_reload();
  EXPECT_EQ(profile_read_string("Choices", "Old", ""), "Zo\xEB");
  EXPECT_EQ(profile_read_string("Choices", "Euro", ""), "?5");
  profile_set_path("");
}
