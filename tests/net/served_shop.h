// A shop database served on loopback, opened by a client station in the
// same process: the server's own handle, the client's handle and the
// server's links, for the tests of what a server does for its client.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "host/services/network.h"
#include "net/client/client_stubs.h"
#include "net/server/held_objects.h"
#include "net/transport/request_link.h"
#include "net/client/served_files.h"
#include "net/server/server.h"
#include "net/client/server_names.h"
#include "sql/plan_fixture.h"
#include "storage/files/open_files.h"
#include "support/test_dir.h"
#include "support/wait_deadline.h"

namespace served_shop {

inline TransportConfig loopback() {
  TransportConfig c;
  c.bind_host = host_address(127, 0, 0, 1);
  c.listen_port = 0;
  return c;
}

class ServedShop : public ::testing::Test {
 protected:
  explicit ServedShop(const char* dir, const TransportConfig& server = loopback(),
                      const TransportConfig& client = loopback())
      : dir_(dir), server_(server), client_(client) {}
  // The shop made in the share; `prepare` adds to it before the client
  // opens it.
  void serve(const std::function<void(DatabaseHandle*)>& prepare = nullptr) {
    ::mkdir(dir_.path("share").c_str(), 0777);
    h_ = shop::make_shop(dir_.path("share/shop.qb1"));
    ASSERT_NE(h_, nullptr);
    if (prepare) prepare(h_);
    net_set_served_shares({{"share", dir_.path("share")}});
    server_install(server_);
    ASSERT_FALSE(server_.start());
    ASSERT_FALSE(client_.start());
    served_files_install(&client_);
    StationAddress to{kAcceptedStationId, server_.listen_port(), host_address(127, 0, 0, 1), 0, 0, 0, 0};
    const std::string name = "\x02" + std::to_string(server_register_station(to)) + "://127.0.0.1/share/shop.qb1";
    Err e = dbfile_open(&client_h_, name.c_str(), kKindAny);
    ASSERT_FALSE(e) << e.text();
  }
  // Closes the client's handle (when still open), stops both stations and
  // closes the server's handle; `before` runs once the stations stopped.
  void unserve(const std::function<void()>& before = nullptr) {
    if (client_h_) {
      EXPECT_FALSE(dbfile_close(client_h_, Err()));
    }
    client_h_ = nullptr;
    for (WaitDeadline d; d.running() && blockfile_list() && blockfile_list()->next;) rpc_poll_wimp();
    served_files_uninstall();
    client_.stop();
    server_.stop();
    net_set_served_shares({});
    if (before) before();
    if (h_) {
      EXPECT_FALSE(dbfile_close(h_, Err()));
    }
    h_ = nullptr;
  }
  // The entries of that kind the server holds for its client, each counted
  // once or by its count.
  template <typename Match>
  int held(Match match, bool by_count) {
    int n = 0;
    for (ServerLink* link : rpc_links(server_))
      if (link->held)
        for (const HeldObject& h : link->held->entries)
          if (match(h)) n += by_count ? h.count : 1;
    return n;
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
  DatabaseHandle* client_h_ = nullptr;
  Transport server_;
  Transport client_;
};

// The shop served with two stored queries, written into its file: "Raise"
// (an UPDATE of customer 1's orders, quantities 3 and 8) and "Many" (the
// orders above 3); file_ is the client's file.
class ServedShopQueries : public ServedShop {
 protected:
  using ServedShop::ServedShop;
  void SetUp() override {
    serve([this](DatabaseHandle* h) {
      raise_ = shop::stored_query(h->catalogue, "Raise", "Update Orders Set Quantity = Quantity + 1 Where Customer = 1",
                                  false)
                   ->number;
      many_ = shop::stored_query(h->catalogue, "Many", "Select * From Orders Where Quantity > 3", false)->number;
      ASSERT_FALSE(h->catalogue->handle->write_catalogue_rows(h->catalogue));
      ASSERT_FALSE(dbfile_flush(h, Err()));
    });
    file_ = client_h_ ? served_files_remote(client_h_) : nullptr;
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override { unserve(); }
  // A refusal as the server's reply reaches the client: its text, without
  // the mark that makes boxes name the server.
  static std::string said(const Err& e) {
    if (!e.is_error()) return e ? "status" : "";
    const char* text = e.text();
    return text[0] == '\x01' ? text + 1 : text;
  }

  const RemoteFile* file_ = nullptr;
  int32_t raise_ = -1, many_ = -1;
};

}  // namespace served_shop
