// Count(*) of a served table, asked by a station: the records the server
// holds now, however the station reads them (its store's count is the
// server's to give, not a copy of its own).
#include <gtest/gtest.h>

#include <string>

#include "net/served_shop.h"
#include "recordsets/cursors/query_cursor.h"
#include "storage/records/field_values.h"
#include "storage/cursors/record_cursor.h"

namespace QB_FILE_NS {

class ServedCount : public served_shop::ServedShop {
 protected:
  ServedCount() : ServedShop("served_count") {}
  void SetUp() override { serve(); }
  void TearDown() override { unserve(); }

  // The first value of the query's first row, through a reader's cursor
  // on the station; a failure as "TOKEN: text".
  std::string first_value(const char* sql) {
    CatalogueItem* item = nullptr;
    CompiledView* view = nullptr;
    Err e = cat_create_temp_item(client_h_->catalogue, nullptr, &item);
    if (!e) e = cat_query_set_sql(item, kModeUser, sql);
    if (!e) e = cat_query_open(item, &view);
    if (e) return shop::outcome(cat_query_discard(item, e));
    RecordCursor* c = nullptr;
    std::string text = "no row";
    e = recordset_open_reader(view->view, nullptr, nullptr, &c);
    int32_t position = kMoveFirst;
    if (!e) e = cursor_locate(c, &position, nullptr, nullptr);
    if (!e && position >= 0) {
      TypedValue v;
      e = field_get_value(cursor_table(c)->fields, cursor_record_buffer(c), &v);
      if (!e) text = std::to_string(v.word);
    }
    if (c) e = cursor_close(c, e);
    e = cat_query_release(item, e);
    return e ? shop::outcome(e) : text;
  }
};

TEST_F(ServedCount, IsTheRecordsTheServerHoldsNow) {
  EXPECT_EQ(first_value("Select Count(*) From Orders"), "3");
  EXPECT_EQ(first_value("Select Count(*) From Lines"), "0");
  // Added on the server after the station opened the file.
  ASSERT_FALSE(shop::add_record(shop::table_named(h_, "Orders"), {"13", "2", "5", "1.5", "1/1/2002"}));
  ASSERT_FALSE(dbfile_flush(h_, Err()));
  EXPECT_EQ(first_value("Select Count(*) From Orders"), "4");
  EXPECT_EQ(first_value("Select Count(*) From Orders Where Quantity > 3"), "2");
}

}  // namespace QB_FILE_NS
