// The set-password dialogue ("password"): old, new and confirmation fields
// for one user, OK, Cancel and "Set access".  The old-password row is
// removed for a user without a password; "Set access" is removed for a
// user without full access and shaded, for a user with a password, until
// the old password has been typed correctly (Return in its field checks
// it).  OK applies passwd_change to the entry: its errors are shown and
// the dialogue stays.  Every field is wiped when the dialogue ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalogue/passwords/passwd_block.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

// 0 set (the entry changed), 1 cancelled, 2 "Set access".  An old password
// held as a mark (a served database's) is checked through `check`.
int dbwin_password_set_dialog(PasswordBlock* block, uint32_t user, char* entry, size_t length,
                              const PasswdCheck& check = {});
// The dialogue's window while it is open (0 otherwise), for scripted tests.
int32_t dbwin_password_set_window();

}  // namespace qb::dbwindows
