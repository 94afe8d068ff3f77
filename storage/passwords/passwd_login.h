// Logging in to a database with passwords, and confirming a full-access
// password before edited passwords are saved.
//
// The engine asks for a password through a hook that the desktop's password
// prompt installs; without one (no desktop, a tool) the answer is 1,
// cancelled.  The hook fills the caller's buffer, which the caller wipes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "catalogue/passwords/passwd_block.h"
#include "host/base/error.h"

struct DatabaseCatalogue;
struct TableDesc;

enum class PasswdPromptKind {
  kLogin,    // "Enter password:" (with the limited-access hint when it applies)
  kConfirm,  // "Confirm that you know a password that has full access"
};
// Returns 0 when a password was typed (OK), 1 when cancelled.
using PasswdPromptHook =
    std::function<int(const PasswordBlock* block, PasswdPromptKind kind, char* buffer, size_t length)>;
// Installs the hook (an empty one restores the default); returns the old one.
PasswdPromptHook passwd_set_prompt_hook(PasswdPromptHook hook);
bool passwd_set_prompt_hook_installed();  // something is installed (the start-up check)
int passwd_prompt(const PasswordBlock* block, PasswdPromptKind kind, char* buffer, size_t length);

// The rights of a user when a database is opened: with a server block and a
// server user (Ctrl held ignores the server user), that user's rights;
// else a user with the empty password and full access, else *user when
// the block holds it, else the prompt until a password with the Browse
// right is typed ("BadPass" shown after each wrong one; a cancel is status
// 1).  Then every layout's access mask is set for the user.  With `typed`,
// the password accepted at the prompt is copied there (at most
// typed_length - 1 bytes, terminated; "" when none was asked): the caller
// wipes it.
// A block that holds marks (a served database's: its server keeps the
// passwords) has a typed password checked through `check`, the server's
// rights then counting; such a password is proved to the server by the
// check and is not copied to `typed`.
Err passwd_login(DatabaseCatalogue* catalogue, const PasswordBlock* block, const PasswordBlock* server,
                 uint32_t server_user, uint32_t* user, uint32_t* rights, char* typed = nullptr,
                 size_t typed_length = 0, const PasswdCheck& check = {});
// The server groupings of the station that serves a database, for its
// log-in: the networking layer installs the fetch (it asks the file's
// server); it sets *none for a local file or a server that keeps none.
// Without a fetch a database logs in with its own block alone.
struct DatabaseHandle;
using ServerGroupingsFetch = std::function<Err(const DatabaseHandle* handle, PasswordBlock* out, bool* none)>;
// Installs the fetch (an empty one removes it); returns the old one.
ServerGroupingsFetch passwd_set_server_groupings_fetch(ServerGroupingsFetch fetch);
bool passwd_set_server_groupings_fetch_installed();  // something is installed (the start-up check)
// Fills *server with the handle's server groupings and gives the server
// user: the user of the groupings named as the station's account
// (net_current_user, without regard to case), 0 when none.  *none when there
// are no groupings (nothing else set).
Err passwd_fetch_server_groupings(const DatabaseHandle* handle, PasswordBlock* server, bool* none,
                                  uint32_t* server_user);
// The user of the groupings whose name is the station's account name; 0
// when there is none.
uint32_t passwd_station_user(const PasswordBlock* groupings);

// The access word of an object for rights `v` and the user's rights for it.
uint32_t passwd_object_access(uint32_t v, uint32_t object_rights);
// Sets bits 24-25 of every field of the table from the id's rights.
void passwd_apply_field_flags(TableDesc* table, const PasswordBlock* block, const PasswordBlock* second,
                              uint32_t id, bool all);
// Asks for a full-access password unless a user with the empty password has
// full access: 1 when not confirmed, "BadPass5" for a password without full
// access, "BadPass" for no such password.
// With `typed`, the password accepted is copied there as passwd_login does.
// A password found in no plain entry of a block with marks is checked
// through `check` (which proves it to the server; nothing copied).
Err passwd_confirm_full(const PasswordBlock* block, uint32_t* user_out, char* typed = nullptr,
                        size_t typed_length = 0, const PasswdCheck& check = {});
