// Editing, adding and deleting records through cursors over joined views:
// the base tables change, the view reads them again, and what cannot be
// written is refused in the system's words.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/item_flags.h"
#include "catalogue/queries/query_operations.h"
#include "recordsets/cursors/query_cursor_state.h"
#include "recordsets/cursors/view_edit.h"
#include "recordsets/cursors/view_names.h"
#include "shop_views.h"

namespace QB_FILE_NS {

using Row = std::vector<std::string>;

using shop_views::text_of;
using shop_views::view_field;

Row row_of(RecordCursor* c) {
  Row row;
  for (TableDesc* node = cursor_table(c); node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) row.push_back(text_of(f, cursor_record_buffer(c)));
  return row;
}

std::vector<Row> all_rows(RecordCursor* c) {
  std::vector<Row> rows;
  for (int32_t request = kMoveFirst;; request = kMoveNext) {
    int32_t position = request;
    Err e = cursor_locate(c, &position, nullptr, nullptr);
    EXPECT_FALSE(e) << shop::outcome(e);
    if (e || position < 0) return rows;
    rows.push_back(row_of(c));
  }
}

Row step(RecordCursor* c, int32_t request) {
  int32_t position = request;
  Err e = cursor_locate(c, &position, nullptr, nullptr);
  EXPECT_FALSE(e) << shop::outcome(e);
  return position < 0 ? Row{} : row_of(c);
}

class ViewEdits : public shop_views::ShopViews {
 protected:
  ViewEdits() : ShopViews("view_edits") {}
  std::vector<Row> rows(const std::string& sql) {
    RecordCursor* c = open(sql);
    return c ? all_rows(c) : std::vector<Row>{};
  }
  // Writes a display text into a field of the view (parsed as its type).
  std::string write(RecordCursor* c, int index, const char* text) { return shop_views::write_text(c, index, text); }
};

constexpr const char* kOrdersOfCustomers =
    "Select Orders.Id, Orders.Quantity, Customers.Name, Orders.Customer, Customers.Id From Orders Inner Join "
    "Customers On Orders.Customer = Customers.Id Order By Orders.Id";

TEST_F(ViewEdits, AFieldEditedThroughAJoinIsWrittenToItsTable) {
  RecordCursor* c = open(kOrdersOfCustomers);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(step(c, kMoveFirst), (Row{"10", "3", "Smith", "1", "1"}));
  EXPECT_EQ(write(c, 1, "9"), "");
  // While the edit is open the view shows the new value.
  EXPECT_EQ(step(c, kMoveCurrent)[1], "9");
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  // The customer's side of the next row, stored by moving on.
  EXPECT_EQ(step(c, kMoveNext)[0], "11");
  EXPECT_EQ(write(c, 2, "Jonas"), "");
  EXPECT_EQ(step(c, kMoveNext), (Row{"12", "8", "Smith", "1", "1"}));
  EXPECT_EQ(rows("Select Id, Quantity From Orders"), (std::vector<Row>{{"10", "9"}, {"11", "1"}, {"12", "8"}}));
  EXPECT_EQ(rows("Select Name From Customers Where Id = 2"), std::vector<Row>{{"Jonas"}});
  // Relinking an order to another customer: the row then shows that one.
  EXPECT_EQ(step(c, kMoveFirst)[0], "10");
  EXPECT_EQ(write(c, 3, "3"), "");
  EXPECT_EQ(step(c, kMoveNext)[0], "11");
  EXPECT_EQ(step(c, kMoveFirst), (Row{"10", "9", "Smart", "3", "3"}));
}

TEST_F(ViewEdits, DeletingAJoinedRowDeletesTheReferringRecordOnly) {
  RecordCursor* c = open(kOrdersOfCustomers);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(step(c, 1)[0], "11");
  ASSERT_FALSE(cursor_delete(c, 0));
  EXPECT_TRUE(rset_record_deleted(c));
  EXPECT_EQ(shop::outcome(rset_set_mode(c, view_field(c, 1), kStateEditing)),
            "ErDelRec: Unable to copy or modifed a deleted record");
  EXPECT_EQ(step(c, kMoveNext)[0], "12");
  EXPECT_EQ(step(c, kMovePrevious)[0], "10");
  EXPECT_EQ(rows("Select Id From Orders"), (std::vector<Row>{{"10"}, {"12"}}));
  EXPECT_EQ(rows("Select Id From Customers").size(), 4u);
}

TEST_F(ViewEdits, ARecordAddedThroughAJoinTakesItsLinkFromTheKeyItRefersTo) {
  RecordCursor* c = open(kOrdersOfCustomers);
  ASSERT_NE(c, nullptr);
  ASSERT_FALSE(cursor_change_state(c, kStateNewBlank));
  EXPECT_EQ(write(c, 4, "7"), "");  // Customers.Id
  EXPECT_EQ(write(c, 2, "Green"), "");
  EXPECT_EQ(write(c, 0, "13"), "");  // Orders.Id
  EXPECT_EQ(write(c, 1, "2"), "");
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  EXPECT_EQ(all_rows(c).back(), (Row{"13", "2", "Green", "7", "7"}));
  // Only the order when no customer key is given: the blank customer is
  // not stored.
  ASSERT_FALSE(cursor_change_state(c, kStateNewBlank));
  EXPECT_EQ(write(c, 0, "14"), "");
  EXPECT_EQ(write(c, 3, "4"), "");
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  EXPECT_EQ(all_rows(c).back(), (Row{"14", "", "Brown", "4", "4"}));
  EXPECT_EQ(rows("Select Id From Customers").size(), 5u);
}

TEST_F(ViewEdits, WhatCannotBeWrittenIsRefused) {
  struct Case {
    const char* sql;
    int32_t row;
    int field;
    const char* refusal;
  };
  const Case cases[] = {
      {"Select Customer, Count(*) From Orders Group By Customer", 0, 0,
       "ErNonUpdatable: Unable to update this recordset"},
      {"Select Distinct Customer From Orders", 0, 0, "ErNonUpdatable: Unable to update this recordset"},
      // Brown has no orders: the left join's missing side has no record.
      {"Select Customers.Name, Orders.Quantity From Customers Left Join Orders On Customers.Id = Orders.Customer "
       "Where Customers.Id = 4",
       0, 1, "ErFieldNonUpdatable: Unable to update this field"},
      {"Select Id, Quantity * 2 From Orders", 0, 1, "ErFieldNonUpdatable: Unable to update this field"},
  };
  for (const Case& k : cases) {
    RecordCursor* c = open(k.sql);
    ASSERT_NE(c, nullptr) << k.sql;
    ASSERT_FALSE(step(c, k.row).empty()) << k.sql;
    EXPECT_EQ(shop::outcome(rset_set_mode(c, view_field(c, k.field), kStateEditing)), k.refusal) << k.sql;
    EXPECT_EQ(shop::outcome(cursor_change_state(c, kStateReading)), "") << k.sql;
  }
  // Deleting a grouped row.
  RecordCursor* grouped = open("Select Customer, Count(*) From Orders Group By Customer");
  ASSERT_FALSE(step(grouped, 0).empty());
  EXPECT_EQ(shop::outcome(cursor_delete(grouped, 0)), "ErNonUpdatable: Unable to update this recordset");
  EXPECT_EQ(rows("Select Id From Orders").size(), 3u);
}

TEST_F(ViewEdits, ARecordEditedElsewhereIsLockedAgainstTheView) {
  RecordCursor* c = open(kOrdersOfCustomers);
  ASSERT_NE(c, nullptr);
  ASSERT_FALSE(step(c, kMoveFirst).empty());
  // Another cursor edits order 10.
  RecordCursor* other = nullptr;
  ASSERT_FALSE(cursor_open_on_table(cat_find_table(h_->catalogue, 4), nullptr, kLockNone, kCursorKindTable, &other));
  int32_t position = kMoveFirst;
  ASSERT_FALSE(cursor_locate(other, &position, nullptr, nullptr));
  ASSERT_FALSE(cursor_change_state(other, kStateEditing));
  const std::string refused = write(c, 1, "5");
  EXPECT_NE(refused, "");
  EXPECT_FALSE(cursor_change_state(other, kStateCancel));
  EXPECT_FALSE(cursor_close(other, Err()));
  EXPECT_EQ(write(c, 1, "5"), "");
  EXPECT_FALSE(cursor_change_state(c, kStateReading));
  EXPECT_EQ(rows("Select Quantity From Orders Where Id = 10"), std::vector<Row>{{"5"}});
  // Another cursor edits customer 1, whom order 10 refers to: the order's
  // link to it cannot change, its other fields can.
  ASSERT_FALSE(cursor_open_on_table(cat_find_table(h_->catalogue, 3), nullptr, kLockNone, kCursorKindTable, &other));
  position = kMoveFirst;
  ASSERT_FALSE(cursor_locate(other, &position, nullptr, nullptr));
  ASSERT_FALSE(cursor_change_state(other, kStateEditing));
  EXPECT_EQ(step(c, kMoveFirst)[0], "10");
  EXPECT_EQ(write(c, 3, "2"),
            "ErFieldLocked: Unable to modify this foreign key field as some fields on the other side of the join are "
            "locked");
  EXPECT_EQ(write(c, 1, "6"), "");
  EXPECT_FALSE(cursor_change_state(c, kStateReading));
  EXPECT_FALSE(cursor_change_state(other, kStateCancel));
  EXPECT_FALSE(cursor_close(other, Err()));
  EXPECT_EQ(write(c, 3, "2"), "");
  EXPECT_FALSE(cursor_change_state(c, kStateReading));
  EXPECT_EQ(rows("Select Quantity, Customer From Orders Where Id = 10"), (std::vector<Row>{{"6", "2"}}));
}

}  // namespace

namespace QB_FILE_NS {

// A seeded run of edits, deletions and additions through one cursor over a
// join: after each, the cursor's rows equal a fresh cursor's, and the
// cursor stays at its place.
TEST_F(ViewEdits, ARandomRunOfWritesKeepsTheViewEqualToAFreshOne) {
  const std::string sql =
      "Select Orders.Id, Orders.Quantity, Customers.Name, Orders.Customer From Orders Inner Join Customers On "
      "Orders.Customer = Customers.Id Where Orders.Quantity < 8 Order By Orders.Quantity, Orders.Id";
  RecordCursor* c = open(sql);
  ASSERT_NE(c, nullptr);
  std::mt19937 random(117);
  int next_id = 100;
  for (int round = 0; round < 150; ++round) {
    const std::vector<Row> now = all_rows(c);
    const int op = static_cast<int>(random() % 3);
    const std::string quantity = std::to_string(random() % 10);
    const std::string customer = std::to_string(1 + random() % 4);
    if (op == 2 || now.empty()) {
      ASSERT_FALSE(cursor_change_state(c, kStateNewBlank));
      const std::string id = std::to_string(next_id++);
      ASSERT_EQ(write(c, 0, id.c_str()), "");
      ASSERT_EQ(write(c, 1, quantity.c_str()), "");
      ASSERT_EQ(write(c, 3, customer.c_str()), "");
      ASSERT_FALSE(cursor_change_state(c, kStateReading));
    } else {
      const auto at = static_cast<int32_t>(random() % now.size());
      ASSERT_EQ(step(c, at), now[static_cast<size_t>(at)]);
      if (op == 0) {
        ASSERT_EQ(write(c, random() % 2 ? 1 : 3, random() % 2 ? quantity.c_str() : customer.c_str()), "");
        ASSERT_FALSE(cursor_change_state(c, kStateReading));
      } else {
        ASSERT_FALSE(cursor_delete(c, 0));
        // The next row is the one after the deleted one.
        const Row after = step(c, kMoveNext);
        if (static_cast<size_t>(at) + 1 < now.size()) { EXPECT_EQ(after, now[static_cast<size_t>(at) + 1]) << round; }
      }
    }
    ASSERT_EQ(all_rows(c), rows(sql)) << "round " << round;
  }
}

TEST_F(ViewEdits, ARecordIsRelinkedToTheRecordAnotherCursorStandsOn) {
  RecordCursor* c = open(kOrdersOfCustomers);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(step(c, kMoveFirst), (Row{"10", "3", "Smith", "1", "1"}));
  // Dropped onto Jones, read through a cursor over Customers.
  RecordCursor* customers = nullptr;
  ASSERT_FALSE(
      cursor_open_on_table(cat_find_table(h_->catalogue, 3), nullptr, kLockNone, kCursorKindTable, &customers));
  int32_t position = 1;
  ASSERT_FALSE(cursor_locate(customers, &position, nullptr, nullptr));
  bool linked = false;
  EXPECT_EQ(shop::outcome(view_link_record(c, view_field(c, 3), customers, &linked)), "");
  EXPECT_TRUE(linked);
  EXPECT_FALSE(cursor_close(customers, Err()));
  EXPECT_EQ(step(c, kMoveFirst), (Row{"10", "3", "Jones", "2", "2"}));
  // Dropped onto Brown, read through another view that shows customers.
  RecordCursor* others = open("Select Name, Id From Customers Where Region = 'East'");
  ASSERT_EQ(step(others, kMoveFirst), (Row{"Brown", "4"}));
  EXPECT_EQ(shop::outcome(view_link_record(c, view_field(c, 3), others, &linked)), "");
  EXPECT_EQ(step(c, kMoveFirst), (Row{"10", "3", "Brown", "4", "4"}));
  // A field that refers to nothing cannot be relinked; a source off its
  // records links nothing.
  EXPECT_EQ(shop::outcome(view_link_record(c, view_field(c, 1), others, &linked)),
            "ErFieldNonUpdatable: Unable to update this field");
  EXPECT_EQ(step(others, kMoveNext), Row{});
  EXPECT_EQ(shop::outcome(view_link_record(c, view_field(c, 3), others, &linked)), "");
  EXPECT_FALSE(linked);
  EXPECT_EQ(rows("Select Customer From Orders Where Id = 10"), std::vector<Row>{{"4"}});
}

TEST_F(ViewEdits, AViewWithParametersIsReadAgainWithItsValues) {
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_create_temp_item(h_->catalogue, nullptr, &item));
  ASSERT_FALSE(cat_query_set_sql(item, kModeUser,
                                 "Parameters Low Real Select Id, Quantity From Orders Where Amount > Low Order By Id"));
  CompiledView* view = nullptr;
  ASSERT_FALSE(cat_query_open(item, &view));
  items_.push_back(item);
  RecordBuffer* parameters = nullptr;
  ASSERT_FALSE(recbuf_create(view->root->parameters, &parameters));
  recbuf_set_nulls(parameters);
  TypedValue low;
  low.real = 5;
  ASSERT_FALSE(recbuf_store_copy(view->root->parameters->fields, parameters, &low));
  RecordCursor* c = nullptr;
  Err e = cursor_open_on_table(view->view, parameters, kLockNone, kCursorKindMainView, &c);
  EXPECT_FALSE(recbuf_free(&parameters, Err()));
  ASSERT_FALSE(e) << shop::outcome(e);
  cursors_.push_back(c);
  EXPECT_EQ(all_rows(c), (std::vector<Row>{{"10", "3"}, {"11", "1"}}));
  EXPECT_EQ(step(c, 1)[0], "11");
  EXPECT_EQ(write(c, 1, "4"), "");
  EXPECT_EQ(step(c, kMovePrevious)[0], "10");
  EXPECT_EQ(all_rows(c), (std::vector<Row>{{"10", "3"}, {"11", "4"}}));
}

TEST_F(ViewEdits, ASubviewRecordNeedsAMainRecord) {
  RecordCursor* c = open(
      "Select Subview Customers.Id, Customers.Name, Orders.Id, Orders.Quantity From Customers "
      "Left Join Orders On Customers.Id = Orders.Customer");
  ASSERT_NE(c, nullptr);
  ASSERT_FALSE(all_rows(c).empty());
  // Past the last row there is no main record.
  EXPECT_EQ(step(c, kMoveNext), Row{});
  EXPECT_EQ(shop::outcome(cursor_change_state(c, kStateNewBlank)),
            "ErNoMain: Cannot edit a subview record if there is no main record");
  // On a row there is.
  EXPECT_FALSE(step(c, kMoveFirst).empty());
  EXPECT_EQ(shop::outcome(cursor_change_state(c, kStateNewBlank)), "");
  EXPECT_EQ(shop::outcome(cursor_change_state(c, kStateCancel)), "");
}

TEST_F(ViewEdits, FieldsAreNamedAsTheViewShowsThem) {
  TableDesc* customers = cat_find_table(h_->catalogue, 3);
  TableDesc* orders = cat_find_table(h_->catalogue, 4);
  FieldDesc* name = customers->fields->next;  // Name
  char out[64];
  struct Case {
    const TableDesc* view;
    bool prefix;
    int size;
    const char* shown;
  };
  const Case cases[] = {
      {orders, true, 64, "Customers.Name"},
      {customers, true, 64, "Name"},
      {orders, false, 64, "Name"},
      // "Customers.Name" needs 15 bytes: with fewer the bare name.
      {orders, true, 15, "Customers.Name"},
      {orders, true, 14, "Name"},
      {orders, true, 3, "Na"},
  };
  for (const Case& k : cases) {
    field_display_name_in(name, k.view, k.prefix, out, k.size);
    EXPECT_STREQ(out, k.shown) << k.size;
  }
  EXPECT_STREQ(field_short_name(name), "Name");
  // Fields without a name anywhere.
  FieldDesc* unnamed = nullptr;
  ASSERT_FALSE(fieldlist_append_new(orders, &unnamed));
  field_display_name_in(unnamed, orders, true, out, sizeof out);
  EXPECT_STREQ(out, "(No name)");
  unnamed->flags |= kFieldSurrogate;
  field_display_name_in(unnamed, customers, true, out, sizeof out);
  EXPECT_STREQ(out, "ID");
  field_delete(unnamed);
}

// A table read twice: an edit of one read's field goes to that read's
// record, not to the other read's record of the same row.
TEST_F(ViewEdits, AnEditThroughASelfJoinGoesToTheRecordOfItsRead) {
  RecordCursor* c = open(
      "Select C.Id, C.Name, O.Id, O.Name From Customers As C Inner Join Customers As O On C.Region = O.Region "
      "Where C.Id <> O.Id Order By C.Id");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(step(c, kMoveFirst), (Row{"1", "Smith", "3", "Smart"}));
  EXPECT_EQ(write(c, 3, "Smarter"), "");
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  // The view reads the table again: record 3 shows its new name on both sides.
  EXPECT_EQ(step(c, kMoveNext), (Row{"3", "Smarter", "1", "Smith"}));
  EXPECT_EQ(write(c, 1, "Smartest"), "");
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  EXPECT_EQ(rows("Select Id, Name From Customers Where Region = 'North'"),
            (std::vector<Row>{{"1", "Smith"}, {"3", "Smartest"}}));
}

// Relinking through a self-join: the edited link field is the referring
// read's; the record it now refers to is found in the other read, and the
// other read's records keep their values.
TEST_F(ViewEdits, ARelinkThroughASelfJoinChangesOnlyTheReferringRecord) {
  RecordCursor* c = open(
      "Select O.Id, O.Customer, P.Id, P.Quantity From Orders As O Inner Join Orders As P On O.Customer = P.Quantity "
      "Order By O.Id");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(all_rows(c), (std::vector<Row>{{"10", "1", "11", "1"}, {"12", "1", "11", "1"}}));
  EXPECT_EQ(step(c, kMoveFirst)[0], "10");
  EXPECT_EQ(write(c, 1, "3"), "");
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  EXPECT_EQ(rows("Select Id, Customer, Quantity From Orders"),
            (std::vector<Row>{{"10", "3", "3"}, {"11", "2", "1"}, {"12", "1", "8"}}));
  EXPECT_EQ(step(c, kMoveFirst), (Row{"10", "3", "10", "3"}));
}

}  // namespace

namespace QB_FILE_NS {

// An Update/MoveNext (or Delete/MoveNext) loop through a cursor over sorted
// rows, a run shared as a record window's is, or rows the cursor worked out
// for itself (each told by its records' places, which a delete moves): each
// row is written once, shows what was stored at once, and the cursor moves
// on from where it was.  A write that decides nothing about the rows (no
// condition, ordering, link or key reads the field) and a delete of a row
// whose records are in no other row are taken into the cursor's rows: they
// are not worked out again.  A write of a field that orders the rows needs
// them worked out afresh, after which the rows are again a fresh cursor's
// (and the row written takes its new place among them).
TEST_F(ViewEdits, AWriteLoopThroughSortedRowsVisitsEachRowOnce) {
  const struct {
    const char* sql;
    int field;         // the view field written (-1: each row deleted)
    const char* text;  // what is written
    bool same_rows;    // the rows read at the start are still read at the end
  } cases[] = {
      {"Select Orders.Id, Orders.Quantity, Customers.Name From Orders Inner Join Customers On "
       "Orders.Customer = Customers.Id Order By Customers.Name, Orders.Id",
       1, "40", true},
      {"Select Name, Years, Town From People Order By Years Desc", 2, "Ely", true},
      {"Select Id, Amount From Orders Order By Amount Desc", 1, "1", false},
      // Each order has one customer: deleting it takes only its own row.
      {"Select Orders.Id, Customers.Name From Orders Inner Join Customers On Orders.Customer = Customers.Id "
       "Order By Orders.Amount",
       -1, "", true},
      {"Select Id, Name From Customers Order By Name", -1, "", true},
  };
  for (const bool shared_run : {true, false}) {
    if (!shared_run) { ASSERT_NO_FATAL_FAILURE(renew_shop("own_rows.qb1")); }
    for (const auto& k : cases) {
      const std::vector<Row> before = rows(k.sql);
      RecordCursor* c = open(k.sql, false, -1, shared_run);
      ASSERT_NE(c, nullptr) << k.sql;
      QueryCursorState* s = query_cursor_state(c);
      ASSERT_NE(s, nullptr);
      // Held, so that no fresh run can take its place in memory.
      const std::shared_ptr<QueryRun> first_run = s->run;
      const RunEdits* first_rows = s->edits;
      ASSERT_NE(first_rows, nullptr) << k.sql;
      EXPECT_EQ(first_run != nullptr, shared_run) << k.sql;
      std::vector<Row> visited;
      for (Row row = step(c, kMoveFirst); !row.empty(); row = step(c, kMoveNext)) {
        visited.push_back(row);
        if (k.field < 0) {
          ASSERT_FALSE(cursor_delete(c, 0)) << k.sql;
          continue;
        }
        ASSERT_EQ(write(c, k.field, k.text), "") << k.sql;
        ASSERT_FALSE(cursor_change_state(c, kStateReading)) << k.sql;
        // Stored: the row shows its new value before the cursor moves.
        EXPECT_EQ(row_of(c)[static_cast<size_t>(k.field)], k.text) << k.sql;
      }
      // Rows taken in stay where they were; fresh rows may be in a new order.
      if (k.same_rows) { EXPECT_EQ(visited, before) << k.sql << " " << shared_run; }
      EXPECT_EQ(all_rows(c), rows(k.sql)) << k.sql << " " << shared_run;
      // The shared run followed each write row by row: the cursor reads
      // the same run, its rows current, rather than one filled anew.
      EXPECT_EQ(query_cursor_state(c)->run, first_run) << k.sql;
      EXPECT_EQ(query_cursor_state(c)->edits == first_rows, k.same_rows) << k.sql << " " << shared_run;
    }
    EXPECT_EQ(rows("Select Id From Orders"), std::vector<Row>{});
    EXPECT_EQ(rows("Select Id From Customers"), std::vector<Row>{});
  }
}

// Sorted rows give the values they kept as they sorted while nothing has
// been written since; a record written through another cursor meanwhile
// shows its new value in the rows read after, through a reader and a
// cursor alike.
TEST_F(ViewEdits, SortedRowsShowWhatAnotherCursorWroteSinceTheySorted) {
  const char* sql =
      "Select Orders.Id, Customers.Name From Orders Inner Join Customers On Orders.Customer = Customers.Id "
      "Order By Orders.Id Desc";
  for (const bool reader : {true, false}) {
    const char* name = reader ? "Jonas" : "Jonah";
    RecordCursor* c = open(sql, reader);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(step(c, kMoveFirst), (Row{"12", "Smith"}));
    RecordCursor* other = open("Select Id, Name From Customers Where Id = 2");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(step(other, kMoveFirst), (Row{"2", reader ? "Jones" : "Jonas"}));
    EXPECT_EQ(write(other, 1, name), "");
    ASSERT_FALSE(cursor_change_state(other, kStateReading));
    EXPECT_EQ(step(c, kMoveNext), (Row{"11", name})) << (reader ? "reader" : "cursor");
    EXPECT_EQ(step(c, kMoveNext), (Row{"10", "Smith"}));
  }
}

// A record met in several rows of sorted rows (a customer of two orders)
// shows what was written through one of them in every one, the rows kept:
// a run's rows kept in memory, a run's rows in a temporary file (which
// numbers a record by its row), and rows the cursor worked out for itself.
TEST_F(ViewEdits, ARecordWrittenThroughOneRowOfSortedRowsShowsInEveryRow) {
  const std::string sql =
      "Select Orders.Id, Customers.Name, Customers.Region From Customers Inner Join Orders On "
      "Customers.Id = Orders.Customer Order By Orders.Amount";
  const struct {
    bool shared_run, in_file;
    const char* region;
  } ways[] = {{true, false, "West"}, {true, true, "East"}, {false, false, "North"}};
  for (const auto& way : ways) {
    RecordCursor* c = open(sql, false, way.in_file ? 0 : -1, way.shared_run);
    ASSERT_NE(c, nullptr);
    const std::shared_ptr<QueryRun> first_run = query_cursor_state(c)->run;
    const RunEdits* first_rows = query_cursor_state(c)->edits;
    EXPECT_EQ(first_run != nullptr, way.shared_run);
    if (first_run) { EXPECT_EQ(first_run->stored != nullptr, way.in_file); }
    EXPECT_EQ(step(c, kMoveFirst)[0], "12");
    ASSERT_EQ(write(c, 2, way.region), "");
    ASSERT_FALSE(cursor_change_state(c, kStateReading));
    EXPECT_EQ(all_rows(c),
              (std::vector<Row>{{"12", "Smith", way.region}, {"10", "Smith", way.region}, {"11", "Jones", "South"}}));
    EXPECT_EQ(all_rows(c), rows(sql));
    EXPECT_EQ(query_cursor_state(c)->run, first_run);
    EXPECT_EQ(query_cursor_state(c)->edits, first_rows);
  }
}

// Rows a cursor sorted for itself are told by their records' places in
// their tables: a write by anyone else (another cursor deleting, adding or
// moving records) shows as the cursor next moves, the rows worked out
// again and the cursor at the same row number; no run is made and no row
// is copied for it.
TEST_F(ViewEdits, SortedRowsOfACursorShowWritesOfOtherCursors) {
  const std::string sql =
      "Select Orders.Id, Customers.Name From Orders Inner Join Customers On Orders.Customer = Customers.Id "
      "Order By Customers.Name, Orders.Id";
  RecordCursor* c = open(sql);
  ASSERT_NE(c, nullptr);
  QueryCursorState* s = query_cursor_state(c);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->run, nullptr);
  EXPECT_TRUE(s->own_steps);
  const std::vector<Row> before = rows(sql);
  ASSERT_GE(before.size(), 2u);
  EXPECT_EQ(step(c, kMoveFirst), before[0]);
  // The first order in key order goes through a cursor of its own.
  RecordCursor* orders = open_table(4);
  ASSERT_NE(orders, nullptr);
  int32_t position = kMoveFirst;
  ASSERT_FALSE(cursor_locate(orders, &position, nullptr, nullptr));
  ASSERT_FALSE(cursor_delete(orders, 0));
  const std::vector<Row> after = rows(sql);
  ASSERT_EQ(after.size() + 1, before.size());
  EXPECT_EQ(step(c, kMoveCurrent), after[0]);
  EXPECT_EQ(all_rows(c), after);
  EXPECT_EQ(query_cursor_state(c)->run, nullptr);
}

// Sorted rows of numbers alone are read back as the sort kept them until a
// record is written: then the records as they now are, whether written
// through the cursor itself or by a statement elsewhere.
TEST_F(ViewEdits, SortedNumbersShowWritesMadeAfterTheSort) {
  const std::string sql = "Select Orders.Id, Orders.Quantity From Orders Order By Orders.Amount Desc, Orders.Id";
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "a reader's cursor" : "a window's cursor");
    RecordCursor* c = open(sql, reader);
    ASSERT_NE(c, nullptr);
    const std::vector<Row> before = rows(sql);
    ASSERT_GE(before.size(), 3u);
    EXPECT_EQ(step(c, kMoveFirst), before[0]);
    EXPECT_EQ(step(c, kMoveNext), before[1]);
    // Written elsewhere: the row stood on and the rows after it show it.
    EXPECT_EQ(shop_views::run_statement(h_->catalogue, "Update Orders Set Quantity = Quantity + 100"), "");
    const std::vector<Row> now = rows(sql);
    ASSERT_EQ(now.size(), before.size());
    EXPECT_EQ(now[1][1], std::to_string(std::stoi(before[1][1]) + 100));
    EXPECT_EQ(step(c, kMoveCurrent), now[1]);
    EXPECT_EQ(step(c, kMoveNext), now[2]);
    if (reader) continue;
    // Written through the cursor: the row shows it, and so does every read after.
    EXPECT_EQ(step(c, kMoveFirst), now[0]);
    ASSERT_EQ(write(c, 1, "7"), "");
    ASSERT_FALSE(cursor_change_state(c, kStateReading));
    EXPECT_EQ(step(c, kMoveCurrent)[1], "7");
    EXPECT_EQ(step(c, kMoveNext), now[1]);
    EXPECT_EQ(step(c, kMovePrevious)[1], "7");
    EXPECT_EQ(all_rows(c), rows(sql));
  }
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A query read by another: a stored query held as SQL text takes writes
// through the query that reads it; a stored grouping does not.
TEST_F(ViewEdits, AStoredQueryReadByAnotherIsWrittenUnlessItGroups) {
  struct Case {
    const char* stored;
    const char* refusal;
  };
  const Case cases[] = {
      {"Select Id, Quantity From Orders", ""},
      {"Select Customer, Count(*) From Orders Group By Customer", "ErNonUpdatable: Unable to update this recordset"},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stored);
    const std::string name = "Kept" + std::to_string(++n);
    CatalogueItem* item = nullptr;
    ASSERT_FALSE(cat_item_create(&item, h_->catalogue, nullptr, -1, -1, nullptr));
    ASSERT_FALSE(cat_item_set_name(item, name.c_str()));
    ASSERT_FALSE(cat_query_set_sql(item, kModeUser, k.stored));
    item->flags |= kItemChanged;
    ASSERT_FALSE(cat_store_query(h_->catalogue, item, 0, 0, true));
    ASSERT_FALSE(cat_query_discard(item, Err()));
    RecordCursor* c = open("Select * From " + name);
    ASSERT_NE(c, nullptr);
    ASSERT_FALSE(step(c, 0).empty());
    EXPECT_EQ(shop::outcome(rset_set_mode(c, view_field(c, 1), kStateEditing)), k.refusal);
    EXPECT_EQ(shop::outcome(cursor_change_state(c, kStateReading)), "");
  }
}

}  // namespace QB_FILE_NS
