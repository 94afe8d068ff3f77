// File > Reorganise as a person uses it: after many records were deleted the
// file is rewritten smaller, keeping every record, and the status bar says
// how long it is now; chosen again it changes nothing and says so, instead
// of passing in silence as if it had done something.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/harness.h"

namespace QB_FILE_NS {

TEST(Reorganise, SaysWhatItDidAndThatASecondOneGainsNothing) {
  e2e::Session s("reorganise_said");
  std::string csv = "Name,Qty\n";
  for (int k = 0; k < 3000; ++k) csv += "Name" + std::to_string(k) + "," + std::to_string(k) + "\n";
  const std::string file = s.make_database("Stock.qb1", csv);
  const std::string table = e2e::first_table(file);
  ASSERT_EQ(e2e::qbtool("sql '" + file + "' \"DELETE FROM " + table + " WHERE Val(Qty) >= 100\"").status, 0);
  const std::string before = e2e::records_of(file, table);
  const auto size_before = std::filesystem::file_size(file);
  std::string first, second;
  std::uintmax_t size_between = 0;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("File > Reorganise");
    d.settle();
    first = d.status_text();
    size_between = std::filesystem::file_size(file);
    d.menu("File > Reorganise");
    d.settle();
    second = d.status_text();
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  const std::string now = std::to_string(size_between);
  EXPECT_LT(size_between, size_before);
  EXPECT_EQ(first, "Reorganised: the file is now " + now + " bytes long (it was " + std::to_string(size_before) + ")");
  EXPECT_EQ(second, "Not reorganised: the file cannot be made smaller (" + now + " bytes)");
  EXPECT_EQ(std::filesystem::file_size(file), size_between);
  EXPECT_EQ(e2e::records_of(file, table), before);
  EXPECT_EQ(e2e::qbtool("check '" + file + "'").out, "ok\n");
}

}  // namespace QB_FILE_NS
