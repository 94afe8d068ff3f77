// Stored queries of a served database run by the server (request 58):
// an open view held for the station, an action query run where the
// records are, a select counted, and every hold given back.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/catalogue_item.h"
#include "catalogue/database_catalogue.h"
#include "host/network.h"
#include "net/client_stubs.h"
#include "net/held_objects.h"
#include "net/query_views.h"
#include "net/request_link.h"
#include "net/served_files.h"
#include "net/server.h"
#include "net/server_names.h"
#include "sql/plan_fixture.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

const HostAddress kLoopback = host_address(127, 0, 0, 1);

TransportConfig loopback() {
  TransportConfig c;
  c.bind_host = kLoopback;
  c.listen_port = 0;
  return c;
}

class ServedQueryViews : public ::testing::Test {
 protected:
  ServedQueryViews() : dir_("served_query_views") {}
  void SetUp() override {
    ::mkdir(dir_.path("share").c_str(), 0777);
    h_ = shop::make_shop(dir_.path("share/shop.qb1"));
    ASSERT_NE(h_, nullptr);
    raise_ = shop::stored_query(h_->catalogue, "Raise", "Update Orders Set Quantity = Quantity + 1 Where Customer = 1",
                                false)
                 ->number;
    many_ = shop::stored_query(h_->catalogue, "Many", "Select * From Orders Where Quantity > 3", false)->number;
    net_set_served_shares({{"share", dir_.path("share")}});
    server_install(server_);
    ASSERT_FALSE(server_.start());
    ASSERT_FALSE(client_.start());
    served_files_install(&client_);
    StationAddress to{kAcceptedStationId, server_.listen_port(), kLoopback, 0, 0, 0, 0};
    const std::string name = "\x02" + std::to_string(server_register_station(to)) + "://127.0.0.1/share/shop.qb1";
    Err e = dbfile_open(&client_h_, name.c_str(), kKindAny);
    ASSERT_FALSE(e) << e.text();
    file_ = served_files_remote(client_h_);
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override {
    if (client_h_) {
      EXPECT_FALSE(dbfile_close(client_h_, Err()));
    }
    for (int i = 0; i < 200 && blockfile_list() && blockfile_list()->next; ++i) rpc_poll_wimp();
    served_files_uninstall();
    client_.stop();
    server_.stop();
    net_set_served_shares({});
    if (h_) {
      EXPECT_FALSE(dbfile_close(h_, Err()));
    }
  }

  // The open-view holds the server keeps for its client, counted.
  int held_views() {
    int n = 0;
    for (ServerLink* link : rpc_links(server_))
      if (link->held)
        for (const HeldObject& h : link->held->entries)
          n += h.kind == kHeldQueryItem && h.detail == kHeldOpenView ? h.count : 0;
    return n;
  }
  int32_t opens(int32_t number) { return cat_item_ref_count(cat_find_item_by_number(h_->catalogue, number)); }
  std::string fetch(int32_t number) {
    int32_t count = -1;
    Err e = remote_query_fetch(*file_, number, &count);
    return e ? said(e) : std::to_string(count);
  }
  // A refusal as the server's reply reaches the client: its text, without
  // the mark that makes boxes name the server.
  static std::string said(const Err& e) {
    if (!e.is_error()) return e ? "status" : "";
    const char* text = e.text();
    return text[0] == '\x01' ? text + 1 : text;
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
  DatabaseHandle* client_h_ = nullptr;
  const RemoteFile* file_ = nullptr;
  int32_t raise_ = -1, many_ = -1;
  Transport server_{loopback()};
  Transport client_{loopback()};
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
  for (int i = 0; i < 200 && held_views() > 0; ++i) rpc_poll_wimp();
  EXPECT_EQ(held_views(), 0);
  EXPECT_EQ(opens(many_), 0);
  EXPECT_EQ(opens(raise_), 0);
}

}  // namespace QB_FILE_NS
