// Stored queries of a served database run by the server (request 58):
// an open view held for the station, an action query run where the
// records are, a select counted, and every hold given back.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "net/client/client_stubs.h"
#include "net/server/query_views.h"
#include "net/served_shop.h"
#include "support/wait_deadline.h"

namespace QB_FILE_NS {

class ServedQueryViews : public served_shop::ServedShopQueries {
 protected:
  ServedQueryViews() : ServedShopQueries("served_query_views") {}

  // The open-view holds the server keeps for its client, counted.
  int held_views() {
    return held([](const HeldObject& h) { return h.kind == kHeldQueryItem && h.detail == kHeldOpenView; }, true);
  }
  int32_t opens(int32_t number) { return cat_item_ref_count(cat_find_item_by_number(h_->catalogue, number)); }
  std::string fetch(int32_t number) {
    int32_t count = -1;
    Err e = remote_query_fetch(*file_, number, &count);
    return e ? said(e) : std::to_string(count);
  }
};

TEST_F(ServedQueryViews, AnActionQueryRunsOnTheServerAndASelectIsCounted) {
  // Quantities 3, 1, 8: one above 3.
  EXPECT_EQ(fetch(many_), "1");
  // Customer 1's orders become 4 and 9, changed by the server itself.
  EXPECT_EQ(fetch(raise_), "0");
  EXPECT_EQ(fetch(many_), "2");
  // Nothing is held after a fetch of an item not opened.
  EXPECT_EQ(held_views(), 0);
  EXPECT_EQ(opens(raise_), 0);
  EXPECT_EQ(opens(many_), 0);
}

TEST_F(ServedQueryViews, AnOpenViewIsHeldUntilEachOpenIsGivenBack) {
  ASSERT_FALSE(remote_query_open_view(*file_, many_));
  EXPECT_EQ(held_views(), 1);
  EXPECT_EQ(opens(many_), 1);
  // A second open counts the hold again; the view is opened once.
  ASSERT_FALSE(remote_query_open_view(*file_, many_));
  EXPECT_EQ(held_views(), 2);
  EXPECT_EQ(opens(many_), 1);
  // A fetch uses the open view and leaves it open.
  EXPECT_EQ(fetch(many_), "1");
  EXPECT_EQ(opens(many_), 1);
  ASSERT_FALSE(remote_query_release(*file_, many_));
  EXPECT_EQ(held_views(), 1);
  EXPECT_EQ(opens(many_), 1);
  ASSERT_FALSE(remote_query_release(*file_, many_));
  EXPECT_EQ(held_views(), 0);
  EXPECT_EQ(opens(many_), 0);
  // Nothing held: nothing to give back.
  EXPECT_FALSE(remote_query_release(*file_, many_));
}

TEST_F(ServedQueryViews, AnOpenedActionQueryRunsEachTimeItIsFetched) {
  const int32_t above4 = shop::stored_query(h_->catalogue, "Above4", "Select * From Orders Where Quantity > 4", false)
                             ->number;
  ASSERT_FALSE(remote_query_open_view(*file_, raise_));
  EXPECT_EQ(opens(raise_), 1);
  // Customer 1's orders: 3 and 8, then 4 and 9, then 5 and 10.
  EXPECT_EQ(fetch(above4), "1");
  EXPECT_EQ(fetch(raise_), "0");
  EXPECT_EQ(fetch(above4), "1");
  EXPECT_EQ(fetch(raise_), "0");
  EXPECT_EQ(fetch(above4), "2");
  ASSERT_FALSE(remote_query_release(*file_, raise_));
  EXPECT_EQ(held_views(), 0);
  EXPECT_EQ(opens(raise_), 0);
}

TEST_F(ServedQueryViews, WhatTheServerCannotRunIsRefusedAndNothingIsHeld) {
  struct Case {
    int32_t number;
    uint32_t mode;
    const char* outcome;
  };
  const Case cases[] = {
      {0x1F000, kQueryViewOpen, "Query not found"},
      {0x1F000, kQueryViewFetch, "Query not found"},
      // Tables are read through cursors, never run.
      {1, kQueryViewOpen, "Network packet size 1 out of range"},
      {1, kQueryViewFetch, "Network packet size 1 out of range"},
  };
  for (const Case& c : cases) {
    Err e = c.mode == kQueryViewOpen ? remote_query_open_view(*file_, c.number) : Err();
    if (c.mode == kQueryViewFetch) {
      int32_t count = 0;
      e = remote_query_fetch(*file_, c.number, &count);
    }
    EXPECT_EQ(said(e), c.outcome) << c.number << " mode " << c.mode;
  }
  EXPECT_EQ(said(remote_query_view_call(*file_, many_, 4)), "Network packet size 4 out of range");
  EXPECT_EQ(held_views(), 0);
  EXPECT_EQ(opens(many_), 0);
  // The link still serves calls after the refusals.
  EXPECT_EQ(fetch(many_), "1");
}

TEST_F(ServedQueryViews, ViewsHeldForAStationCloseWithItsDatabase) {
  ASSERT_FALSE(remote_query_open_view(*file_, many_));
  ASSERT_FALSE(remote_query_open_view(*file_, raise_));
  EXPECT_EQ(held_views(), 2);
  ASSERT_FALSE(dbfile_close(client_h_, Err()));
  client_h_ = nullptr;
  for (WaitDeadline d; d.running() && held_views() > 0;) rpc_poll_wimp();
  EXPECT_EQ(held_views(), 0);
  EXPECT_EQ(opens(many_), 0);
  EXPECT_EQ(opens(raise_), 0);
}

}  // namespace QB_FILE_NS
