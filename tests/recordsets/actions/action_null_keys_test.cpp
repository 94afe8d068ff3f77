// Statements that would leave a record with no key: an UPDATE setting
// every key field to null, an INSERT giving none.  The store keeps no
// record without a key, so such a record would vanish; the statement is
// refused in the system's words and the file keeps every record.
#include <gtest/gtest.h>

#include <string>

#include "shop_tool.h"

namespace QB_FILE_NS {

class ActionNullKeys : public shop_tool::ShopTool {
 protected:
  ActionNullKeys() : ShopTool("action_null_keys") {}
};

constexpr const char* kOrderIds = "Select Id, Customer From Orders Order By Id";
constexpr const char* kOrdersAsMade = "10\t1\n11\t2\n12\t1\n";

TEST_F(ActionNullKeys, AnUpdateThatEmptiesAKeyIsRefusedAndKeepsEveryRecord) {
  for (const char* statement : {"Update Orders Set Id = Null Where Id = 11", "Update Orders Set Id = Null",
                                "Update Orders Set Id = Null, Quantity = 5 Where Customer = 1"}) {
    const ToolRun r = sql(statement);
    EXPECT_EQ(r.status, 1) << statement;
    EXPECT_EQ(r.out, "BadNull: Field 'Id' must be filled in\n") << statement;
    EXPECT_EQ(rows(kOrderIds), kOrdersAsMade) << statement;
    expect_checked();
  }
  // Other fields may be emptied; a key may change to another value.
  ASSERT_EQ(sql("Update Orders Set Customer = Null Where Id = 11").status, 0);
  ASSERT_EQ(sql("Update Orders Set Id = 13 Where Id = 12").status, 0);
  EXPECT_EQ(rows(kOrderIds), "10\t1\n11\t\n13\t1\n");
  expect_checked();
}

TEST_F(ActionNullKeys, AnInsertGivingARowNoKeyAddsNoRow) {
  const ToolRun r = sql("Insert Into Orders (Customer, Quantity) Select Id, 1 From Customers");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "BadNull: Field 'Id' must be filled in\n");
  EXPECT_EQ(rows(kOrderIds), kOrdersAsMade);
  // Keys 20, none and 22: the row without one refuses the statement whole.
  ASSERT_EQ(sql("Update Orders Set Customer = Null Where Id = 11").status, 0);
  const ToolRun some = sql("Insert Into Orders (Id, Quantity) Select Customer * 10 + Id, Quantity From Orders");
  EXPECT_EQ(some.status, 1);
  EXPECT_EQ(some.out, "BadNull: Field 'Id' must be filled in\n");
  EXPECT_EQ(rows(kOrderIds), "10\t1\n11\t\n12\t1\n");
  expect_checked();
  // A table whose key the store numbers (People: Name, then its ID) takes
  // a record without a name.
  ASSERT_EQ(sql("Insert Into People (Years, Town) Select Quantity, 'Ely' From Orders Where Id = 10").status, 0);
  EXPECT_EQ(rows("Select Count(*) From People Where Town = 'Ely'"), "1\n");
  expect_checked();
}

}  // namespace QB_FILE_NS
