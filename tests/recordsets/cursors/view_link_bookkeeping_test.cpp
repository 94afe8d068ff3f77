// Link fields kept in step through a view of two joined tables, orders
// related to customers: the key a record refers to and the field that
// refers to it, edited or relinked through the view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordsets/cursors/view_edit.h"
#include "shop_views.h"

namespace QB_FILE_NS {

using shop_views::text_of;
using shop_views::view_field;

using LinkRow = std::vector<std::string>;

// With orders related to customers (key changes cascading or not), a key
// edited through the view reaches the orders that refer to it, or is
// refused whole; a link edited to a customer that is not there is refused.
class RelatedViewLinks : public shop_views::ShopViews {
 protected:
  RelatedViewLinks() : ShopViews("view_link_bookkeeping") {}
  static constexpr uint32_t kCascadeChanges = 1u << 23;
  void relate(uint32_t flags) {
    CatalogueItem* item = nullptr;
    shop_views::make_relation(h_->catalogue, 0x40000, "Orders of customers",
                              "Select * From Orders Inner Join Customers On Orders.Customer = Customers.Id", flags,
                              &item);
    if (item) items_.push_back(item);
  }
  static LinkRow row_at(RecordCursor* c, int32_t request) {
    int32_t position = request;
    Err e = cursor_locate(c, &position, nullptr, nullptr);
    EXPECT_FALSE(e) << shop::outcome(e);
    LinkRow row;
    if (e || position < 0) return row;
    for (FieldDesc* f = cursor_table(c)->fields; f; f = f->next) row.push_back(text_of(f, cursor_record_buffer(c)));
    return row;
  }
  std::vector<LinkRow> rows(const std::string& sql) {
    RecordCursor* c = open(sql);
    std::vector<LinkRow> out;
    for (int32_t request = kMoveFirst; c; request = kMoveNext) {
      LinkRow r = row_at(c, request);
      if (r.empty()) break;
      out.push_back(r);
    }
    return out;
  }
  static std::string write(RecordCursor* c, int index, const char* text) {
    return shop_views::write_text(c, index, text);
  }
};

// Orders.Id, Orders.Customer, Customers.Id, Customers.Name.
constexpr const char* kLinked =
    "Select Orders.Id, Orders.Customer, Customers.Id, Customers.Name From Orders Inner Join Customers On "
    "Orders.Customer = Customers.Id Order By Orders.Id";
constexpr const char* kOrderLinks = "Select Id, Customer From Orders Order By Id";
constexpr const char* kCustomerIds = "Select Id From Customers Order By Id";

std::vector<LinkRow> table_rows(std::initializer_list<LinkRow> rows) { return rows; }

TEST_F(RelatedViewLinks, AKeyEditedThroughTheViewTakesItsOrdersWhenChangesCascade) {
  relate(kCascadeChanges);
  RecordCursor* c = open(kLinked);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(row_at(c, kMoveFirst), (LinkRow{"10", "1", "1", "Smith"}));
  EXPECT_EQ(write(c, 2, "7"), "");
  EXPECT_EQ(shop::outcome(cursor_change_state(c, kStateReading)), "");
  EXPECT_EQ(rows(kOrderLinks), table_rows({{"10", "7"}, {"11", "2"}, {"12", "7"}}));
  // Both of the customer's orders stay in the view, and the cursor reads
  // them again.
  const std::vector<LinkRow> expected = {{"10", "7", "7", "Smith"}, {"11", "2", "2", "Jones"}, {"12", "7", "7", "Smith"}};
  EXPECT_EQ(rows(kLinked), expected);
  EXPECT_EQ(row_at(c, kMoveFirst), expected[0]);
  EXPECT_EQ(row_at(c, kMoveNext), expected[1]);
}

TEST_F(RelatedViewLinks, AKeyEditedThroughTheViewIsRefusedWhileOrdersReferToIt) {
  relate(0);
  RecordCursor* c = open(kLinked);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(row_at(c, 1), (LinkRow{"11", "2", "2", "Jones"}));
  EXPECT_EQ(write(c, 2, "8"), "");
  EXPECT_EQ(shop::outcome(cursor_change_state(c, kStateReading)),
            "ErIntegrity2: This record cannot be deleted or changed because a related record exists in table "
            "'Orders'");
  ASSERT_FALSE(cursor_change_state(c, kStateCancel));
  EXPECT_EQ(rows(kCustomerIds), table_rows({{"1"}, {"2"}, {"3"}, {"4"}}));
  EXPECT_EQ(rows(kOrderLinks), table_rows({{"10", "1"}, {"11", "2"}, {"12", "1"}}));
  // A customer nobody refers to changes its key freely.
  RecordCursor* lone = open("Select Id, Name From Customers Where Id = 4");
  ASSERT_EQ(row_at(lone, kMoveFirst), (LinkRow{"4", "Brown"}));
  EXPECT_EQ(write(lone, 0, "9"), "");
  EXPECT_EQ(shop::outcome(cursor_change_state(lone, kStateReading)), "");
  EXPECT_EQ(rows(kCustomerIds), table_rows({{"1"}, {"2"}, {"3"}, {"9"}}));
}

TEST_F(RelatedViewLinks, ALinkEditedOrRelinkedThroughTheViewNeedsItsCustomer) {
  relate(kCascadeChanges);
  RecordCursor* c = open(kLinked);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(row_at(c, 2), (LinkRow{"12", "1", "1", "Smith"}));
  EXPECT_EQ(write(c, 1, "9"), "");
  EXPECT_EQ(shop::outcome(cursor_change_state(c, kStateReading)),
            "ErIntegrity3: This record cannot be added or changed because a related record is required in table "
            "'Customers'");
  ASSERT_FALSE(cursor_change_state(c, kStateCancel));
  EXPECT_EQ(rows(kOrderLinks), table_rows({{"10", "1"}, {"11", "2"}, {"12", "1"}}));
  // Relinked to the customer another cursor stands on: the row shows it.
  RecordCursor* customers = open_table(3);
  int32_t position = 2;
  ASSERT_FALSE(cursor_locate(customers, &position, nullptr, nullptr));
  ASSERT_EQ(row_at(c, 2), (LinkRow{"12", "1", "1", "Smith"}));
  bool linked = false;
  EXPECT_EQ(shop::outcome(view_link_record(c, view_field(c, 1), customers, &linked)), "");
  EXPECT_TRUE(linked);
  EXPECT_EQ(rows(kOrderLinks), table_rows({{"10", "1"}, {"11", "2"}, {"12", "3"}}));
  EXPECT_EQ(row_at(c, 2), (LinkRow{"12", "3", "3", "Smart"}));
}

}  // namespace QB_FILE_NS
