// The account of a station on this host, read from the kernel's table of
// UDP sockets: the owner of the socket bound to the station's address (or
// to any address) and port; nothing for another port or another host's
// address.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "net/sharing/station_account.h"

namespace QB_FILE_NS {

TEST(StationAccount, TheOwnerOfTheStationsSocketIsItsAccount) {
  const passwd* me = ::getpwuid(::getuid());
  ASSERT_NE(me, nullptr);
  const std::string uid = std::to_string(::getuid());
  const std::string table =
      "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer "
      "drops\n"
      "  101: 0100007F:1F90 00000000:0000 07 00000000:00000000 00:00000000 00000000  " + uid +
      "        0 1001 2 0000000000000000 0\n"
      "  102: 00000000:0BB8 00000000:0000 07 00000000:00000000 00:00000000 00000000  " + uid +
      "        0 1002 2 0000000000000000 0\n"
      "  103: 0100007F:0FA0 00000000:0000 07 00000000:00000000 00:00000000 00000000  99999999        0 1003 2 "
      "0000000000000000 0\n";
  const HostAddress loopback = host_address(127, 0, 0, 1), other = host_address(10, 0, 0, 7);
  const struct {
    HostAddress host;
    uint16_t port;
    std::string account;
  } cases[] = {
      {loopback, 8080, me->pw_name},  // bound to the station's address
      {loopback, 3000, me->pw_name},  // bound to any address
      {other, 8080, ""},              // the port, but of another address
      {loopback, 8081, ""},           // no such socket
      {loopback, 4000, ""},           // an owner the host does not know
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(station_account_in(table, c.host, c.port), c.account);
  }
}

}  // namespace QB_FILE_NS
