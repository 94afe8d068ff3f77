// Who may change the design of a database this station serves.
//
// A client logs in to a served database on its own side, and the requests
// carry no user: the server cannot know who sends a design, and must not
// take one on the client's word.  It grants a link the rights that the
// database's own password block gives without a password: every right
// while the block has no users, else those of a user with the blank
// password (one with full access first).  A client that logged in with a
// password sends it once (request 62); the server looks it up in its own
// block and, when a user has it, grants that link that user's rights on
// that open database as well, for as long as the user stays in the block.
// A design change needs:
//   - layouts and the other catalogue rows of a design save (requests 24
//     and 25 on the built-in tables): "Edit layouts" ("ErEdLay");
//   - tables, queries and the other items (request 59): "Full access"
//     ("SvrDesign");
//   - the database's passwords (request 51): "Full access" ("SvrPass").
// A refused request changes nothing.  Changes made at the serving station
// itself log in there as for any local database.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "net/layer.h"

struct DatabaseHandle;
struct PasswordBlock;

namespace qb::net {

enum class DesignChange { kLayouts, kItems, kPasswords };

// The rights a station without a password has under `block` (a damaged
// block gives none).
uint32_t design_rights_without_password(const PasswordBlock* block);

// The rights `user` has under `block` (0 for a user the block does not
// hold), full access giving every right.
uint32_t design_rights_of_user(const PasswordBlock* block, uint32_t user);

// Success when a client that proved the password of `proven_user` (0: none)
// may make the change to the served database.
// `more_rights` are those the link has besides (its station's account in
// the server groupings: net/sharing/record_rights.h).
Err served_design_allowed(const DatabaseHandle* database, uint32_t proven_user, DesignChange change,
                          uint32_t more_rights = 0);

}  // namespace qb::net
