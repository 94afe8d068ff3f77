// An UPDATE or DELETE whose WHERE is one comparison of a stored number
// with a constant passes over the records that certainly fail it unread:
// it must choose exactly the records the same comparison chooses when it
// is worked out in full over every record (written so that no image test
// can judge it: "+ 0"), nulls included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shop_orders.h"

namespace QB_FILE_NS {

class ChosenScan : public shop_orders::ShopOrders {
 protected:
  ChosenScan() : ShopOrders("chosen_scan") {}
  int number(const std::string& sql) { return std::stoi(rows(sql)[0][0]); }
};

TEST_F(ChosenScan, ChoosesWhatTheConditionWorkedOutInFullChooses) {
  add_orders(100, 200);
  ASSERT_EQ(run("Update Orders Set Amount = Id Mod 11 + 0.25"), "");
  // Nulls, which no comparison chooses.
  ASSERT_FALSE(shop::add_record(shop::table_named(h_, "Orders"), {"900", nullptr, nullptr, nullptr, nullptr}));
  const struct {
    const char* fast;
    const char* full;
  } cases[] = {
      {"Quantity <= 3", "Quantity + 0 <= 3"},
      {"Quantity = 4", "Quantity + 0 = 4"},
      {"Quantity > 5", "Quantity + 0 > 5"},
      {"Quantity >= 2", "Quantity + 0 >= 2"},
      {"Quantity < 1", "Quantity + 0 < 1"},
      {"3 >= Quantity", "3 >= Quantity + 0"},
      {"Amount > 5.25", "Amount + 0 > 5.25"},
      {"Amount = 7.25", "Amount + 0 = 7.25"},
      {"Customer = 2", "Customer + 0 = 2"},
      {"Id < 150", "Id + 0 < 150"},
  };
  const int total = number("Select Count(*) From Orders");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fast);
    const int chosen = number(std::string("Select Count(*) From Orders Where ") + c.full);
    EXPECT_GT(chosen, 0);
    EXPECT_LT(chosen, total);
    // Each statement inside a bracket that is then rolled back.
    blockfile_begin_update();
    EXPECT_EQ(run(std::string("Delete From Orders Where ") + c.fast), "");
    EXPECT_EQ(number("Select Count(*) From Orders"), total - chosen);
    EXPECT_EQ(number(std::string("Select Count(*) From Orders Where ") + c.full), 0);
    EXPECT_TRUE(blockfile_end_update(err_make(1, "Escape")));
    blockfile_begin_update();
    EXPECT_EQ(run(std::string("Update Orders Set Amount = -1 Where ") + c.fast), "");
    EXPECT_EQ(number("Select Count(*) From Orders Where Amount = -1"), chosen);
    EXPECT_TRUE(blockfile_end_update(err_make(1, "Escape")));
    EXPECT_EQ(number("Select Count(*) From Orders"), total);
  }
}

}  // namespace QB_FILE_NS
