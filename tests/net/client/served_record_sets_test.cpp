// Record sets a client keeps on its server: opened over a table or a
// stored query (request 71), stepped (60), sought by key (73), read through
// their store cursor (29 with 30 and 34), moved onto another set's record
// (28) and held or given back (69); every handle checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/catalogue_numbers.h"
#include "net/client/request_table.h"
#include "net/client/served_record_sets.h"
#include "net/served_shop.h"

namespace QB_FILE_NS {

class ServedRecordSets : public served_shop::ServedShopQueries {
 protected:
  ServedRecordSets() : ServedShopQueries("served_record_sets") {}

  int32_t table_named(const char* name) {
    for (CatalogueItem* item = h_->catalogue->items; item; item = item->next)
      if (cat_is_table_number(item->number) && cat_item_name(item) && std::string(cat_item_name(item)) == name)
        return item->number;
    ADD_FAILURE() << name;
    return -1;
  }
  int sets() { return held([](const HeldObject& h) { return h.kind == kHeldRecordSet; }, true); }
  int store_cursors() { return held([](const HeldObject& h) { return h.kind == kHeldStoreCursor; }, true); }
  // The record the set stands on, as its store cursor reports it.
  int32_t record_of(const RemoteRecordSet& set) {
    RemoteCursor c;
    Err e = remote_set_store_cursor(set, &c);
    EXPECT_FALSE(e) << e.text();
    int32_t record = -1, state = 0;
    uint32_t count = 0;
    e = remote_cursor_position(c, &record, &count, &state);
    EXPECT_FALSE(e) << e.text();
    EXPECT_FALSE(remote_cursor_free(&c));
    return record;
  }
};

TEST_F(ServedRecordSets, ASetOverATableStepsSeeksAndReadsOnTheServer) {
  const int32_t orders = table_named("Orders");
  RemoteRecordSet set;
  ASSERT_FALSE(remote_open_records(*file_, orders, &set));
  EXPECT_EQ(sets(), 1);
  // Orders 10, 11, 12 in key order.
  ASSERT_FALSE(remote_set_step(set, kSetStepNext, 1));
  EXPECT_EQ(record_of(set), 0);
  ASSERT_FALSE(remote_set_step(set, kSetStepNext, 2));
  EXPECT_EQ(record_of(set), 2);
  ASSERT_FALSE(remote_set_step(set, kSetStepPrevious, 1));
  EXPECT_EQ(record_of(set), 1);
  ASSERT_FALSE(remote_set_step(set, kSetStepReread, 0));
  EXPECT_EQ(record_of(set), 1);

  // The key of order 12, read through the set's own store cursor.
  RemoteCursor c;
  ASSERT_FALSE(remote_set_store_cursor(set, &c));
  RemoteRecord last;
  ASSERT_FALSE(remote_cursor_read(c, 2, &last));
  ASSERT_EQ(last.position, 2);
  const std::vector<uint8_t> key(last.image.begin(), last.image.begin() + last.key_length);
  ASSERT_FALSE(remote_set_step(set, kSetStepPrevious, 5));  // past the first: stops there
  int32_t found = -1;
  ASSERT_FALSE(remote_set_seek(set, key, 0, &found));
  EXPECT_EQ(found, 2);
  // The store cursor reads the record the set stands on.
  RemoteRecord r;
  ASSERT_FALSE(remote_cursor_read(c, kMoveCurrent, &r));
  EXPECT_EQ(r.image, last.image);

  // A second set goes onto the first one's record.
  RemoteRecordSet other;
  ASSERT_FALSE(remote_open_records(*file_, orders, &other));
  ASSERT_FALSE(remote_set_sync(other, set, 0));
  EXPECT_EQ(record_of(other), 2);

  // Two store cursors of the client over the table: one goes to the
  // record the other read; a cursor over another table stands before its
  // first record.
  RemoteCursor first, second, customers;
  ASSERT_FALSE(remote_cursor_open(*file_, orders, kLockNone, &first));
  ASSERT_FALSE(remote_cursor_open(*file_, orders, kLockNone, &second));
  ASSERT_FALSE(remote_cursor_open(*file_, table_named("Customers"), kLockNone, &customers));
  ASSERT_FALSE(remote_cursor_read(first, 1, &r));
  ASSERT_FALSE(remote_cursor_sync(second, first, 0));
  RemoteRecord synced;
  ASSERT_FALSE(remote_cursor_read(second, kMoveCurrent, &synced));
  EXPECT_EQ(synced.position, 1);
  EXPECT_EQ(synced.image, r.image);
  ASSERT_FALSE(remote_cursor_sync(customers, first, 0));
  ASSERT_FALSE(remote_cursor_read(customers, kMoveNext, &synced));
  EXPECT_EQ(synced.position, 0);
  for (RemoteCursor* each : {&first, &second, &customers}) ASSERT_FALSE(remote_cursor_free(each));

  // Closing the set leaves its store cursor readable until it is freed.
  ASSERT_FALSE(remote_set_hold(set, false));
  EXPECT_EQ(sets(), 1);
  ASSERT_FALSE(remote_cursor_read(c, kMoveCurrent, &r));
  EXPECT_EQ(r.image, last.image);
  ASSERT_FALSE(remote_cursor_free(&c));
  EXPECT_EQ(store_cursors(), 0);
  // A closed set is a stale handle: nothing moves.
  Err e = remote_set_step(set, kSetStepNext, 1);
  ASSERT_TRUE(e.is_error());
  EXPECT_NE(std::string(e.text()).find("handle"), std::string::npos) << e.text();
  ASSERT_FALSE(remote_set_hold(other, false));
  EXPECT_EQ(sets(), 0);
}

TEST_F(ServedRecordSets, ASetOverAStoredQueryKeepsTheQueryOpenUntilItsLastHoldGoes) {
  CatalogueItem* many = cat_find_item_by_number(h_->catalogue, many_);
  RemoteRecordSet set;
  ASSERT_FALSE(remote_open_records(*file_, many_, &set));
  EXPECT_EQ(cat_item_ref_count(many), 1);
  ASSERT_FALSE(remote_set_step(set, kSetStepNext, 1));
  // One more hold, then two closes.
  ASSERT_FALSE(remote_set_hold(set, true));
  EXPECT_EQ(sets(), 2);
  ASSERT_FALSE(remote_set_hold(set, false));
  EXPECT_EQ(cat_item_ref_count(many), 1);
  ASSERT_FALSE(remote_set_hold(set, false));
  EXPECT_EQ(sets(), 0);
  EXPECT_EQ(cat_item_ref_count(many), 0);
  // An action query is run, never opened as rows; a missing item is named.
  EXPECT_TRUE(remote_open_records(*file_, raise_, &set).is_error());
  EXPECT_EQ(sets(), 0);
  EXPECT_EQ(cat_item_ref_count(cat_find_item_by_number(h_->catalogue, raise_)), 0);
  EXPECT_TRUE(remote_open_records(*file_, 0x1FFFF, &set).is_error());
  EXPECT_EQ(sets(), 0);
}

TEST_F(ServedRecordSets, BadArgumentsAreRefusedAndTheLinkStaysInStep) {
  const int32_t orders = table_named("Orders");
  RemoteRecordSet set;
  ASSERT_FALSE(remote_open_records(*file_, orders, &set));
  struct Case {
    int32_t direction;
    uint32_t count;
  };
  for (const Case& c : {Case{2, 1}, Case{-2, 1}, Case{1, kSetStepLimit + 1}})
    EXPECT_TRUE(remote_set_step(set, c.direction, c.count).is_error()) << c.direction << " " << c.count;
  int32_t found = 0;
  EXPECT_TRUE(remote_set_seek(set, std::vector<uint8_t>(kKeyLimit + 1, 1), 0, &found).is_error());
  RemoteRecordSet stale = set;
  stale.handle = 9999;
  EXPECT_TRUE(remote_set_hold(stale, false).is_error());
  EXPECT_TRUE(remote_set_sync(set, stale, 0).is_error());
  // The link still answers.
  ASSERT_FALSE(remote_set_step(set, kSetStepNext, 1));
  EXPECT_EQ(record_of(set), 0);
  ASSERT_FALSE(remote_set_hold(set, false));
}

TEST_F(ServedRecordSets, SetsTheClientLeavesOpenGoWithItsFile) {
  RemoteRecordSet a, b;
  ASSERT_FALSE(remote_open_records(*file_, table_named("Customers"), &a));
  ASSERT_FALSE(remote_open_records(*file_, many_, &b));
  RemoteCursor c;
  ASSERT_FALSE(remote_set_store_cursor(a, &c));
  EXPECT_EQ(sets(), 2);
  // The client's close gives back everything of the file.
  ASSERT_FALSE(dbfile_close(client_h_, Err()));
  client_h_ = nullptr;
  EXPECT_EQ(sets(), 0);
  EXPECT_EQ(store_cursors(), 0);
  EXPECT_EQ(cat_item_ref_count(cat_find_item_by_number(h_->catalogue, many_)), 0);
}

}  // namespace QB_FILE_NS
