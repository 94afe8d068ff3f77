// UPDATE and DELETE over joined tables, run by qbtool on a file and by
// sqlite3 on the same rows (UPDATE ... FROM, DELETE with a sub-select):
// the records left are the same, each statement changes all it chooses or
// nothing, and a statement that cannot say which records it changes is
// refused in the system's words.
#include <gtest/gtest.h>

#include <string>

#include "sql/people_orders.h"

namespace QB_FILE_NS {

class JoinedActions : public people_orders::PeopleAndOrders {
 protected:
  JoinedActions() : PeopleAndOrders("joined_actions") {}
};

TEST_F(JoinedActions, TheRecordsLeftAreSQLitesRecords) {
  const struct {
    const char* ours;
    const char* theirs;
  } cases[] = {
      // Each person with exactly one order takes its quantity.
      {"UPDATE people, Orders SET people.Years = Orders.Qty + 100 WHERE people.Name = Orders.Who AND Orders.Qty < 5",
       "UPDATE people SET Years = Orders.Qty + 100 FROM Orders WHERE people.Name = Orders.Who AND Orders.Qty < 5"},
      // Matched twice, changed once; a value of the record's own table.
      {"UPDATE people, Orders SET people.Years = people.Years * 2 WHERE people.Name = Orders.Who",
       "UPDATE people SET Years = Years * 2 FROM Orders WHERE people.Name = Orders.Who"},
      // An inner join written out, under aliases.
      {"UPDATE people p INNER JOIN Orders o ON p.Name = o.Who SET p.Years = 0 WHERE o.Qty > 8",
       "UPDATE people SET Years = 0 FROM Orders o WHERE people.Name = o.Who AND o.Qty > 8"},
      // The first table of the list loses the records some row passes.
      {"DELETE FROM people, Orders WHERE people.Name = Orders.Who AND Orders.Qty > 5",
       "DELETE FROM people WHERE Name IN (SELECT Who FROM Orders WHERE Qty > 5)"},
      {"DELETE FROM people, Orders WHERE people.Name = Orders.Who",
       "DELETE FROM people WHERE Name IN (SELECT Who FROM Orders)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ours);
    const ToolRun r = sql(c.ours);
    EXPECT_EQ(r.status, 0) << r.out;
    lite(c.theirs);
    EXPECT_EQ(ours(), theirs());
    EXPECT_EQ(orders(), kOrders) << "the other table is only read";
  }
}

TEST_F(JoinedActions, AStatementThatCannotSayWhatItChangesChangesNothing) {
  const std::string before = ours();
  const struct {
    const char* statement;
    const char* said;
  } cases[] = {
      {"UPDATE people, Orders SET people.Years = 1, Orders.Qty = 2 WHERE people.Name = Orders.Who",
       "ErJoinSets: An UPDATE over joined tables changes the fields of one table; this one sets fields of 'people' "
       "and 'Orders'\n"},
      {"UPDATE people a, people b SET a.Years = 1 WHERE a.Name = b.Name",
       "ErJoinTwice: Table 'people' is read more than once in this statement, so it cannot be told which of its "
       "records to change\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    const ToolRun r = sql(c.statement);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.said);
    EXPECT_EQ(ours(), before);
  }
  // Two records would take one key: refused whole, none changed.
  const ToolRun r = sql("UPDATE people, Orders SET people.ID = 9 WHERE people.Name = Orders.Who");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(ours(), before);
}

}  // namespace QB_FILE_NS
