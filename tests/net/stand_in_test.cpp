/*
 * Checks the networking state of a process in which no station has been started: path lookups
 * succeed but yield no server, and the shared globals are at rest. The last test then sets those
 * globals by hand and reads them back through the installed hooks.
 */
#include <gtest/gtest.h>

#include "net/link_state.h"
#include "net/server_names.h"

TEST(NetStandIn, WithoutAStationEveryFileIsLocal) {
  // Both outputs start out non-empty, so the checks below prove that the lookup itself resets
  // them.
  char canonical[64] = "junk";
  ServerLink* server = reinterpret_cast<ServerLink*>(1);
  ASSERT_FALSE(server_lookup("//server/share/file", canonical, sizeof canonical, &server));
  EXPECT_EQ(server, nullptr);
  EXPECT_STREQ(canonical, "");
  // The literal is split because a hex escape would otherwise take in the digit 5.
  ASSERT_FALSE(server_lookup("\x02" "5:x", canonical, sizeof canonical, &server));
  EXPECT_EQ(server, nullptr);
}

TEST(NetStandIn, NoLinkNoServerNoTransport) {
  EXPECT_EQ(current_link, nullptr);
  EXPECT_FALSE(station_serves.load());
  EXPECT_FALSE(transport_running.load());
  EXPECT_EQ(station_identity.load() & 0xFFFF, 574u);
}

TEST(NetStandIn, InstallsTheHostsStationHooks) {
  net_install_station_hooks();
  EXPECT_FALSE(station_link_serves());
  EXPECT_EQ(station_link_identity(), station_identity.load());
  NetLink link;
  current_link = &link;
  station_link_note_long_names(true);
  EXPECT_TRUE(link.long_names);
  EXPECT_TRUE(station_link_long_names());
  station_serves = true;
  transport_running = true;
  EXPECT_TRUE(station_link_serves());
  EXPECT_TRUE(station_link_transport_running());
  station_serves = false;
  transport_running = false;
  // `link` lives on this test's stack, so the global must let go of it before the test returns.
  current_link = nullptr;
  EXPECT_FALSE(station_link_long_names());
  station_link_set_hooks({});
}
