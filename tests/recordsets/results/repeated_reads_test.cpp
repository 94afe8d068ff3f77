// A table read more than once in one statement: directly and under an
// alias, or directly and inside a stored query read as a table.  Each read
// has its own records, as in SQLite; the rows are read through qbtool.
#include <gtest/gtest.h>

#include <string>

#include "sql/plan_fixture.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

// Orders 10 (7.5), 11 (12.25), 12 (3); "Big orders" holds those above 5.
TEST(RepeatedReads, EachReadOfATableHasItsOwnRecords) {
  TestDir dir("repeated_reads");
  const std::string path = dir.path("shop.qb1");
  DatabaseHandle* h = shop::make_shop(path);
  ASSERT_NE(h, nullptr);
  ASSERT_FALSE(dbfile_close(h, Err()));
  const struct {
    const char* statement;
    const char* rows;
  } cases[] = {
      {"Select Orders.Id, O.Id From Orders, Orders O Where O.Id = Orders.Id + 2", "10\t12\n"},
      {"Select Orders.Id, B.Id From Orders, Big orders B Where Orders.Id = 12", "12\t10\n12\t11\n"},
      {"Select Orders.Id, B.Id From Big orders B, Orders Where Orders.Id = 12", "12\t10\n12\t11\n"},
      {"Select Orders.Id, Big orders.Id From Orders, Big orders Where Orders.Id = 12", "12\t10\n12\t11\n"},
      {"Select Big orders.Id, Orders.Id From Big orders Inner Join Orders On Orders.Id = Big orders.Id + 1",
       "10\t11\n11\t12\n"},
      {"Select Customers.Name, Orders.Id From Customers Inner Join Orders On Orders.Customer = Customers.Id, "
       "Big orders Where Big orders.Id = Orders.Id And Orders.Quantity > 1",
       "Smith\t10\n"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run_tool(std::string(QB_QBTOOL) + " sql " + path + " '" + c.statement + "' 2>&1");
    EXPECT_EQ(r.status, 0) << c.statement << "\n" << r.out;
    const size_t first = r.out.find('\n');
    EXPECT_EQ(first == std::string::npos ? r.out : r.out.substr(first + 1), c.rows) << c.statement;
  }
}

}  // namespace QB_FILE_NS
