// The password calls that the access face and the password commands make on
// a database window: a copy of the window's database's password block taken
// under the catalogue's password lock, and the lock given up again, storing
// an edited block.
//
// Kind 1 is the shared lock (reading while others read), kind 2 the
// exclusive one (editing); a refusal is "PlckF1" or "PlckF2" and takes
// nothing.  Other kinds lock nothing.  A database that another station
// serves has its lock taken by the server (nothing is held here yet).
#pragma once

#include "host/base/error.h"
#include "dbwindows/layer.h"

struct PasswordBlock;

namespace qb::dbwindows {

struct DocumentViewData;
struct DocumentWindow;

// Takes the lock of `kind` on the view's database and copies its password
// block into `block` (whose old contents are freed).  A view without a
// database fails with "ErNoDB"; a failed copy gives the lock back.
Err dbwin_load_password_block(DocumentViewData* view, int kind, PasswordBlock* block);
// Gives up the lock of `kind` (-1: none is held) on the window's database
// and, with a block, stores it as the database's passwords (written to the
// file and flushed when the database has one).
Err dbwin_save_password_block(DocumentWindow* window, int kind, const PasswordBlock* block);

}  // namespace qb::dbwindows
