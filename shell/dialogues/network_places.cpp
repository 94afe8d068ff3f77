/*
 * Prepares the browsing that an open dialogue does on the network. The settings are copied once
 * and widened with the hosts of recent files, then captured in a callback that lists one level for
 * each path it is given. An empty path lists stations, a host its shares, and anything deeper its
 * folders and databases. Each entry carries the path to pass back for the next level.
 */
#include "shell/dialogues/network_places.h"

#include <algorithm>

#include "host/text/messages.h"
#include "net/sharing/share_browse.h"
#include "net/transport/station.h"
#include "shell/documents/recent_files.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// "//host/share/rest": the host and "share/rest" (empty when only a host).
void split(const std::string& path, std::string* host, std::string* rest) {
  // The search starts behind the two leading slashes: "//alpha/data/old" has its slash at 7,
  // giving "alpha" and "data/old".
  const size_t slash = path.find('/', 2);
  *host = path.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
  *rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

std::vector<NetworkPlace> list_places(const BrowseSettings& settings, const std::string& path, std::string* error) {
  std::vector<NetworkPlace> out;
  if (path.empty()) {
    for (const BrowsedStation& s : browse_stations(settings))
      out.push_back({NetworkPlace::kStation, s.name.empty() ? s.address : s.name + " (" + s.address + ")",
                     "//" + s.address});
    return out;
  }
  std::string host, rest;
  split(path, &host, &rest);
  if (rest.empty()) {
    // Narrowing a copy to this one host leaves the caller's settings whole for the next listing.
    BrowseSettings one = settings;
    one.places = {host};
    const std::vector<BrowsedStation> found = browse_stations(one);
    if (found.empty()) {
      // Nothing answered, so resolving the name picks the message: one for a host that resolves,
      // another for one that does not.
      HostAddress address = 0;
      *error = (Socket_Resolve(host.c_str(), &address) ? err_make(1, "NetStat10", host.c_str())
                                                       : err_make(1, "NetHost", host.c_str()))
                   .text();
      return out;
    }
    for (const std::string& share : found.front().shares)
      out.push_back({NetworkPlace::kShare, share, "//" + host + "/" + share});
    return out;
  }
  std::vector<ShareEntry> entries;
  if (Err e = browse_folder(settings, host, rest, &entries)) {
    *error = e.text();
    return out;
  }
  for (const ShareEntry& e : entries) {
    // Entries of other kinds are dropped, as the dialogue can neither enter nor open them.
    if (e.kind != kShareEntryFolder && e.kind != kShareEntryDatabase) continue;
    out.push_back({e.kind == kShareEntryFolder ? NetworkPlace::kFolder : NetworkPlace::kDatabase, e.name,
                   path + "/" + e.name});
  }
  return out;
}

}  // namespace

NetworkPlaces network_places_for_open() {
  NetworkPlaces places;
  if (!station_networking()) return places;
  BrowseSettings settings = station_browse_settings();
  // The stations of the served files opened lately are looked on too.
  for (int slot = 0; slot < kRecentFileSlots; ++slot) {
    const std::string file = recent_file(slot);
    // The length test comes first, so the three characters can be indexed; local paths and an
    // empty host are skipped.
    if (file.size() < 3 || file[0] != '/' || file[1] != '/' || file[2] == '/') continue;
    std::string host, rest;
    split(file, &host, &rest);
    if (!host.empty() && std::find(settings.places.begin(), settings.places.end(), host) == settings.places.end())
      settings.places.push_back(host);
  }
  // Captured by value, the settings outlive this call, and the list needs no access to the
  // program's own.
  places.list = [settings](const std::string& path, std::string* error) { return list_places(settings, path, error); };
  places.button = msgs_lookup("NetPlaces");
  places.title = msgs_lookup("NetPlacesT");
  places.look_on = msgs_lookup("NetLookOn");
  places.look = msgs_lookup("NetLook");
  places.looking = msgs_lookup("NetLooking");
  places.none = msgs_lookup("NetNone");
  places.empty = msgs_lookup("NetEmpty");
  return places;
}

}  // namespace qb::shell
