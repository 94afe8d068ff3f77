/*
 * Finds the id of the password entry that belongs to the station's current network user, or 0 when
 * there is no block, no user name or no match.
 */
#include "dbwindows/server_groupings.h"

#include <cstring>

#include "catalogue/passwd_block.h"
#include "host/network.h"

ServerGroupingsLink& server_groupings_link() {
  static ServerGroupingsLink link;
  return link;
}

uint32_t server_groupings_station_user(const PasswordBlock* groupings) {
  char name[256] = {};
  if (!groupings || net_current_user(nullptr, name, sizeof name) || !name[0]) return 0;
  PasswdIter it;
  while (passwd_next_entry(groupings, &it)) {
    if (!passwd_is_user(it.id)) continue;
    const size_t n = std::strcspn(it.text, "\t");
    // An entry's name ends at its first tab. The lengths must agree as well, or an entry "Ann"
    // would match the user "Anna".
    if (n == std::strlen(name) && ::strncasecmp(it.text, name, n) == 0) return it.id;
  }
  return 0;
}
