// Without a station every file is local; the host's station hooks read the
// link state, and the naming mode is that of the link being served.
#include <gtest/gtest.h>

#include "net/transport/link_state.h"
#include "net/transport/request_link.h"
#include "net/client/server_names.h"

TEST(NetLinkState, WithoutAStationEveryFileIsLocal) {
  char canonical[64] = "junk";
  ServerLink* server = reinterpret_cast<ServerLink*>(1);
  ASSERT_FALSE(server_lookup("//server/share/file", canonical, sizeof canonical, &server));
  EXPECT_EQ(server, nullptr);
  EXPECT_STREQ(canonical, "");
  ASSERT_FALSE(server_lookup("\x02" "5:x", canonical, sizeof canonical, &server));
  EXPECT_EQ(server, nullptr);
}

TEST(NetLinkState, NoLinkNoServerNoTransport) {
  EXPECT_EQ(rpc_current_link(), nullptr);
  EXPECT_FALSE(station_serves.load());
  EXPECT_FALSE(transport_running.load());
  EXPECT_EQ(station_identity.load() & 0xFFFF, 574u);
}

TEST(NetLinkState, InstallsTheHostsStationHooks) {
  net_install_station_hooks();
  EXPECT_FALSE(station_link_serves());
  EXPECT_EQ(station_link_identity(), station_identity.load());
  // The naming mode is the served link's own.
  station_link_note_long_names(true);
  EXPECT_FALSE(station_link_long_names()) << "no request is being served";
  ServerLink link;
  rpc_set_current_link(&link);
  station_link_note_long_names(true);
  EXPECT_TRUE(link.long_names);
  EXPECT_TRUE(station_link_long_names());
  rpc_set_current_link(kAllLinks);
  EXPECT_FALSE(station_link_long_names());
  station_serves = true;
  transport_running = true;
  EXPECT_TRUE(station_link_serves());
  EXPECT_TRUE(station_link_transport_running());
  station_serves = false;
  transport_running = false;
  rpc_set_current_link(nullptr);
  EXPECT_FALSE(station_link_long_names());
  station_link_set_hooks({});
}
