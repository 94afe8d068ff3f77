// Recorded traffic sent again once its link has ended changes nothing: a
// listener who kept every datagram a station sent (its connect, the
// statement, the close) and sends them all again, the statement's packets
// to the new link the replayed connect made, finds the file as it was.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "host/base/bytes.h"
#include "net/transport/datagram.h"
#include "net/transport/sockets.h"
#include "recordsets/actions/action_query.h"
#include "sql/compiler/query_part.h"
#include "served_shop.h"

namespace QB_FILE_NS {

struct Sent {
  std::vector<uint8_t> bytes;
  HostAddress host;
  PortWord port;
};

std::mutex g_sent_guard;
std::vector<Sent> g_sent;

void record(const void* data, size_t length, HostAddress host, PortWord port) {
  const auto* b = static_cast<const uint8_t*>(data);
  std::lock_guard<std::mutex> lock(g_sent_guard);
  g_sent.push_back({std::vector<uint8_t>(b, b + length), host, port});
}

std::vector<Sent> recorded_to(PortWord port) {
  std::lock_guard<std::mutex> lock(g_sent_guard);
  std::vector<Sent> out;
  for (const Sent& s : g_sent)
    if (s.port == port) out.push_back(s);
  return out;
}

// The quantity of every order, as the serving station reads its file.
std::string quantities(DatabaseHandle* h) {
  std::string out;
  TableDesc* t = shop::table_named(h, "Orders");
  RecordCursor* c = nullptr;
  Err e = cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c);
  for (int32_t request = kMoveFirst; !e; request = kMoveNext) {
    int32_t position = request;
    e = cursor_locate(c, &position, nullptr, nullptr);
    if (e || position < 0) break;
    out += cursortest::shown(c, field_next(field_next(field_first(t)))) + " ";
  }
  if (c) e = cursor_close(c, e);
  EXPECT_FALSE(e) << e.text();
  return out;
}

class LinkReplay : public served_shop::ServedShop {
 protected:
  LinkReplay() : ServedShop("link_replay") {}
  ~LinkReplay() override { socket_set_send_watch(nullptr); }

  Err run(const char* sql) {
    CatalogueItem* item = nullptr;
    QB_TRY(cat_create_temp_item(client_h_->catalogue, nullptr, &item));
    Err e = cat_query_set_sql(item, kModeUser, sql);
    CompiledView* view = nullptr;
    if (!e) e = cat_query_open(item, &view);
    if (e) return cat_query_discard(item, e);
    int32_t count = 0;
    return cat_query_release(item, action_query_run(item, view->root, &count));
  }

  // The port of the server's one open link, 0 while there is none.
  PortWord link_port() {
    for (ServerLink* link : rpc_links(server_))
      if (link->open()) return connection_port(link->address.own_word);
    return 0;
  }

  void wait_for_no_link() {
    for (WaitDeadline d; d.running() && (server_active_count() > 0 || server_.connection_count() > 0);)
      rpc_poll_wimp();
    ASSERT_EQ(server_active_count(), 0);
  }
};

TEST_F(LinkReplay, RecordedTrafficSentAgainAfterItsLinkEndedChangesNothing) {
  {
    std::lock_guard<std::mutex> lock(g_sent_guard);
    g_sent.clear();
  }
  socket_set_send_watch(record);
  serve();
  const PortWord first_link = link_port();
  ASSERT_NE(first_link, 0);
  const std::string before = quantities(h_);
  ASSERT_FALSE(run("Update Orders Set Quantity = Quantity + 1 Where Customer = 1"));
  const std::string changed = quantities(h_);
  ASSERT_NE(changed, before);
  ASSERT_FALSE(dbfile_close(client_h_, Err()));
  client_h_ = nullptr;
  served_files_uninstall();
  client_.stop();
  socket_set_send_watch(nullptr);
  wait_for_no_link();

  // The listener's copy: the connect to the listening port, and the
  // packets to the link's socket, each as it first went.
  const std::vector<Sent> connects = recorded_to(server_.listen_port());
  std::vector<Sent> packets;
  for (const Sent& s : recorded_to(first_link)) {
    DatagramTrailer trailer;
    if (!datagram_open(s.bytes.data(), s.bytes.size(), &trailer)) continue;
    bool again = false;
    for (const Sent& p : packets) again = again || p.bytes == s.bytes;
    if (!again && trailer.type >= 8 && trailer.type <= 11) packets.push_back(s);
  }
  ASSERT_FALSE(connects.empty());
  ASSERT_FALSE(packets.empty());

  SocketHandle listener = 0;
  ASSERT_FALSE(Socket_Create(&listener, kSocketDatagram));
  PortWord own = 0;
  ASSERT_FALSE(bindtoany(listener, &own, host_address(127, 0, 0, 1)));
  ASSERT_FALSE(Socket_SendTo(listener, connects.front().bytes.data(), connects.front().bytes.size(),
                             connects.front().host, server_.listen_port()));
  PortWord replayed = 0;
  for (WaitDeadline d; d.running() && (replayed = link_port()) == 0;) rpc_poll_wimp();
  ASSERT_NE(replayed, 0) << "the replayed connect made no link";
  for (const Sent& p : packets) {
    ASSERT_FALSE(Socket_SendTo(listener, p.bytes.data(), p.bytes.size(), p.host, replayed));
    // Each has its moment to be read, as when it first went.
    for (WaitDeadline d(200); d.running();) rpc_poll_wimp();
  }
  EXPECT_EQ(quantities(h_), changed);
  Socket_Close(&listener).ignore();
  server_.stop();
  wait_for_no_link();
  net_set_served_shares({});
  EXPECT_FALSE(dbfile_close(h_, Err()));
  h_ = nullptr;
}

}  // namespace QB_FILE_NS
