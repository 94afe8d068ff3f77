/*
 * Keeps the single static link through which server groupings are fetched and released, and hands
 * the station-user lookup to the password block code.
 */
#include "dbwindows/passwords/server_groupings.h"

#include <cstring>

#include "catalogue/passwords/passwd_block.h"
#include "storage/passwords/passwd_login.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

ServerGroupingsLink& server_groupings_link() {
  static ServerGroupingsLink link;
  return link;
}

uint32_t server_groupings_station_user(const PasswordBlock* groupings) { return passwd_station_user(groupings); }

}  // namespace qb::dbwindows
