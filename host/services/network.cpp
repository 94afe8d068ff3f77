/*
 * Answers network queries from the host: it lists users and groups, turns share paths into local
 * ones and works out the station address for a path. User, group and address queries take a copy
 * of the hooks from services(), where system look-ups fill those left unset. Share paths end in
 * share_local_path, which searches g_shares; its two callers here refuse a remainder with a ".."
 * part. g_mutex guards the hooks, the shares and the enumeration state, and it is not recursive,
 * so services() must be called before the lock is taken.
 */
#include "host/services/network.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "host/base/bytes.h"
#include "host/files/riscos_names.h"
#include "host/services/station_link.h"

namespace {

// ---- Default host services ----

std::vector<std::string> passwd_users() {
  std::vector<std::string> names;
  // Drops a name listed twice, while the vector keeps the order of first appearance.
  std::set<std::string> seen;
  // Rewinds the process-wide cursor that getpwent walks, so the list starts at the first account.
  setpwent();
  while (struct passwd* pw = getpwent())
    if (pw->pw_name && seen.insert(pw->pw_name).second) names.push_back(pw->pw_name);
  endpwent();
  return names;
}

std::vector<std::string> group_names() {
  std::vector<std::string> names;
  std::set<std::string> seen;
  setgrent();
  while (struct group* gr = getgrent())
    if (gr->gr_name && seen.insert(gr->gr_name).second) names.push_back(gr->gr_name);
  endgrent();
  return names;
}

std::vector<std::string> groups_of(const std::string& user) {
  std::vector<std::string> names;
  struct passwd pw, *found = nullptr;
  std::vector<char> buf(4096);
  // pw's strings live in buf, so buf must outlast the use of pw. An unknown user gives an empty
  // list.
  if (getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return names;
  // The list grows until it holds every group of the user.
  std::vector<gid_t> gids(31);
  for (;;) {
    int n = static_cast<int>(gids.size());
    // A negative result means that the array was too small; on success n is the number of ids
    // stored.
    if (getgrouplist(user.c_str(), pw.pw_gid, gids.data(), &n) >= 0) {
      gids.resize(static_cast<size_t>(n));
      break;
    }
    // Sizes run 31, 62, 124 and so on. 63488 may still double, so 126976 is the last size tried
    // before the list is given up as empty.
    if (gids.size() > 65536) return names;
    gids.resize(gids.size() * 2);
  }
  // An id without a group entry is left out, so there may be fewer names than ids.
  for (gid_t g : gids)
    if (struct group* gr = getgrgid(g)) names.push_back(gr->gr_name);
  return names;
}

std::string logged_on_user() {
  struct passwd pw, *found = nullptr;
  std::vector<char> buf(4096);
  // The effective user id decides; the USER variable serves only when the account look-up fails.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) return pw.pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

std::string own_host_name() {
  char name[256] = {};
  // The last byte is withheld and already zero, so a name cut short by gethostname is still
  // terminated.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

bool lookup_ipv4(const std::string& name, uint8_t address[4]) {
  struct addrinfo hints = {};
  // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  struct addrinfo* result = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
  auto* in = reinterpret_cast<struct sockaddr_in*>(result->ai_addr);
  // Takes the first address found and keeps its bytes in network order.
  std::memcpy(address, &in->sin_addr, 4);
  freeaddrinfo(result);
  return true;
}

std::mutex g_mutex;
NetHostServices g_services;
std::vector<ServedShare> g_shares;

// The enumerations are process-wide: one of each kind at a time.
struct Enumeration {
  std::vector<std::string> names;
};
Enumeration g_users[2];  // [0] users, [1] groups
Enumeration g_local_groups;
// The user that the user enumeration gave last; net_enum_local_groups lists the groups of this
// one.
std::string g_last_user;

NetHostServices services() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Gaps are filled in the copy only, so g_services goes on showing which hooks were really set.
  NetHostServices s = g_services;
  if (!s.users) s.users = passwd_users;
  if (!s.groups) s.groups = group_names;
  if (!s.groups_of_user) s.groups_of_user = groups_of;
  if (!s.current_user) s.current_user = logged_on_user;
  if (!s.host_name) s.host_name = own_host_name;
  if (!s.resolve_ipv4) s.resolve_ipv4 = lookup_ipv4;
  return s;
}

// Copies at most `size` bytes, terminated.
void copy_name(const std::string& name, char* out, size_t size) {
  // Must come first: with size 0, size - 1 would wrap round to the largest size_t.
  if (size == 0) return;
  size_t n = name.size() < size - 1 ? name.size() : size - 1;
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
}

// True when a host path part, taken from a station's name, would go up out
// of the folder it is put under.
bool leaves_folder(std::string_view part) {
  size_t start = 0;
  for (;;) {
    size_t sep = start;
    while (sep < part.size() && !path_is_separator(part[sep])) ++sep;
    // Whole parts are compared: "a/../b" is refused even though it would stay inside, while "a..b"
    // passes.
    if (part.substr(start, sep - start) == "..") return true;
    if (sep >= part.size()) return false;
    start = sep + 1;
  }
}

// Steps one enumeration: the name at `*state`, then the state moves on.
void step(Enumeration& e, const std::function<std::vector<std::string>()>& source, int* state,
          char* name_out, size_t size, bool* found_out) {
  // A state of 0 or less starts a new walk with a fresh list. With two names the calls leave state
  // at 1, 2 and then 0, the last with an empty name.
  if (*state <= 0) {
    // The callers hold g_mutex here, so a hook must not call back into a function that takes it.
    e.names = source();
    *state = 0;
  }
  if (static_cast<size_t>(*state) >= e.names.size()) {
    // Drops the list and resets the state, so that the next call begins again from the source.
    e.names.clear();
    *state = 0;
    copy_name("", name_out, size);
    if (found_out) *found_out = false;
    return;
  }
  copy_name(e.names[static_cast<size_t>(*state)], name_out, size);
  ++*state;
  if (found_out) *found_out = true;
}

}  // namespace

void net_set_served_shares(std::vector<ServedShare> shares) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_shares = std::move(shares);
}

std::vector<ServedShare> net_served_shares() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_shares;
}

void net_set_host_services(NetHostServices s) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_services = std::move(s);
}

int net_services_available() { return 1; }

Err Net_Users(int* count_out) {
  *count_out = static_cast<int>(services().users().size());
  return {};
}

Err Net_CountGroups(int* count_out) {
  *count_out = static_cast<int>(services().groups().size());
  return {};
}

Err Net_EnumerateUsers(int level, int* state, char* name_out, size_t size, bool* found_out) {
  NetHostServices s = services();
  // Level 3 picks the groups; any other level gives users.
  bool groups = level == 3;
  std::lock_guard<std::mutex> lock(g_mutex);
  step(g_users[groups ? 1 : 0], groups ? s.groups : s.users, state, name_out, size, found_out);
  // The state is one past the name just given, hence the - 1. At the end it is 0, and g_last_user
  // keeps the last user.
  if (!groups && *state != 0) g_last_user = g_users[0].names[static_cast<size_t>(*state - 1)];
  return {};
}

Err net_enum_users(int* state, char* name_out, size_t size, bool* found_out) {
  return Net_EnumerateUsers(1, state, name_out, size, found_out);
}

Err net_enum_groups(int* state, char* name_out, size_t size, bool* found_out) {
  return Net_EnumerateUsers(3, state, name_out, size, found_out);
}

Err net_enum_local_groups(int* state, char* name_out, size_t size) {
  NetHostServices s = services();
  std::lock_guard<std::mutex> lock(g_mutex);
  // Matters only when a walk starts: step asks the source then and reads its stored list
  // afterwards.
  std::string user = g_last_user;
  step(g_local_groups, [&] { return s.groups_of_user(user); }, state, name_out, size, nullptr);
  return {};
}

Err net_enum_access_names(int, int* state, int* kind_inout, char* name_out, size_t size) {
  // Without a name buffer this is a count: *state receives the number of users instead of a
  // position.
  if (name_out == nullptr) {
    *kind_inout = 1;
    return Net_Users(state);
  }
  // Read before it is overwritten: *kind_inout is a mask on the way in and a kind on the way out,
  // 0 at the end.
  int mask = *kind_inout;
  for (;;) {
    bool found = false;
    QB_TRY(Net_EnumerateUsers(1, state, name_out, size, &found));
    if (!found) {
      *kind_inout = 0;
      return {};
    }
    const int kind = 2;  // the user enumeration's names count as groups
    // A mask without the bit of value 2 matches no name, so the loop runs to the end of the list
    // and gives kind 0.
    if (kind & mask) {
      *kind_inout = kind;
      return {};
    }
  }
}

Err net_current_user(const char*, char* out, size_t size) {
  std::string user = services().current_user();
  size_t backslash = user.find('\\');
  if (backslash != std::string::npos) user = user.substr(backslash + 1);
  return path_put(user, out, size);
}

Err share_local_path(const char* share, size_t length, char* out, size_t size) {
  // The share may be a piece out of the middle of a longer path, so the length bounds it; a
  // terminator before that ends it sooner.
  std::string name(share, strnlen(share, length));
  // Only the part before a separator or dot is looked up: "docs.old" finds "docs".
  size_t cut = name.find_first_of("\\./");
  if (cut != std::string::npos) name.resize(cut);
  std::string path;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Case is ignored and the first match wins, so the order of the list decides between names
    // that differ only in case.
    for (const ServedShare& s : g_shares)
      if (strcasecmp(s.name.c_str(), name.c_str()) == 0) {
        path = s.path;
        break;
      }
  }
  // A share listed with an empty path is refused like an unknown one.
  if (path.empty()) return err_make(1, "ErShare", name.c_str());
  // The callers append the rest of the path straight after this separator.
  if (!path_is_separator(path.back())) path += '/';
  return path_put(path, out, size);
}

// With share docs at /data, "//srv/docs/a/b" becomes "/data/a/b"; the server name is skipped, not
// compared. A path without two leading separators, or with no separator after the server, is
// handed back unchanged.
Err unc_from_share_path(const char* path, char* out, size_t size) {
  std::string_view p(path);
  if (p.size() < 2 || !path_is_separator(p[0]) || !path_is_separator(p[1])) return path_put(std::string(p), out, size);
  size_t server_end = 2;
  while (server_end < p.size() && !path_is_separator(p[server_end])) ++server_end;
  if (server_end >= p.size()) return path_put(std::string(p), out, size);
  size_t share_start = server_end + 1, share_end = share_start;
  while (share_end < p.size() && !path_is_separator(p[share_end])) ++share_end;
  std::string_view rest = share_end < p.size() ? p.substr(share_end + 1) : std::string_view();
  if (leaves_folder(rest)) return err_make(1, "ErShPath", path);
  QB_TRY(share_local_path(path + share_start, share_end - share_start, out, size));
  // out holds the share's folder at this point and is copied, because the joined path goes back
  // into the same buffer.
  std::string result = out;
  for (char c : rest) result += path_is_separator(c) ? '/' : c;
  return path_put(result, out, size);
}

// "Net/docs.$.a" splits into share "docs" and rest "a"; what stands before the slash is not looked
// at. A second slash, as in "Net//docs", asks for long names. Names with a colon in second place
// or without a slash pass unchanged.
Err netfs_name_to_host(const char* name, char* out, size_t size, bool* long_names_out) {
  *long_names_out = false;
  std::string_view n(name);
  size_t slash = n.find('/');
  if ((n.size() >= 2 && n[1] == ':') || slash == std::string_view::npos) return path_put(std::string(n), out, size);
  size_t share_start = slash + 1;
  if (share_start < n.size() && n[share_start] == '/') {
    *long_names_out = true;
    ++share_start;
  }
  size_t dot = n.find('.', share_start);
  std::string share(n.substr(share_start, dot == std::string_view::npos ? std::string_view::npos : dot - share_start));
  std::string_view rest = dot == std::string_view::npos ? std::string_view() : n.substr(dot + 1);
  // "$" is the root directory in RISC OS paths, here the share's own folder, so it adds nothing.
  if (rest.substr(0, 2) == "$.") rest.remove_prefix(2);
  else if (rest == "$") rest = std::string_view();

  // Built in a buffer of its own so that out gets no path that fails the check below; at least one
  // byte keeps data() a valid empty string.
  std::vector<char> host(size > 0 ? size : 1, '\0');
  QB_TRY(share_local_path(share.c_str(), share.size(), host.data(), host.size()));
  // Marks where the translated part begins, so a ".." in the share's own configured path is not
  // held against the name.
  size_t folder = std::strlen(host.data());
  if (!rest.empty())
    QB_TRY(riscos_name_translate(rest.data(), rest.size(), host.data(), host.size(), *long_names_out));
  // "//" in a RISC OS name is ".." on the host: it must not lead out of the share.
  if (leaves_folder(std::string_view(host.data() + folder))) return err_make(1, "ErShPath", name);
  return path_put(host.data(), out, size);
}

// A leading separator sends the path to the share form, a "Share::" path is handed back as it is,
// and anything else is read as a network name. Only that last case reports its long-names setting
// to the station link.
Err net_path_translate(int, int, const char* path, char* out, size_t size, uint32_t* fs_out) {
  *fs_out = kNetFilingSystem;
  if (path_is_separator(path[0])) return unc_from_share_path(path, out, size);
  if (std::strncmp(path, "Share::", 7) == 0) return path_put(path, out, size);
  bool long_names = false;
  QB_TRY(netfs_name_to_host(path, out, size, &long_names));
  station_link_note_long_names(long_names);
  return {};
}

void fs_enumerate(uint32_t* fs_out, int* index_inout, std::string* name_out, std::string* description_out,
                  bool* available_out) {
  // There is a single entry: index 0 gives it and becomes 1, and any other index ends the list
  // with a filing system of 0.
  if (*index_inout != 0) {
    *fs_out = 0;
    return;
  }
  *fs_out = kNetFilingSystem;
  *name_out = "LanManager";
  *description_out = "LanManager server";
  *available_out = net_services_available() != 0;
  *index_inout = 1;
}

Err system_directory(int, char* out, size_t size) { return path_put("/usr/lib/", out, size); }

// A zeroed address returned without an error means that the path has no station to reach; the
// output names are then not written.
Err path_station_address(const char* path, char* host_out, char* user_out, size_t size,
                         PathStation* address_out) {
  *address_out = PathStation{};
  std::string_view p(path);
  bool unc = p.size() >= 2 && path_is_separator(p[0]) && path_is_separator(p[1]);
  // A path that names no server belongs to this host, which has an address to give only while it
  // serves.
  if (!station_link_serves() && !unc) return {};

  std::string server, share;
  if (unc) {
    size_t server_end = 2;
    while (server_end < p.size() && !path_is_separator(p[server_end])) ++server_end;
    server = std::string(p.substr(2, server_end - 2));
    // May start one past the end when nothing follows the server; the test of server_end below
    // keeps substr in range.
    size_t share_end = server_end + 1;
    while (share_end < p.size() && !path_is_separator(p[share_end])) ++share_end;
    if (server_end < p.size()) share = std::string(p.substr(server_end + 1, share_end - server_end - 1));
  }
  if (!station_link_transport_running()) return {};

  NetHostServices s = services();
  std::string own = s.host_name();
  if (own.empty() || own.size() > 32) return {};
  uint8_t own_address[4], address[4];
  if (!s.resolve_ipv4(own, own_address)) return {};
  if (unc) {
    if (server.empty() || !s.resolve_ipv4(server, address)) return {};
    // A server name that resolves to this host counts only while this host serves.
    if (std::memcmp(address, own_address, 4) == 0 && !station_link_serves()) return {};
  } else {
    std::memcpy(address, own_address, 4);
  }

  QB_TRY(path_put(unc ? server : own, host_out, size));
  if (user_out) QB_TRY(net_current_user(share.c_str(), user_out, size));
  address_out->words[0] = 0x10000002;
  address_out->words[1] = station_link_identity();
  // The first octet lands in the low byte: octets 1, 2, 3, 4 give 0x04030201.
  address_out->words[2] = get_le32(address);
  address_out->words[3] = 0;
  address_out->words[4] = 0;
  address_out->words[5] = 0;
  address_out->words[6] = 0x40000001;
  return {};
}
