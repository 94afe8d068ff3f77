// The small shop (sql/plan_fixture.h) in a file, for tests through
// qbtool sql and qbtool check.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sql/plan_fixture.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace shop_tool {

class ShopTool : public ::testing::Test {
 protected:
  explicit ShopTool(const char* dir) : dir_(dir) {}
  void SetUp() override {
    DatabaseHandle* h = shop::make_shop(dir_.path("shop.qb1"));
    ASSERT_NE(h, nullptr);
    add_to_shop(h);
    ASSERT_FALSE(dbfile_close(h, Err()));
  }
  // What a test adds to the shop before the file is closed.
  virtual void add_to_shop(DatabaseHandle*) {}

  ToolRun sql(const std::string& statement) {
    return run_tool(std::string("'") + QB_QBTOOL + "' sql '" + dir_.path("shop.qb1") + "' \"" + statement + "\" 2>&1");
  }
  // The rows of a SELECT, without the header line.
  std::string rows(const std::string& statement) {
    const ToolRun r = sql(statement);
    EXPECT_EQ(r.status, 0) << statement << ": " << r.out;
    const size_t end = r.out.find('\n');
    return end == std::string::npos ? r.out : r.out.substr(end + 1);
  }
  void expect_checked() {
    const ToolRun r = run_tool(std::string("'") + QB_QBTOOL + "' check '" + dir_.path("shop.qb1") + "' 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
  }

  TestDir dir_;
};

}  // namespace shop_tool
