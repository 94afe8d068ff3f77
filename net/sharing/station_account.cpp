#include "net/sharing/station_account.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>
#include "net/layer.h"

namespace qb::net {

namespace {

// Whether the address is one of this host's own.
bool on_this_host(HostAddress host) {
  // 127.0.0.0/8: the first byte of the address as it lies in memory.
  if ((host & 0xFF) == 127) return true;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* i = list; i && !found; i = i->ifa_next)
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
      found = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == host;
  ::freeifaddrs(list);
  return found;
}

std::string account_of_uid(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name) return "";
  return found->pw_name;
}

}  // namespace

std::string station_account_in(const std::string& table, HostAddress host, uint16_t udp_port) {
  std::istringstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ..."
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    long uid = -1;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
    const size_t colon = local.find(':');
    if (colon != 8 || local.size() != 13) continue;
    // The kernel prints the address as the word it holds in memory, the
    // port in host order.
    const auto address = static_cast<HostAddress>(std::strtoul(local.substr(0, 8).c_str(), nullptr, 16));
    const auto port = static_cast<uint16_t>(std::strtoul(local.substr(9).c_str(), nullptr, 16));
    if (port != udp_port || (address != host && address != 0) || uid < 0) continue;
    return account_of_uid(static_cast<uid_t>(uid));
  }
  return "";
}

std::string station_account_of(const StationAddress& address) {
  if (!on_this_host(address.host)) return "";
  std::ifstream in("/proc/net/udp");
  if (!in) return "";
  std::stringstream table;
  table << in.rdbuf();
  return station_account_in(table.str(), address.host,
                            port_word_to_udp(connection_port(address.peer_word)));
}

}  // namespace qb::net
