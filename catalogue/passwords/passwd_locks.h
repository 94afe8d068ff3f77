// The catalogue's password-editing locks.
//
// Kind 1 (shared) lets windows read the passwords while others do; kind 2
// (exclusive) is taken by the one window that edits them.  A catalogue with
// a database behind it counts the locks on its own block ("PlckF" refusals);
// a derived catalogue first takes the same lock on its parent and works on a
// copy of the parent's block.  A database that another station serves has
// the lock taken by its server (requests 50 and 51), whose block comes back
// with it; an edited block given back with the editing lock is stored
// there.
#pragma once

#include "catalogue/passwords/passwd_block.h"
#include "host/base/error.h"

struct DatabaseCatalogue;

// Takes a lock of the kind; *block_out is the catalogue's password block.
Err cat_passwd_lock_take(DatabaseCatalogue* catalogue, int kind, PasswordBlock** block_out);
// Releases a lock of the kind (and the parent's); with `edited`, the edited
// block is stored first: through the database's password row when there
// is a database (which is then flushed), else into the catalogue's block.
Err cat_passwd_lock_release(DatabaseCatalogue* catalogue, int kind, const PasswordBlock* edited);
// Kind >= 1 and a lock of that kind is held.
bool cat_passwd_lock_held(const DatabaseCatalogue* catalogue, int kind);
PasswordBlock* cat_passwd_lock_block(DatabaseCatalogue* catalogue);
