/*
 * Checks that a directory set for the program loses its trailing slash, roots resource paths and
 * can be undone.
 */
#include <gtest/gtest.h>

#include "host/files/app_directory.h"

TEST(AppDirectory, ResourcePaths) {
  std::string program = app_directory();
  EXPECT_FALSE(program.empty());
  app_directory_set("/opt/quillbase/");
  EXPECT_EQ(app_directory(), "/opt/quillbase");
  EXPECT_EQ(app_resource_path("Holidays"), "/opt/quillbase/Defaults/Holidays.txt");
  app_directory_set("");
  EXPECT_EQ(app_directory(), program);
}
