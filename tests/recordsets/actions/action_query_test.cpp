// Action statements through qbtool sql: each changes the file as written,
// prints nothing (one that changes no record says so), and leaves a file
// that qbtool check passes.
#include <gtest/gtest.h>

#include <string>

#include "shop_tool.h"

namespace QB_FILE_NS {

class ActionQueries : public shop_tool::ShopTool {
 protected:
  ActionQueries() : ShopTool("actions") {}
  void run(const std::string& statement, const std::string& said = "") {
    const ToolRun r = sql(statement);
    EXPECT_EQ(r.status, 0) << statement;
    EXPECT_EQ(r.out, said) << statement;
    expect_checked();
  }
};

TEST_F(ActionQueries, UpdateChangesTheChosenRecordsAndDeletesNone) {
  // Orders: 10 (1, 3, 7.5), 11 (2, 1, 12.25), 12 (1, 8, 3).
  run("Update Orders Set Quantity = Quantity * 10, Amount = Amount + Quantity Where Customer = 1");
  // Every SET value is worked out over the record as it was.
  EXPECT_EQ(rows("Select Id, Quantity, Amount From Orders Order By Id"), "10\t30\t10.5\n11\t1\t12.25\n12\t80\t11\n");
  // A condition that chooses nothing changes nothing, and says so.
  run("Update Orders Set Quantity = 0 Where Customer = 99", "qbtool: Records changed: 0\n");
  EXPECT_EQ(rows("Select Count(*) From Orders"), "3\n");
  // A key change moves each record; every chosen record changes once.
  run("Update Orders Set Id = Id + 1 Where Id >= 11");
  EXPECT_EQ(rows("Select Id, Quantity From Orders Order By Id"), "10\t30\n12\t1\n13\t80\n");
  run("Update Orders Set Id = 100 - Id");
  EXPECT_EQ(rows("Select Id, Quantity From Orders Order By Id"), "87\t80\n88\t1\n90\t30\n");
}

TEST_F(ActionQueries, KeysThatSwapPlacesChangeAllTogetherOrNotAtAll) {
  // Customers: 1 Smith, 2 Jones, 3 Smart, 4 Brown.  Keys moving both ways.
  run("Update Customers Set Id = 5 - Id");
  EXPECT_EQ(rows("Select Id, Name From Customers Order By Id"), "1\tBrown\n2\tSmart\n3\tJones\n4\tSmith\n");
  run("Update Customers Set Id = 3 - Id Where Id <= 2");
  EXPECT_EQ(rows("Select Id, Name From Customers Order By Id"), "1\tSmart\n2\tBrown\n3\tJones\n4\tSmith\n");
  // A new key still held by a record not chosen: nothing changes, even
  // when other records had already moved.
  const char* const unchanged = "1\tSmart\n2\tBrown\n3\tJones\n4\tSmith\n";
  for (const char* refused : {"Update Customers Set Id = 5 - Id Where Id >= 2",
                              "Update Customers Set Id = Id + 1 Where Id <> 2",
                              "Update Customers Set Id = Id - 1 Where Id <> 3"}) {
    const ToolRun r = sql(refused);
    EXPECT_EQ(r.status, 1) << refused;
    EXPECT_EQ(r.out.substr(0, 9), "ErDupKey:") << refused << ": " << r.out;
    EXPECT_EQ(rows("Select Id, Name From Customers Order By Id"), unchanged) << refused;
    expect_checked();
  }
}

TEST_F(ActionQueries, DeleteRemovesTheChosenRecords) {
  run("Delete From Orders Where Amount > 5");
  EXPECT_EQ(rows("Select Id From Orders"), "12\n");
  run("Delete From Customers");
  EXPECT_EQ(rows("Select Count(*) From Customers"), "0\n");
}

TEST_F(ActionQueries, InsertSelectAndCreateTable) {
  run("Create Table Stock (Code Integer Not Null, Label Text, Primary Key (Code))");
  run("Insert Into Stock (Code, Label) Select Id, Name From Customers Where Region = 'North'");
  EXPECT_EQ(rows("Select Code, Label From Stock Order By Code"), "1\tSmith\n3\tSmart\n");
  // The rows are worked out before any is stored: a SELECT of the target
  // itself doubles it once.
  run("Insert Into Stock (Code, Label) Select Code + 10, Label From Stock");
  EXPECT_EQ(rows("Select Code From Stock Order By Code"), "1\n3\n11\n13\n");
  // A subtraction written apart from the first name of a select list.
  run("Insert Into Stock (Code, Label) Select Code - 1, Label From Stock Where Code > 10");
  EXPECT_EQ(rows("Select Code - 1 From Stock Order By Code"), "0\n2\n9\n10\n11\n12\n");
  const ToolRun again = sql("Create Table Stock (Code Integer)");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "ErBadTableName: A table or query with the name 'Stock' already exists\n");
}

// An INSERT adds its records as one: a record refused part-way (a key
// already held) adds none of them, and keys arriving in any order are all
// stored.
TEST_F(ActionQueries, AnInsertAddsEveryRecordOrNone) {
  run("Create Table Stock (Code Integer Not Null, Label Text, Primary Key (Code))");
  run("Insert Into Stock (Code, Label) Select Id, Name From Customers Where Id = 3");
  // Customers 1, 2 and 4 would fit; 3 is held.
  const ToolRun r = sql("Insert Into Stock (Code, Label) Select Id, Name From Customers");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(0, 9), "ErDupKey:") << r.out;
  EXPECT_EQ(rows("Select Code, Label From Stock Order By Code"), "3\tSmart\n");
  expect_checked();
  // Keys descending, then ascending again, then in no order.
  run("Insert Into Stock (Code, Label) Select 10 - Id, Name From Customers");
  run("Insert Into Stock (Code, Label) Select Id + 20, Name From Customers");
  run("Insert Into Stock (Code, Label) Select (Id * 7) Mod 5 + 30, Name From Customers");
  EXPECT_EQ(rows("Select Code From Stock Order By Code"), "3\n6\n7\n8\n9\n21\n22\n23\n24\n31\n32\n33\n34\n");
}

TEST_F(ActionQueries, DropTableRemovesATableNothingUses) {
  run("Drop Table People");
  EXPECT_EQ(sql("Select * From People").out, "ErSQL6: Table/Query 'People' not found\n");
  EXPECT_EQ(sql("Drop Table People").out, "ErSQL6: Table/Query 'People' not found\n");
  // The catalogue keeps the orderings of Orders open: they read it.
  EXPECT_EQ(sql("Drop Table Orders").out, "ErDelTable: Cannot delete table 'Orders' as it is being used\n");
  EXPECT_EQ(rows("Select Count(*) From Orders"), "3\n");
  // The name can be used again.
  run("Create Table People (Name Text)");
  EXPECT_EQ(rows("Select Count(*) From People"), "0\n");
  expect_checked();
}

// A division by zero, real or whole, is the same clear error wherever a
// statement meets it (a condition, a column, a SET value), and the file
// keeps every record as it was.
TEST_F(ActionQueries, DivisionByZeroIsAnErrorThatChangesNothing) {
  // Orders: 10 (1, 3, 7.5), 11 (2, 1, 12.25), 12 (1, 8, 3); Quantity - 3 is 0 for order 10.
  const char* const orders = "10\t3\t7.5\n11\t1\t12.25\n12\t8\t3\n";
  ASSERT_EQ(rows("Select Id, Quantity, Amount From Orders Order By Id"), orders);
  for (const char* statement : {"Select Id From Orders Where 6 / (Quantity - 3) > 0",
                                "Select Id From Orders Where 6 Div (Quantity - 3) > 0",
                                "Select Id From Orders Where Amount / 0 > 1",
                                "Select Id From Orders Where Id > 10 Or Amount / (Quantity - 3) > 1",
                                "Select Id, 6 / (Quantity - 3) From Orders",
                                "Select Id From Orders Order By Amount / (Quantity - 3)",
                                "Select Customer, Sum(Amount) From Orders Group By Customer Having Sum(Amount) / 0 > 1",
                                "Update Orders Set Amount = Amount / (Quantity - 3)",
                                "Update Orders Set Quantity = Quantity Div (Quantity - 3)",
                                "Delete From Orders Where 1.5 / (Quantity - 3) > 0"}) {
    // The error may name the field it stopped in; a SELECT has printed its header.
    const ToolRun r = sql(statement);
    EXPECT_EQ(r.status, 1) << statement;
    EXPECT_NE(r.out.find("Run time error:Division by Zero\n"), std::string::npos) << statement << ": " << r.out;
    EXPECT_EQ(rows("Select Id, Quantity, Amount From Orders Order By Id"), orders) << statement;
  }
  expect_checked();
  // Where no record divides by zero the statement runs.
  EXPECT_EQ(rows("Select Id, Amount / (Quantity - 3) From Orders Where Quantity <> 3 Order By Id"),
            "11\t-6.125\n12\t0.6\n");
}

// A Real too large for a Real is an error wherever a statement meets it,
// also after records it has already changed: the file keeps every record
// as it was.  Order 11 (12.25) overflows times 2e307; orders 10 and 12 do not.
TEST_F(ActionQueries, RealOverflowIsAnErrorThatChangesNothing) {
  const char* const orders = "10\t3\t7.5\n11\t1\t12.25\n12\t8\t3\n";
  ASSERT_EQ(rows("Select Id, Quantity, Amount From Orders Order By Id"), orders);
  for (const char* statement : {"Select Id From Orders Where Amount * 2e307 > 0",
                                "Select Id, Amount * 2e307 From Orders",
                                "Select Id From Orders Order By Amount * 2e307",
                                "Select Customer, Sum(Amount) From Orders Group By Customer Having Sum(Amount) * 1e308 > 1",
                                "Select Id From Orders Where Id = 11 Or Amount * 1e300 * 1e300 > 0",
                                "Update Orders Set Amount = Amount * 2e307",
                                "Update Orders Set Amount = Amount + 1 Where Amount * 2e307 > 0",
                                "Delete From Orders Where Amount * 2e307 > 0",
                                "Delete From Orders Where Exp(Amount * 100) > 0"}) {
    const ToolRun r = sql(statement);
    EXPECT_EQ(r.status, 1) << statement;
    EXPECT_NE(r.out.find("Expression cannot be calculated due to arithmetic overflow\n"), std::string::npos)
        << statement << ": " << r.out;
    EXPECT_EQ(rows("Select Id, Quantity, Amount From Orders Order By Id"), orders) << statement;
  }
  // Records copied before the one that overflows are not kept either.
  run("Create Table Big (Id Integer, V Real)");
  const ToolRun insert = sql("Insert Into Big (Id, V) Select Id, Amount * 2e307 From Orders");
  EXPECT_EQ(insert.status, 1) << insert.out;
  EXPECT_NE(insert.out.find("Expression cannot be calculated due to arithmetic overflow\n"), std::string::npos)
      << insert.out;
  EXPECT_EQ(rows("Select Id From Big"), "");
  // Each record's value is a Real, their Sum is not: too big for the summary.
  for (const char* statement : {"Select Sum(Amount * 1.4e307) From Orders",
                                "Select Max(Id), Sum(Amount * 1.4e307) / 2 From Orders"}) {
    const ToolRun r = sql(statement);
    EXPECT_EQ(r.status, 1) << statement;
    EXPECT_NE(r.out.find("Sorry, the numbers in the summary are too big to handle!\n"), std::string::npos)
        << statement << ": " << r.out;
  }
  expect_checked();
  // Below the largest Real the statement runs.
  EXPECT_EQ(rows("Select Id From Orders Where Amount * 1e307 > 1e307 Order By Id"), "10\n11\n12\n");
}

}  // namespace
