// The edges of running queries, seen through qbtool sql on a small shop:
// each kind of join with records that have no partner, orders reversed,
// groupings of nothing, a group filter that keeps nothing, and a query
// with parameters given none.  Reading changes nothing: qbtool check
// passes after.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/tables/table_list.h"
#include "shop_tool.h"

namespace QB_FILE_NS {

class QbtoolQueryEdges : public shop_tool::ShopTool {
 protected:
  QbtoolQueryEdges() : ShopTool("qbtool_query_edges") {}
  // Order 13 is of customer 7, who does not exist; Smart and Brown have
  // no orders.
  void add_to_shop(DatabaseHandle* h) override {
    TableDesc* orders = nullptr;
    for (TableDesc* t = cat_next_real_table(h->catalogue, nullptr); t; t = cat_next_real_table(h->catalogue, t))
      if (std::string(tabledesc_item_name(t)) == "Orders") orders = t;
    ASSERT_NE(orders, nullptr);
    ASSERT_FALSE(shop::add_record(orders, {"13", "7", "2", "1", nullptr}));
  }
};

// Inner drops records without a partner; left and right keep those of
// their side once with the other side null; a full join keeps both.
TEST_F(QbtoolQueryEdges, EachJoinKindKeepsTheRecordsWithoutPartnersItShould) {
  struct Case {
    const char* kind;
    const char* rows;
  };
  const Case cases[] = {
      {"Inner", "Jones\t11\nSmith\t10\nSmith\t12\n"},
      {"Left", "Brown\t\nJones\t11\nSmart\t\nSmith\t10\nSmith\t12\n"},
      {"Right", "Jones\t11\nSmith\t10\nSmith\t12\n\t13\n"},
      {"Outer", "Brown\t\nJones\t11\nSmart\t\nSmith\t10\nSmith\t12\n\t13\n"},
  };
  for (const Case& k : cases) {
    const std::string statement = std::string("Select Name, Orders.Id From Customers ") + k.kind +
                                  " Join Orders On Customers.Id = Orders.Customer Order By Name, Orders.Id";
    const ToolRun r = sql(statement);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, std::string("Customers.Name\tOrders.Id\n") + k.rows) << k.kind;
  }
  // The same joins written the other way round give the same pairs.
  EXPECT_EQ(rows("Select Name, Orders.Id From Orders Left Join Customers On Orders.Customer = Customers.Id "
                 "Order By Orders.Id"),
            "Smith\t10\nJones\t11\nSmith\t12\n\t13\n");
  expect_checked();
}

// An ordering reversed reverses the steps of every part below it: a join
// read backwards gives its rows last first.
TEST_F(QbtoolQueryEdges, AReversedOrderingStepsEveryPartBackwards) {
  EXPECT_EQ(rows("Select Id From Orders Order By Id Desc"), "13\n12\n11\n10\n");
  EXPECT_EQ(rows("Select Orders.Id, Name From Orders Inner Join Customers On Orders.Customer = Customers.Id "
                 "Order By Orders.Id Desc"),
            "12\tSmith\n11\tJones\n10\tSmith\n");
  EXPECT_EQ(rows("Select Name, Orders.Id From Customers Outer Join Orders On Customers.Id = Orders.Customer "
                 "Order By Name Desc, Orders.Id Desc"),
            "\t13\nSmith\t12\nSmith\t10\nSmart\t\nJones\t11\nBrown\t\n");
}

// A grouping of no records and a group filter that keeps no group print
// the header alone; aggregates without groups over no records give their
// one row (Count 0, a Sum of nothing 0).
TEST_F(QbtoolQueryEdges, GroupingsOfNothingPrintNoRows) {
  EXPECT_EQ(rows("Select Region, Count(*) From Customers Where Id > 99 Group By Region"), "");
  EXPECT_EQ(rows("Select Region, Count(*) From Customers Group By Region Having Count(*) > 5"), "");
  EXPECT_EQ(rows("Select Count(*), Sum(Quantity), Max(Amount) From Orders Where Id > 99"), "0\t0\t\n");
  EXPECT_EQ(rows("Select Customer, Count(*), Min(Amount), Max(Amount) From Orders Group By Customer "
                 "Order By Customer"),
            "1\t2\t3\t7.5\n2\t1\t12.25\t12.25\n7\t1\t1\t1\n");
  expect_checked();
}

// A query with parameters is refused without their values, in the
// system's words, and leaves the file as it was.
TEST_F(QbtoolQueryEdges, AQueryWithParametersNeedsTheirValues) {
  const ToolRun r = sql("Parameters Low Integer Select Id From Orders Where Quantity > Low");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ErNoParms: Parameters must be supplied to this query\n");
  expect_checked();
}

}  // namespace QB_FILE_NS
