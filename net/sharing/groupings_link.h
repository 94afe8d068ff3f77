// The password window's link to the server groupings
// (dbwindows/passwords/server_groupings.h), answered through the server of the
// window's database: requests 50 and 51 (net/client/client_stubs.h).  A local
// database has no server groupings.
#pragma once
#include "net/layer.h"

namespace qb::net {

// With it the fetch a served database's log-in makes
// (passwd_set_server_groupings_fetch).  Installed by the program at
// start-up (net_install_desktop_hooks) and by tests.
void net_install_server_groupings_link();

}  // namespace qb::net
