// The shop (sql/plan_fixture.h) in a fixture for tests of the plans over
// its Orders: statements run, rows read through a reader's cursor and a
// window's (which must agree), orders added in one commit.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cursor_row_text.h"
#include "shop_views.h"
#include "recordsets/actions/action_query.h"
#include "recordsets/cursors/query_cursor.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/files/update_bracket.h"
#include "support/test_dir.h"

namespace shop_orders {

using Row = std::vector<std::string>;

// Gives each test its own shop file, made in SetUp and closed in TearDown. Queries go through
// rows(), which reads the same compiled view with two kinds of cursor in turn and expects equal
// results; count() builds on it, while stepped() walks the table itself and so gives a count that
// uses no query.
class ShopOrders : public ::testing::Test {
 protected:
  explicit ShopOrders(const char* dir) : dir_(dir) {}
  void SetUp() override {
    h_ = shop::make_shop(dir_.path("shop.qb1"));
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
  }

  // Reads from the first row until a move gives a negative position. Columns of every node in the
  // table chain are joined into one flat row, so a view over several tables gives one Row per
  // record.
  static std::vector<Row> read_all(RecordCursor* c) {
    std::vector<Row> rows;
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      // The locate call takes the request in this variable and overwrites it with the position
      // reached, so it is set anew for each move.
      int32_t position = request;
      const Err e = cursor_locate(c, &position, nullptr, nullptr);
      if (e) {
        // A failed move becomes a last row holding only the outcome text, so it shows up when the
        // caller compares rows.
        rows.push_back({shop::outcome(e)});
        break;
      }
      if (position < 0) break;
      Row row;
      for (TableDesc* node = cursor_table(c); node; node = node->next)
        for (FieldDesc* f = node->fields; f; f = f->next) {
          TypedValue v;
          EXPECT_FALSE(field_get_value_ex(f, cursor_record_buffer(c), 0, &v));
          row.push_back(cursor_rows::value_text(field_value_type(f), &v));
        }
      rows.push_back(row);
    }
    return rows;
  }

  // The rows of a query through a reader's cursor; those through a
  // window's cursor must be the same.
  std::vector<Row> rows(const std::string& sql) {
    CatalogueItem* item = nullptr;
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item);
    if (!e) e = cat_query_set_sql(item, kModeUser, sql);
    CompiledView* view = nullptr;
    if (!e) e = cat_query_open(item, &view);
    // A statement that does not compile comes back as one row with one text, the outcome, so tests
    // can compare errors as they do rows.
    if (e) return {{shop::outcome(cat_query_discard(item, e))}};
    std::vector<Row> reader, window;
    RecordCursor* c = nullptr;
    e = recordset_open_reader(view->view, nullptr, nullptr, &c);
    EXPECT_FALSE(e) << shop::outcome(e);
    if (c) {
      reader = read_all(c);
      EXPECT_FALSE(cursor_close(c, Err()));
    }
    // Cleared so that a failed second open cannot leave the closed cursor to be read and closed
    // again.
    c = nullptr;
    e = cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c);
    EXPECT_FALSE(e) << shop::outcome(e);
    if (c) {
      window = read_all(c);
      EXPECT_FALSE(cursor_close(c, Err()));
    }
    // The order of the rows counts here too, not just their content.
    EXPECT_EQ(reader, window) << sql;
    EXPECT_FALSE(cat_query_release(item, Err()));
    return reader;
  }
  std::string run(const std::string& sql) { return shop_views::run_statement(h_->catalogue, sql); }
  // The records of the table, stepped one by one.
  int32_t stepped(const char* table) {
    RecordCursor* c = nullptr;
    EXPECT_FALSE(cursor_open_on_table(shop::table_named(h_, table), nullptr, kLockNone, kCursorKindTable, &c));
    int32_t n = 0;
    // The break skips the increment, so the move past the end is not counted: three records give
    // 3.
    for (int32_t request = kMoveFirst; c; request = kMoveNext, ++n) {
      int32_t position = request;
      if (cursor_locate(c, &position, nullptr, nullptr) || position < 0) break;
    }
    if (c) { EXPECT_FALSE(cursor_close(c, Err())); }
    return n;
  }
  // If the statement does not compile, this gives the outcome text instead of a number.
  std::string count(const char* table) { return rows(std::string("Select Count(*) From ") + table)[0][0]; }
  void add_orders(int32_t first, int32_t n) {
    TableDesc* orders = shop::table_named(h_, "Orders");
    blockfile_begin_update();  // one commit, not one per record
    for (int32_t id = first; id < first + n; ++id) {
      const std::string key = std::to_string(id), quantity = std::to_string(id % 7);
      // With first 9 and n 2, order 9 gets quantity 2 and a null last field, order 10 quantity 3
      // and a filled one. The pointers borrow from key and quantity, which must outlive the call
      // below.
      const std::vector<const char*> texts = {key.c_str(), "1", quantity.c_str(), "2.5", id % 3 ? "1/2/2001" : nullptr};
      EXPECT_FALSE(shop::add_record(orders, texts));
    }
    EXPECT_FALSE(blockfile_end_update(Err()));
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
};

}  // namespace shop_orders
