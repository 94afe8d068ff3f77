// The servable list: which files go through their server.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/files/app_directory.h"
#include "host/services/upcalls.h"
#include "net/sharing/servable_list.h"
#include "support/test_dir.h"

TEST(ServableList, VerdictsOfLists) {
  struct Row {
    const char* text;
    const char* path;
    bool servable;
    const char* bad;
  };
  const Row rows[] = {
      {"", "//h/s/a.qb1", true, ""},
      // A first Server item: what matches goes through the server, the rest
      // is opened directly.
      {"Server //*/s/*.qb1", "//h/s/a.qb1", true, ""},
      {"Server //*/s/*.qb1", "//h/t/a.qb1", false, ""},
      // A first Client item: the other way round.
      {"Client //*/archive/*", "//h/archive/old.qb1", false, ""},
      {"Client //*/archive/*", "//h/s/new.qb1", true, ""},
      // Later matches override earlier ones; keywords and patterns without case.
      {"server //H/S/*,client //h/s/x*", "//h/s/xa.qb1", false, ""},
      {"SERVER //h/s/*\nCLIENT //h/s/x*\nServer //h/s/xy*", "//h/s/xy.qb1", true, ""},
      // Patterns separated by single spaces; "#" is any one character.
      {"Server //h/s/a#.qb1 //h/s/b*", "//h/s/a1.qb1", true, ""},
      {"Server //h/s/a#.qb1 //h/s/b*", "//h/s/a12.qb1", false, ""},
      {"Server //h/s/a#.qb1 //h/s/b*", "//h/s/bee", true, ""},
      // Comments run to the end of their line, commas and all.
      {"| Client *, everything\nServer //h/*", "//h/x", true, ""},
      {"  | indented comment\nClient *", "//h/x", false, ""},
      // An unknown item stops the parse with the verdict so far.
      {"Server //h/*\nServe //h/x\nClient *", "//h/x", true, "Serve"},
      {"Bogus,Client *", "//h/x", true, "Bogus"},
      {"Client *,Bogus item", "//h/x", false, "Bogus"},
  };
  for (const Row& r : rows) {
    std::string bad;
    EXPECT_EQ(servable_parse(r.text, r.path, &bad), r.servable) << r.text << " / " << r.path;
    EXPECT_EQ(bad, r.bad) << r.text;
  }
}

TEST(ServableList, PatternsMatchTheWholePath) {
  EXPECT_TRUE(servable_match("*", ""));
  EXPECT_TRUE(servable_match("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(servable_match("a*b*c", "aXXbYYcd"));
  EXPECT_TRUE(servable_match("**x", "abx"));
  EXPECT_FALSE(servable_match("#", ""));
  EXPECT_TRUE(servable_match("\xC9T\xC9", "\xE9t\xE9"));  // Latin-1 letters without case
}

TEST(ServableList, TheFileIsReadAgainOnlyWhenItChanges) {
  TestDir dir("servable_list");
  const std::string saved = app_directory();
  app_directory_set(dir.root());
  ::mkdir(dir.path("Defaults").c_str(), 0777);
  servable_forget();
  bool servable = false;
  ASSERT_FALSE(server_file_servable("//h/s/a.qb1", &servable));
  EXPECT_TRUE(servable) << "no file: through the server";

  std::vector<std::string> warnings;
  ErrorBoxHook before = set_error_box_hook([&](const std::string& text) { warnings.push_back(text); });
  auto write = [&](const char* text) {
    FILE* f = std::fopen(dir.path("Defaults/Servable.txt").c_str(), "wb");
    std::fputs(text, f);
    std::fclose(f);
  };
  write("Client //h/s/*\n");
  ASSERT_FALSE(server_file_servable("//h/s/a.qb1", &servable));
  EXPECT_FALSE(servable);
  write("Oops\n");
  // A later stamp, whatever the clock's resolution.
  struct timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
  ::utimes(dir.path("Defaults/Servable.txt").c_str(), later);
  ASSERT_FALSE(server_file_servable("//h/s/a.qb1", &servable));
  EXPECT_TRUE(servable);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Unrecognised command in <Quillbase$Servable> file: Oops"), std::string::npos);
  set_error_box_hook(before);
  app_directory_set(saved);
  servable_forget();
}
