// The Passwords command of a database window, without the window: the
// set-password dialogue is the caller's (the desktop's, or a script).
//
// Under the catalogue's exclusive password-editing lock the command edits
// a copy of the database's block for the logged-in user (or, when the block
// does not hold that user, the first user with full access; a block
// without users starts the first user, "Owner").  A dialogue answer of 0
// stores the entry and saves the block (the file then scrambled); 1 and 2
// ("Set access") save nothing here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "catalogue/passwords/passwd_block.h"
#include "host/base/error.h"

struct DatabaseCatalogue;

// The set-password dialogue: the user's entry text in `entry` (its buffer
// `length` bytes), changed in place by passwd_change; 0 set, 1 cancelled,
// 2 "Set access".  `check` checks an old password that the entry holds as
// a mark (a served database's: catalogue/passwords/passwd_marks.h).
using PasswdSetDialog =
    std::function<int(PasswordBlock* block, uint32_t user, char* entry, size_t length, const PasswdCheck& check)>;

// True when a window may not edit passwords: a read-only file, or rights
// of the window's layout without "Set password".
bool passwd_editing_refused(bool read_only, uint32_t layout_rights);
// Runs the command; *answer is the dialogue's (or -1 when refused).
// "PlckF2" while someone else edits the passwords, "BadPass4" for a block
// with users but none with full access.
Err passwd_command(DatabaseCatalogue* catalogue, const PasswdSetDialog& dialog, int* answer);
