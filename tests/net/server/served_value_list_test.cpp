// A field's look-up list on a served database is built by the server
// (request 67): the client opens the temporary query the server keeps for
// it, and gives the server's hold back when the list goes (request 58).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_definition.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/tables/table_list.h"
#include "catalogue/queries/value_list_query.h"
#include "fields/value_text.h"
#include "net/client/client_stubs.h"
#include "net/served_shop.h"
#include "net/server/value_lists.h"
#include "recordsets/cursors/view_store.h"
#include "storage/cursors/cursor_states.h"
#include "storage/records/field_values.h"
#include "storage/cursors/record_cursor.h"
#include "support/wait_deadline.h"

namespace QB_FILE_NS {

class ServedValueLists : public served_shop::ServedShop {
 protected:
  ServedValueLists() : ServedShop("served_value_lists") {}
  void SetUp() override {
    serve();
    ASSERT_TRUE(cat_is_remote(client_h_->catalogue));
  }
  void TearDown() override {
    release();
    unserve([this] {
      if (relations_) {
        EXPECT_FALSE(cat_query_discard(relations_, Err()));
      }
    });
  }

  static FieldDesc* field(DatabaseCatalogue* cat, const char* table, const char* name) {
    const CatalogueItem* i = cat_find_item_by_name(cat, table);
    for (FieldDesc* f = field_first(i ? cat_find_table(cat, i->number) : nullptr); f; f = field_next(f))
      if (std::strcmp(field_name(f), name) == 0) return f;
    ADD_FAILURE() << table << "." << name;
    return nullptr;
  }
  // The list's rows on the client: its first field, formatted, in order.
  std::string rows(const char* table, const char* name) {
    Err e = cat_field_value_list_query(field(client_h_->catalogue, table, name), &item_, &view_);
    if (e) return shop::outcome(e);
    e = cursor_open_on_table(view_, nullptr, kLockNone, table_cursor_kind(view_), &list_);
    if (e) return shop::outcome(e);
    std::string out;
    for (int32_t row = 0;; ++row) {
      int32_t at = row, count = 0;
      if (cursor_locate(list_, &at, &count, nullptr) || at < 0) break;
      out += (row ? "," : "") + text_of(field_first(view_), list_);
    }
    return out;
  }
  static std::string text_of(FieldDesc* f, RecordCursor* c) {
    TypedValue v;
    if (field_get_value(f, cursor_record_buffer(c), &v) || value_is_null(field_value_type(f), v)) return "-";
    uint32_t colour = 0, content = 0, offset = 0;
    FlexAnchor* anchor = nullptr;
    int32_t length = 0;
    if (value_format(field_value_type(f), v, field_territory(f), nullptr, &colour, &content, &anchor, &offset,
                     &length) ||
        !anchor)
      return "?";
    return std::string(anchor->bytes() + offset, size_t(length));
  }
  void release() {
    if (list_) {
      EXPECT_FALSE(cursor_close(list_, Err()));
    }
    list_ = nullptr;
    if (item_) {
      EXPECT_FALSE(cat_query_discard(item_, cat_query_release(item_, Err())));
    }
    item_ = nullptr;
    view_ = nullptr;
  }
  // Query items the server holds for its client.
  int held_queries() {
    return held([](const HeldObject& h) { return h.kind == kHeldQueryItem; }, false);
  }
  // The relationships item of the server's catalogue only (the client's copy
  // was fetched before): Customers.Id joined to Orders.Customer.
  void relate_on_server() {
    ASSERT_FALSE(cat_item_create(&relations_, h_->catalogue, nullptr, -1, -1, nullptr));
    relations_->number = 0x30000;
    cat_item_link(h_->catalogue, relations_);
    QueryModel* model = nullptr;
    ASSERT_FALSE(query_model_new(h_->catalogue, relations_, &model));
    QueryTable *a = nullptr, *b = nullptr;
    ASSERT_FALSE(query_table_new(model, cat_find_item_by_name(h_->catalogue, "Customers"), nullptr, -1, &a));
    ASSERT_FALSE(query_table_new(model, cat_find_item_by_name(h_->catalogue, "Orders"), nullptr, -1, &b));
    ASSERT_FALSE(query_join_add(model, a, 0, b, 1, kJoinEnforced));
    ASSERT_FALSE(query_write_definition(model, &relations_->definition.data, &relations_->definition.length));
    ASSERT_FALSE(query_free(&model, Err()));
  }

  CatalogueItem* relations_ = nullptr;
  CatalogueItem* item_ = nullptr;
  TableDesc* view_ = nullptr;
  RecordCursor* list_ = nullptr;
};

TEST_F(ServedValueLists, TheServerBuildsTheListAndHoldsItUntilTheClientIsDone) {
  EXPECT_EQ(rows("Customers", "Name"), "Brown,Jones,Smart,Smith");
  ASSERT_NE(item_, nullptr);
  const int32_t number = item_->number;
  EXPECT_TRUE(cat_is_temporary_number(number)) << number;
  // The server keeps the query it built, for this station only.
  EXPECT_EQ(held_queries(), 1);
  EXPECT_NE(cat_find_item_by_number(h_->catalogue, number), nullptr);
  ASSERT_NE(view_, nullptr);
  EXPECT_EQ(field_base_field(field_first(view_)), field(client_h_->catalogue, "Customers", "Name"));
  release();
  EXPECT_EQ(held_queries(), 0);
  EXPECT_EQ(cat_find_item_by_number(h_->catalogue, number), nullptr);
  // A second list is a query of its own.
  EXPECT_EQ(rows("Orders", "Customer"), "1,1,2");
  EXPECT_EQ(held_queries(), 1);
}

TEST_F(ServedValueLists, TheServersRelationshipsChooseTheValueField) {
  // The client's copy of the catalogue has no relationships: only the
  // server knows that an order's customer is one of the customers.
  relate_on_server();
  ASSERT_EQ(cat_find_item_by_number(client_h_->catalogue, 0x30000), nullptr);
  EXPECT_EQ(rows("Orders", "Customer"), "1,2,3,4");
  ASSERT_NE(view_, nullptr);
  EXPECT_EQ(field_base_field(field_first(view_)), field(client_h_->catalogue, "Customers", "Id"));
}

TEST_F(ServedValueLists, AFieldTheServerDoesNotHaveIsRefused) {
  const RemoteFile* file = served_files_remote(client_h_);
  ASSERT_NE(file, nullptr);
  int32_t number = 0;
  Err e = remote_value_list_query(*file, 99999, &number);
  ASSERT_TRUE(e.is_error());
  EXPECT_NE(std::string(e.text()).find("Unknown remote handle 99999 for request 67"), std::string::npos) << e.text();
  EXPECT_EQ(held_queries(), 0);
  // A hold that is not there is nothing to give back.
  EXPECT_FALSE(remote_query_give_back(*file, 0x60123));
}

// A choice from the list goes into the record being edited at this
// station, whose cursor reads and writes the served table's records: the
// record reaches the server as any edit does (its write), and no call of
// its own is needed for the choice.
TEST_F(ServedValueLists, AChosenValueReachesTheServerWithTheRecordsWrite) {
  EXPECT_EQ(rows("Orders", "Customer"), "1,1,2");
  FieldDesc* customer = field(client_h_->catalogue, "Orders", "Customer");
  const CatalogueItem* orders_item = cat_find_item_by_name(client_h_->catalogue, "Orders");
  ASSERT_NE(orders_item, nullptr);
  RecordCursor* orders = nullptr;
  ASSERT_FALSE(cursor_open_on_table(cat_find_table(client_h_->catalogue, orders_item->number), nullptr, kLockNone,
                                    kCursorKindTable, &orders));
  int32_t at = 0, count = 0;
  ASSERT_FALSE(cursor_locate(orders, &at, &count, nullptr));
  ASSERT_EQ(text_of(customer, orders), "1");
  ASSERT_FALSE(cursor_change_state(orders, kStateEditing));
  int32_t row = 2;
  ASSERT_FALSE(cursor_locate(list_, &row, &count, nullptr));
  bool stored = false;
  Err e = view_store_record(orders, customer, list_, &stored);
  ASSERT_FALSE(e) << e.text();
  EXPECT_TRUE(stored);
  ASSERT_FALSE(cursor_change_state(orders, kStateReading));
  EXPECT_FALSE(cursor_close(orders, Err()));
  // The server's own table holds the choice.
  FieldDesc* served = field(h_->catalogue, "Orders", "Customer");
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(served->owner, nullptr, kLockNone, kCursorKindTable, &c));
  at = 0;
  ASSERT_FALSE(cursor_locate(c, &at, &count, nullptr));
  EXPECT_EQ(text_of(served, c), "2");
  EXPECT_FALSE(cursor_close(c, Err()));
}

// A station that closes the database without giving its lists back: the
// server lets them go with the file.
TEST_F(ServedValueLists, ListsHeldForAStationGoWhenItClosesTheDatabase) {
  const RemoteFile* file = served_files_remote(client_h_);
  ASSERT_NE(file, nullptr);
  int32_t number = 0;
  Err e = remote_value_list_query(*file, field_id(field(client_h_->catalogue, "Customers", "Name")), &number);
  ASSERT_FALSE(e) << e.text();
  EXPECT_TRUE(cat_is_temporary_number(number)) << number;
  EXPECT_EQ(held_queries(), 1);
  EXPECT_NE(cat_find_item_by_number(h_->catalogue, number), nullptr);
  ASSERT_FALSE(dbfile_close(client_h_, Err()));
  client_h_ = nullptr;
  for (WaitDeadline d; d.running() && held_queries() > 0;) rpc_poll_wimp();
  EXPECT_EQ(held_queries(), 0);
  EXPECT_EQ(cat_find_item_by_number(h_->catalogue, number), nullptr);
}

}  // namespace QB_FILE_NS
