// A field's value list read as records: the query over the table the
// relationships join it to (else over its own table), sorted by the value
// field; and a chosen record stored into the field of the record being
// edited.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_definition.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/tables/table_list.h"
#include "catalogue/queries/value_list_query.h"
#include "fields/value_text.h"
#include "recordsets/cursors/view_store.h"
#include "sql/plan_fixture.h"
#include "storage/cursors/cursor_states.h"
#include "storage/records/field_values.h"
#include "storage/cursors/record_cursor.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// Builds a field's value list on a small shop database and checks which field supplies the values,
// the rows they come in, and what storing a chosen row does to a record being edited. The rows
// helper makes the list query, opens a cursor on its view and joins the formatted first field of
// each row with commas. It leaves the query item, view and cursor in members, where a test can go
// on using them. A test must call release before it builds another list, and relate before it
// expects values from across the join.
class ValueList : public ::testing::Test {
 protected:
  ValueList() : dir_("value_list") {}
  void SetUp() override {
    h_ = shop::make_shop(dir_.path("shop.qb1"));
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    // The list's cursor and query must go before the database they were opened on is closed.
    release();
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
  }
  TableDesc* table(const char* name) {
    CatalogueItem* i = cat_find_item_by_name(h_->catalogue, name);
    return i ? cat_find_table(h_->catalogue, i->number) : nullptr;
  }
  FieldDesc* field(const char* table_name, const char* name) {
    for (FieldDesc* f = field_first(table(table_name)); f; f = field_next(f))
      if (std::strcmp(field_name(f), name) == 0) return f;
    ADD_FAILURE() << table_name << "." << name;
    return nullptr;
  }
  // The relationships item: Customers.Id joined to Orders.Customer.
  void relate() {
    CatalogueItem* rel = nullptr;
    ASSERT_FALSE(cat_item_create(&rel, h_->catalogue, nullptr, -1, -1, nullptr));
    rel->number = 0x30000;
    cat_item_link(h_->catalogue, rel);
    QueryModel* model = nullptr;
    ASSERT_FALSE(query_model_new(h_->catalogue, rel, &model));
    QueryTable *a = nullptr, *b = nullptr;
    ASSERT_FALSE(query_table_new(model, cat_find_item_by_name(h_->catalogue, "Customers"), nullptr, -1, &a));
    ASSERT_FALSE(query_table_new(model, cat_find_item_by_name(h_->catalogue, "Orders"), nullptr, -1, &b));
    // The numbers are field positions counted from zero: Id is the first field of Customers and
    // Customer the second of Orders.
    ASSERT_FALSE(query_join_add(model, a, 0, b, 1, kJoinEnforced));
    // The join is written into the item's own definition, so the model it was built from can be
    // freed straight after.
    ASSERT_FALSE(query_write_definition(model, &rel->definition.data, &rel->definition.length));
    ASSERT_FALSE(query_free(&model, Err()));
  }
  // The list's rows: its first field, formatted, in order.
  std::string rows(FieldDesc* f) {
    // Results go straight into the members, so release can still clean up when a later step fails
    // and the error text is returned in place of rows.
    Err e = cat_field_value_list_query(f, &item_, &view_);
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
  // Gives "-" for a null or unreadable value and "?" when formatting fails or yields no text, so a
  // failed expectation shows which of the two happened.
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
    // The text begins offset bytes into the anchor's buffer and is cut by length, so it does not
    // depend on a terminator.
    return std::string(anchor->bytes() + offset, size_t(length));
  }
  // Closes the cursor before giving up the query it reads, and passes any error from the query's
  // release into its discard. The members are set back to null so that TearDown can call this
  // again after a test already has.
  void release() {
    if (list_) { EXPECT_FALSE(cursor_close(list_, Err())); }
    list_ = nullptr;
    if (item_) { EXPECT_FALSE(cat_query_discard(item_, cat_query_release(item_, Err()))); }
    item_ = nullptr;
    view_ = nullptr;
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
  CatalogueItem* item_ = nullptr;
  TableDesc* view_ = nullptr;
  RecordCursor* list_ = nullptr;
};

TEST_F(ValueList, TheValueFieldIsTheRelatedOneElseTheFieldItself) {
  EXPECT_EQ(cat_field_value_field(field("Orders", "Customer")), field("Orders", "Customer"));
  relate();
  // Both ways across the join; a field of neither side is its own.
  EXPECT_EQ(cat_field_value_field(field("Orders", "Customer")), field("Customers", "Id"));
  EXPECT_EQ(cat_field_value_field(field("Customers", "Id")), field("Orders", "Customer"));
  EXPECT_EQ(cat_field_value_field(field("Customers", "Name")), field("Customers", "Name"));
  EXPECT_EQ(cat_field_value_field(nullptr), nullptr);
}

TEST_F(ValueList, TheListReadsTheValueFieldsTableSortedByIt) {
  EXPECT_EQ(rows(field("Customers", "Name")), "Brown,Jones,Smart,Smith");
  release();
  // A field's own values, as its records hold them.
  EXPECT_EQ(rows(field("Orders", "Customer")), "1,1,2");
  release();
  relate();
  // The rows now come from Customers: 3 and 4 are listed although no order holds them, and 1
  // appears once although two orders do.
  EXPECT_EQ(rows(field("Orders", "Customer")), "1,2,3,4");
  ASSERT_NE(view_, nullptr);
  EXPECT_EQ(field_base_field(field_first(view_)), field("Customers", "Id"));
}

TEST_F(ValueList, AFieldOfNoTableHasNone) {
  FieldDesc loose;
  (void)field_set_name(&loose, "Loose");
  loose.type = loose.result_type = kTypeText;
  EXPECT_EQ(rows(&loose), "ErVal2: Sorry, field 'Loose' cannot have a value list as it does not belong in a table");
  // The refusal comes before any query item is made, so there is nothing to release.
  EXPECT_EQ(item_, nullptr);
  EXPECT_FALSE(field_set_name(&loose, nullptr));
}

TEST_F(ValueList, AChosenRecordIsStoredIntoTheEditedRecord) {
  relate();
  FieldDesc* customer = field("Orders", "Customer");
  ASSERT_EQ(rows(customer), "1,2,3,4");
  RecordCursor* orders = nullptr;
  ASSERT_FALSE(cursor_open_on_table(table("Orders"), nullptr, kLockNone, kCursorKindTable, &orders));
  int32_t at = 0, count = 0;
  ASSERT_FALSE(cursor_locate(orders, &at, &count, nullptr));
  ASSERT_EQ(text_of(customer, orders), "1");
  // The store below changes a record under edit, so the orders cursor enters the editing state
  // first.
  ASSERT_FALSE(cursor_change_state(orders, kStateEditing));
  // Customer 3 chosen.
  int32_t row = 2;
  // Rows count from zero, so row 2 of "1,2,3,4" is the one holding 3.
  ASSERT_FALSE(cursor_locate(list_, &row, &count, nullptr));
  bool stored = false;
  Err e = view_store_record(orders, customer, list_, &stored);
  ASSERT_FALSE(e) << shop::outcome(e);
  EXPECT_TRUE(stored);
  EXPECT_EQ(text_of(customer, orders), "3");
  // Returning to the reading state stores the edit; the record is then located again so that the
  // last check reads what was kept, not the edit in progress.
  ASSERT_FALSE(cursor_change_state(orders, kStateReading));
  at = kMoveFirst;
  ASSERT_FALSE(cursor_locate(orders, &at, &count, nullptr));
  EXPECT_EQ(text_of(customer, orders), "3") << "stored with the record";
  // A list not on a record stores nothing.
  row = 10;
  // The list has four rows, so row 10 is past its end; the locate reports no error but leaves the
  // cursor off any record.
  ASSERT_FALSE(cursor_locate(list_, &row, &count, nullptr));
  ASSERT_FALSE(view_store_record(orders, customer, list_, &stored));
  // stored was true after the earlier call, so this also shows that the call sets it to false when
  // it stores nothing.
  EXPECT_FALSE(stored);
  EXPECT_FALSE(cursor_close(orders, Err()));
}

}  // namespace QB_FILE_NS
