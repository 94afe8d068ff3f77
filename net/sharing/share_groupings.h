// The server groupings of this station: the users and groups it keeps for
// everyone who reaches its databases, in the password-block format
// (catalogue/passwords/passwd_block.h, ids with bit 29), kept in the file
// "quillbase/Quillbase" of the XDG data folder ($XDG_DATA_HOME, else
// ~/.local/share).
//
// The table is loaded at its first use; without a file it starts with the
// station's own account as its first user.  Each time it is taken while
// nobody edits it, the host's user list (passwd and group) is compared with
// the one last taken in: when it changed, every user of the host gets an
// entry (without rights, which the owners of databases give), the host's
// administrators (root; members of "sudo", "wheel", "admin") are members of
// the group "Administrators", and the table is saved.  Entries of users the
// host no longer has stay, with their rights.  Clients edit it under its
// password-editing lock (kind 2 exclusive; "PlckS2" while another holds
// it) and send it back; a changed table is checked ("BadFile" for damaged
// bytes, nothing stored) and saved whole beside the old file and renamed
// over it, "BadPass7" when that fails.  One table per station, shared by
// every link to it (the program's own thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "net/layer.h"

struct PasswordBlock;

namespace qb::net {

// The table as it stands (loaded first; the host's users are taken in by
// share_groupings_take), or null when it cannot be loaded.  Valid until
// the next call of these.
const PasswordBlock* share_groupings_block();
// The user of the table named `account` (without regard to case); 0 when
// none.
uint32_t share_groupings_user(const char* account);

// Takes the lock of `kind` (0 none, 1 shared, 2 exclusive) and gives the
// table's bytes.
Err share_groupings_take(int kind, std::vector<uint8_t>* bytes_out);
// With `changed`, stores and saves that table first (the lock is given up
// whatever the outcome); then releases the lock of `kind`.
Err share_groupings_release(int kind, const std::vector<uint8_t>* changed);
// Tests: where the table lives (empty: the XDG data folder), and forgetting
// the table loaded (its locks included).
void share_groupings_set_file(const std::string& path);

}  // namespace qb::net
