// Network shares, users and groups, and the station that serves a path.
//
// The multi-user parts need to know where a file lives (on this station or
// on a server station), what a shared folder is called, who the current
// user is, and which users and groups the host knows.  On this host:
//   - users and groups come from the passwd and group databases;
//   - shares are a configured list of served folders (name and path), set
//     by the program from its settings; no share is served until then;
//   - station addresses are IPv4 addresses of host names.
// Where the host has no answer (no accounts, no shares) the answers are
// empty lists and no error, as for a station without network services.
//
// Names that arrive from other stations are translated only into folders
// that this station serves: a name that would lead outside its share is
// refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/base/error.h"

// The one network filing system of the program.
inline constexpr uint32_t kNetFilingSystem = 0x30000003;

// ---- Where the answers come from -------------------------------------

struct ServedShare {
  std::string name;  // as stations ask for it (compared without case)
  std::string path;  // the host folder
};

// Replaces the list of served folders.
void net_set_served_shares(std::vector<ServedShare> shares);
// The folders served now (any thread may ask).
std::vector<ServedShare> net_served_shares();

// The host's account and name services.  The defaults read the passwd and
// group databases, getpwuid, gethostname and getaddrinfo; tests put their
// own in place (an empty function restores the default).
struct NetHostServices {
  std::function<std::vector<std::string>()> users;
  std::function<std::vector<std::string>()> groups;
  std::function<std::vector<std::string>(const std::string& user)> groups_of_user;
  std::function<std::string()> current_user;
  std::function<std::string()> host_name;
  // The IPv4 address of a host name, in network order; false when unknown.
  std::function<bool(const std::string& name, uint8_t address_out[4])> resolve_ipv4;
};
void net_set_host_services(NetHostServices services);

// ---- Users and groups -------------------------------------------------

// 1 when the host has account services to ask (always, on this host).
int net_services_available();

// The number of user accounts / groups.
Err Net_Users(int* count_out);
Err Net_CountGroups(int* count_out);

// One name per call: level 1 users, level 3 groups.  `*state` is 0 to
// start; it counts up and is set back to 0, with `*found_out` false and an
// empty name, when no more names come.  The name is copied with at most
// `size` bytes, terminated.  The last user name given is remembered for
// net_enum_local_groups.
Err Net_EnumerateUsers(int level, int* state, char* name_out, size_t size, bool* found_out);
Err net_enum_users(int* state, char* name_out, size_t size, bool* found_out);
Err net_enum_groups(int* state, char* name_out, size_t size, bool* found_out);

// One group of the last enumerated user per call; at the end the name is
// empty and the state 0.
Err net_enum_local_groups(int* state, char* name_out, size_t size);

// With a name buffer: user names until one whose kind (1 user, 2 group;
// every name of the user enumeration counts as kind 2) is in the mask
// `*kind_inout`; returns that kind in `*kind_inout` (0 at the end).
// Without a buffer: sets the kind to 1 and the state to the user count.
Err net_enum_access_names(int ignored, int* state, int* kind_inout, char* name_out, size_t size);

// The user name for a network connection; a null `remote_name` asks for
// the logged-on user.  "DOMAIN\user" gives "user".
Err net_current_user(const char* remote_name, char* out, size_t size);

// ---- Shares and names from other stations --------------------------------

// The local folder of a served share, always ending in "/".  The share name
// is cut at the first "\", "." or "/".  "ErShare" when this station does
// not serve it.
Err share_local_path(const char* share, size_t length, char* out, size_t size);

// "//server/share/rest" (either separator) becomes the share's local folder
// followed by the rest; other paths are copied.
Err unc_from_share_path(const char* path, char* out, size_t size);

// A name that a client station sent, as a host path: "station/share.rest"
// (or "station//share.rest", which also asks for long names) becomes the
// share's folder followed by the host form of the rest, a leading "$." of
// the rest skipped.  A name with ":" as its second character or without
// "/" is copied unchanged.  `*long_names_out` tells the mode.
Err netfs_name_to_host(const char* name, char* out, size_t size, bool* long_names_out);

// The server's translation of a name from a client: a leading separator
// goes through unc_from_share_path, "Share::" names stay as they are, the
// rest through netfs_name_to_host (its long-name flag is kept with the
// current network link).  `*fs_out` is kNetFilingSystem.
Err net_path_translate(int ignored, int ignored2, const char* path, char* out, size_t size, uint32_t* fs_out);

// Filing system `*index_inout` of this station: 0 gives kNetFilingSystem,
// "LanManager", "LanManager server" and whether the services are there,
// and moves the index to 1; any other index gives filing system 0.
void fs_enumerate(uint32_t* fs_out, int* index_inout, std::string* name_out,
                  std::string* description_out, bool* available_out);

// The host's system folder as answered to stations that ask: "/usr/lib/".
Err system_directory(int ignored, char* out, size_t size);

// ---- Which station serves a path ---------------------------------------

// Seven words: 0x10000002, this station's identity, the server's IPv4
// address (4 bytes in network order, as laid out in memory) and 4 zero
// bytes, 0, 0, 0x40000001.  All zero: the file is local.
struct PathStation {
  uint32_t words[7] = {};
  bool local() const { return words[0] == 0; }
};

// Decides whether `path` names a file served by another station (a
// "//server/share/..." path) or by this one (when it serves).  A local
// answer is success with a local() address.  Otherwise `host_out` gets the
// server's name (this station's for a path that is not a UNC path) and,
// when given, `user_out` the user name.
Err path_station_address(const char* path, char* host_out, char* user_out, size_t size,
                         PathStation* address_out);
