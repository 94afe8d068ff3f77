// What a client keeps on its server besides its record sets: runs that
// watch a set's rows and hand over change notices (requests 36, 37, 38),
// and the look-up choice stored into a set's current record (68).  Every
// call goes through a real server and client on loopback.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "net/client/request_table.h"
#include "net/client/served_record_sets.h"
#include "net/server/served_runs.h"
#include "net/served_shop.h"
#include "net/client/served_view_edits.h"
#include "storage/cursors/cursor_states.h"
#include "storage/cursor_support.h"

namespace QB_FILE_NS {

using Notices = std::vector<std::pair<int32_t, int32_t>>;
using Rows = std::vector<std::string>;

class ServedRuns : public served_shop::ServedShopQueries {
 protected:
  ServedRuns() : ServedShopQueries("served_runs") {}

  TableDesc* server_table(const char* name) {
    const CatalogueItem* item = cat_find_item_by_name(h_->catalogue, name);
    return item ? cat_find_table(h_->catalogue, item->number) : nullptr;
  }
  int32_t number_of(const char* name) {
    const CatalogueItem* item = cat_find_item_by_name(h_->catalogue, name);
    EXPECT_NE(item, nullptr) << name;
    return item ? item->number : -1;
  }
  int runs() { return held([](const HeldObject& h) { return h.kind == kHeldQueryRun; }, true); }
  Notices read(const RemoteRun& run) {
    std::vector<RunNotice> got;
    Err e = remote_run_read(run, &got);
    EXPECT_FALSE(e) << e.text();
    Notices out;
    for (const RunNotice& n : got) out.push_back({n.index, n.delta});
    return out;
  }
  // Written through the client's own cursor over the served table, as a
  // record window stores an edit: the write goes to the server.
  void client_edit(const char* table, const char* id, const std::function<Err(RecordCursor*, TableDesc*)>& work) {
    const CatalogueItem* item = cat_find_item_by_name(client_h_->catalogue, table);
    ASSERT_NE(item, nullptr);
    TableDesc* t = cat_find_table(client_h_->catalogue, item->number);
    cursortest::Cursor c(t);
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      int32_t at = request, count = 0;
      ASSERT_FALSE(cursor_locate(c, &at, &count, nullptr));
      ASSERT_GE(at, 0) << "no record " << id;
      if (cursortest::shown(c, field_first(t)) == id) break;
    }
    Err e = work(c, t);
    ASSERT_FALSE(e) << e.text();
  }
  void set_quantity(const char* id, const char* quantity) {
    client_edit("Orders", id, [&](RecordCursor* c, TableDesc* t) {
      QB_TRY(cursortest::set_field(c, field_next(field_next(field_first(t))), quantity));
      return cursor_change_state(c, kStateReading);
    });
  }
  void remove(const char* id) {
    client_edit("Orders", id, [](RecordCursor* c, TableDesc*) {
      QB_TRY(cursor_change_state(c, kStatePrepareDelete));
      QB_TRY(cursor_delete(c, kCursorByState | kCursorBracket));
      return cursor_change_state(c, kStateReading);
    });
  }
  void add(const std::vector<const char*>& texts) {
    const CatalogueItem* item = cat_find_item_by_name(client_h_->catalogue, "Orders");
    ASSERT_NE(item, nullptr);
    cursortest::Cursor c(cat_find_table(client_h_->catalogue, item->number));
    Err e = cursortest::add_record(c, texts);
    ASSERT_FALSE(e) << e.text();
  }
  Rows stored(const char* name) {
    cursortest::Cursor c(server_table(name));
    return cursortest::list(c);
  }
};

TEST_F(ServedRuns, ARunOverATableTellsEachChangeOnce) {
  RemoteRecordSet set;
  ASSERT_FALSE(remote_open_records(*file_, number_of("Orders"), &set));
  RemoteRun run;
  ASSERT_FALSE(remote_run_attach(*file_, set.handle, 0, &run));
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(read(run), Notices{});

  // Orders 10, 11, 12: each change is told by the next read, then no more.
  struct Step {
    const char* what;
    std::function<void()> change;
    Notices told;
  };
  const std::vector<Step> steps = {
      {"insert after the last", [&] { add({"13", "2", "4", "1", "1/1/2002"}); }, {{3, 1}}},
      {"change the second", [&] { set_quantity("11", "5"); }, {{1, 0}}},
      {"delete the first", [&] { remove("10"); }, {{0, -1}}},
      {"three changes at once: everything again",
       [&] {
         set_quantity("11", "6");
         remove("13");
         add({"9", "1", "1", "1", "1/1/2002"});
       },
       {{-1, 0}}},
  };
  for (const Step& s : steps) {
    s.change();
    EXPECT_EQ(read(run), s.told) << s.what;
    EXPECT_EQ(read(run), Notices{}) << s.what;
  }
  EXPECT_EQ(stored("Orders"), (Rows{"9|1|1|1|1st Jan 2002", "11|2|6|12.25|5th Mar 2001", "12|1|8|3|9th Apr 2001"}));

  ASSERT_FALSE(remote_run_end(&run));
  EXPECT_EQ(runs(), 0);
  ASSERT_FALSE(remote_set_hold(set, false));
}

TEST_F(ServedRuns, ARunOverAStoredQueryOutlivesItsSetAndKeepsTheQueryOpen) {
  CatalogueItem* many = cat_find_item_by_number(h_->catalogue, many_);
  RemoteRecordSet set;
  ASSERT_FALSE(remote_open_records(*file_, many_, &set));
  RemoteRun run;
  ASSERT_FALSE(remote_run_attach(*file_, set.handle, 0, &run));
  EXPECT_EQ(cat_item_ref_count(many), 2);
  ASSERT_FALSE(remote_set_hold(set, false));
  EXPECT_EQ(cat_item_ref_count(many), 1);
  // "Many" is the orders above 3: order 12 (8) alone; order 11 joins it.
  set_quantity("11", "4");
  EXPECT_EQ(read(run), (Notices{{0, 1}}));
  set_quantity("12", "2");
  EXPECT_EQ(read(run), (Notices{{1, -1}}));
  ASSERT_FALSE(remote_run_end(&run));
  EXPECT_EQ(cat_item_ref_count(many), 0);
}

TEST_F(ServedRuns, RowsOverTheLimitAreToldAsEverythingAgain) {
  RemoteRecordSet set;
  ASSERT_FALSE(remote_open_records(*file_, number_of("Orders"), &set));
  RemoteRun run;
  ASSERT_FALSE(remote_run_attach(*file_, set.handle, 2, &run));
  EXPECT_EQ(read(run), Notices{});
  set_quantity("12", "9");
  EXPECT_EQ(read(run), (Notices{{-1, 0}}));
  EXPECT_EQ(read(run), Notices{});
  ASSERT_FALSE(remote_run_end(&run));
  ASSERT_FALSE(remote_set_hold(set, false));
}

TEST_F(ServedRuns, BadHandlesAndLimitsAreRefusedAndRunsGoWithTheFile) {
  RemoteRecordSet set;
  ASSERT_FALSE(remote_open_records(*file_, number_of("Orders"), &set));
  RemoteRun run;
  struct Case {
    uint32_t cursor, limit;
  };
  for (const Case& c : {Case{set.handle, kRunRowLimit + 1}, Case{9999, 0}, Case{file_->handle, 0}}) {
    Err e = remote_run_attach(*file_, c.cursor, c.limit, &run);
    EXPECT_TRUE(e.is_error()) << c.cursor << " " << c.limit;
  }
  EXPECT_EQ(runs(), 0);
  RemoteRun stale;
  stale.link = set.link;
  stale.life = set.life;
  stale.host = set.host;
  stale.handle = set.handle;  // a set, not a run
  std::vector<RunNotice> notices;
  Err e = remote_run_read(stale, &notices);
  ASSERT_TRUE(e.is_error());
  EXPECT_NE(said(e).find("Unknown remote handle"), std::string::npos) << e.text();
  EXPECT_TRUE(remote_run_end(&stale).is_error());
  // A run over a store cursor of the client's, left open with the file.
  RemoteCursor c;
  ASSERT_FALSE(remote_cursor_open(*file_, number_of("Customers"), kLockNone, &c));
  ASSERT_FALSE(remote_run_attach(*file_, c.handle, 0, &run));
  ASSERT_FALSE(remote_run_attach(*file_, set.handle, 0, &run));
  EXPECT_EQ(runs(), 2);
  ASSERT_FALSE(dbfile_close(client_h_, Err()));
  client_h_ = nullptr;
  EXPECT_EQ(runs(), 0);
}

// The look-up choice: the customer a set over Customers stands on goes
// into the order a set over Orders stands on, stored on the server.
TEST_F(ServedRuns, AChosenRecordIsStoredIntoTheSetsCurrentRecord) {
  RemoteRecordSet orders, customers;
  ASSERT_FALSE(remote_open_records(*file_, number_of("Orders"), &orders));
  ASSERT_FALSE(remote_open_records(*file_, number_of("Customers"), &customers));
  const uint32_t customer = field_id(field_next(field_first(server_table("Orders"))));
  bool written = true;
  // A set stepped off either end stands on no record: as the one chosen
  // from, or as the one stored into.
  ASSERT_FALSE(remote_set_step(orders, kSetStepNext, 1));  // order 10, customer 1
  ASSERT_FALSE(remote_set_step(customers, kSetStepPrevious, 1));
  Err e = remote_view_store_record(orders, customers.handle, customer, &written);
  ASSERT_TRUE(e.is_error()) << written;
  EXPECT_EQ(said(e), "The record set has no current record for request 68");
  ASSERT_FALSE(remote_set_step(customers, kSetStepNext, 3));  // customer 3
  ASSERT_FALSE(remote_set_step(orders, kSetStepPrevious, 1));
  e = remote_view_store_record(orders, customers.handle, customer, &written);
  ASSERT_TRUE(e.is_error()) << written;
  EXPECT_EQ(said(e), "The record set has no current record for request 68");
  ASSERT_FALSE(remote_set_step(orders, kSetStepNext, 1));
  // An unknown field or source changes nothing.
  EXPECT_TRUE(remote_view_store_record(orders, customers.handle, 0x7777, &written).is_error());
  EXPECT_TRUE(remote_view_store_record(orders, 9999, customer, &written).is_error());
  EXPECT_EQ(stored("Orders")[0], "10|1|3|7.5|1st Feb 2001");
  {
    // Order 10 edited at the client holds its record lock on the server:
    // the choice is refused and the set is left reading.
    const CatalogueItem* item = cat_find_item_by_name(client_h_->catalogue, "Orders");
    cursortest::Cursor editing(cat_find_table(client_h_->catalogue, item->number));
    int32_t at = 0, count = 0;
    ASSERT_FALSE(cursor_locate(editing, &at, &count, nullptr));
    ASSERT_FALSE(cursor_change_state(editing, kStateEditing));
    EXPECT_TRUE(remote_view_store_record(orders, customers.handle, customer, &written).is_error());
    ASSERT_FALSE(cursor_change_state(editing, kStateCancel));
  }
  EXPECT_EQ(stored("Orders")[0], "10|1|3|7.5|1st Feb 2001");

  ASSERT_FALSE(remote_view_store_record(orders, customers.handle, customer, &written));
  EXPECT_TRUE(written);
  EXPECT_EQ(stored("Orders"), (Rows{"10|3|3|7.5|1st Feb 2001", "11|2|1|12.25|5th Mar 2001", "12|1|8|3|9th Apr 2001"}));
  // The set reads its stored record again.
  RemoteCursor c;
  ASSERT_FALSE(remote_set_store_cursor(orders, &c));
  RemoteRecord r;
  ASSERT_FALSE(remote_cursor_read(c, kMoveCurrent, &r));
  EXPECT_EQ(r.position, 0);
  ASSERT_FALSE(remote_cursor_free(&c));
  ASSERT_FALSE(remote_set_hold(orders, false));
  ASSERT_FALSE(remote_set_hold(customers, false));
}

}  // namespace QB_FILE_NS
