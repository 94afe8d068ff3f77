// The server groupings of the station that serves a database: the users and
// groups the server keeps for everyone who reaches its databases, as the
// password window fetches, shows and gives them back.
//
// The network layer answers for the server (its password-editing requests)
// and installs the link at start-up.  Without a link, or for a database that
// is not served, there are no server groupings: "Via server" stays shaded
// and the windows show the file's own block alone.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

struct PasswordBlock;

namespace qb::dbwindows {

struct DocumentWindow;

struct ServerGroupingsLink {
  // Fetches the groupings of the server of the window's database into
  // `out`, under the server's password-editing lock of `kind` (0 reading,
  // 2 editing; a refused kind 2 is "PlckS2").  *none is set when the
  // database has no server groupings (`out` untouched).
  Err (*fetch)(DocumentWindow* window, int kind, PasswordBlock* out, bool* none) = nullptr;
  // Gives up the lock of `kind`; with `changed`, the server stores it first.
  Err (*release)(DocumentWindow* window, int kind, const PasswordBlock* changed) = nullptr;
};
ServerGroupingsLink& server_groupings_link();

// The station's own user in the groupings: the user whose name is the
// station's account name (net_current_user); 0 when there is none.
uint32_t server_groupings_station_user(const PasswordBlock* groupings);

}  // namespace qb::dbwindows
