#include "net/sharing/share_browse.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "net/transport/datagram.h"
#include "net/transport/transport.h"
#include <random>
#include "net/layer.h"

namespace qb::net {

namespace {

// A query's number: answers to an earlier query (or another asker's) are
// not taken for this one's.
uint32_t query_number() {
  std::random_device random;
  return random() | 1;
}

// Network waits go by the steady clock, whatever time the program keeps.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One page asked of one station, and what came back.
struct Asking {
  HostAddress host = 0;
  ShareQuery query;
  bool answered = false;
  int64_t sent_at = 0;
};

class BrowseSocket {
 public:
  ~BrowseSocket() { Socket_Close(&socket_).ignore(); }
  Err open(HostAddress bind_host) {
    QB_TRY(Socket_Create(&socket_, kSocketDatagram));
    PortWord port = 0;
    QB_TRY(bindtoany(socket_, &port, bind_host));
    QB_TRY(Socket_SetNonBlocking(socket_, true));
    // A place may be a network's broadcast address.
    Socket_SetBroadcast(socket_, true).ignore();
    return {};
  }
  void send(const ShareQuery& query, HostAddress host, PortWord port) {
    std::vector<uint8_t> data;
    if (!share_query_write(query, &data)) return;
    const size_t n = data.size();
    data.resize(n + kTrailerSize);
    datagram_seal(data.data(), n, kTypeShareQuery, 0);
    Socket_SendTo(socket_, data.data(), data.size(), host, port).ignore();
  }
  // The next answer within `ms`; false when none came.
  bool receive(int32_t ms, HostAddress* from, ShareAnswer* answer) {
    bool ready = false;
    if (Socket_Wait(socket_, std::max<int32_t>(ms, 0), &ready) || !ready) return false;
    uint8_t buffer[kLargestDatagram + 1];
    size_t length = 0;
    if (Socket_RecvFromEx(socket_, buffer, sizeof buffer, from, &length, false) || length == 0) return true;
    DatagramTrailer trailer;
    if (!datagram_open(buffer, length, &trailer) || trailer.type != kTypeShareQuery) return true;
    if (!share_answer_read(buffer, trailer.data_length, answer)) answer->number = 0;
    return true;
  }

 private:
  SocketHandle socket_ = 0;
};

std::string dotted(HostAddress host) {
  char text[16];
  Socket_DottedAddress(host, text);
  return text;
}

constexpr int32_t kResendMs = 250;

}  // namespace

std::vector<BrowsedStation> browse_stations(const BrowseSettings& settings) {
  std::vector<BrowsedStation> stations;
  BrowseSocket socket;
  if (socket.open(settings.bind_host)) return stations;
  const uint32_t number = query_number();
  std::vector<HostAddress> places;
  for (const std::string& place : settings.places) {
    HostAddress host = 0;
    if (Socket_Resolve(place.c_str(), &host) && std::find(places.begin(), places.end(), host) == places.end())
      places.push_back(host);
  }
  // Pages still owed, per station; a place is owed its first page until a
  // station answers from it (a broadcast place never is: any may answer).
  std::map<HostAddress, Asking> owed;
  ShareQuery first;
  first.number = number;
  first.what = kShareQueryShares;
  const int64_t start = now_ms();
  for (HostAddress host : places) {
    owed[host] = {host, first, false, start};
    socket.send(first, host, settings.port);
  }
  auto index_of = [&](HostAddress host) -> BrowsedStation& {
    for (BrowsedStation& s : stations)
      if (s.host == host) return s;
    stations.push_back({host, dotted(host), {}, {}});
    return stations.back();
  };
  for (;;) {
    const int64_t now = now_ms();
    const int64_t left = start + settings.wait_ms - now;
    if (left <= 0) break;
    bool waiting = false;
    for (auto& [host, asking] : owed)
      if (!asking.answered) {
        waiting = true;
        if (now - asking.sent_at >= kResendMs) {
          socket.send(asking.query, host, settings.port);
          asking.sent_at = now;
        }
      }
    // Only stations asked by their own address are waited for to the end;
    // when every one has answered, the rest of the wait is for broadcasts.
    if (!waiting && stations.size() >= places.size()) break;
    HostAddress from = 0;
    ShareAnswer answer;
    if (!socket.receive(static_cast<int32_t>(std::min<int64_t>(left, kResendMs)), &from, &answer)) continue;
    if (answer.number != number || answer.what != kShareQueryShares) continue;
    auto it = owed.find(from);
    if (it != owed.end() && (it->second.answered || it->second.query.first != answer.first)) continue;
    if (it == owed.end() && answer.first != 0) continue;
    BrowsedStation& station = index_of(from);
    for (const ShareEntry& e : answer.entries) {
      if (e.kind == kShareEntryStation) station.name = e.name;
      if (e.kind == kShareEntryShare) station.shares.push_back(e.name);
    }
    Asking next{from, first, answer.next == 0, now_ms()};
    next.query.first = answer.next;
    owed[from] = next;
    if (answer.next != 0) socket.send(next.query, from, settings.port);
  }
  // A station that answered its first page but not all of them still
  // counts, with the shares it gave.
  return stations;
}

Err browse_folder(const BrowseSettings& settings, const std::string& host_name, const std::string& folder,
                  std::vector<ShareEntry>* entries_out) {
  entries_out->clear();
  StationAddress address;
  HostAddress host = 0;
  if (!Socket_Resolve(host_name.c_str(), &host)) return err_make(1, "NetHost", host_name.c_str());
  address.host = host;
  BrowseSocket socket;
  QB_TRY(socket.open(settings.bind_host));
  ShareQuery query;
  query.number = query_number();
  query.what = kShareQueryFolder;
  query.folder = folder;
  const int64_t start = now_ms();
  int64_t sent_at = start;
  socket.send(query, host, settings.port);
  for (;;) {
    const int64_t now = now_ms();
    const int64_t left = start + settings.wait_ms - now;
    if (left <= 0) return Transport::station_error(address, kStatusNoReply);
    if (now - sent_at >= kResendMs) {
      socket.send(query, host, settings.port);
      sent_at = now;
    }
    HostAddress from = 0;
    ShareAnswer answer;
    if (!socket.receive(static_cast<int32_t>(std::min<int64_t>(left, kResendMs)), &from, &answer)) continue;
    if (from != host || answer.number != query.number || answer.what != kShareQueryFolder ||
        answer.first != query.first)
      continue;
    entries_out->insert(entries_out->end(), answer.entries.begin(), answer.entries.end());
    if (answer.next == 0) return {};
    query.first = answer.next;
    sent_at = now_ms();
    socket.send(query, host, settings.port);
  }
}

}  // namespace qb::net
