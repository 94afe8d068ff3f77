// Who may read and change the records of a database this station serves.
//
// A station logs in to a served database on its own side, and its requests
// carry no user, so the server never takes the client's word for its
// rights: a link has, on a database it holds open, the rights the
// database's own password block gives without a password and those of the
// user whose password the link proved there (request 62), as for a design
// change (net/sharing/design_rights.h), and those of its station's account in the
// server groupings.  Every request that reads the records of a
// table of the database, or adds, changes or deletes one, asks for its
// right first; a refusal changes nothing and is the message a station
// without that right would meet here:
//   - reading (a cursor, a record set, a query's rows, a value list, the
//     source of a merge): "Browse" ("BadAccess");
//   - adding a record: "Add records" ("BadMrg2");
//   - changing one: "Update" ("SvrUpdate");
//   - deleting one: "Delete" ("SvrDelete").
// The built-in tables that a station reads to load the catalogue (and
// thus to log in) need no right; their rows change only as a design does.
// A file this station serves but has not open is replaced (request 53)
// only when its own block gives full access without a password: no
// station can prove a password to a file it has not opened.
#pragma once

#include <cstdint>

#include "catalogue/passwords/passwd_block.h"
#include "host/base/error.h"
#include "net/layer.h"

struct DatabaseHandle;

namespace qb::net {

struct ServerLink;

struct HeldObject;

// The user of this station's server groupings that is the account of the
// person at the link's station (net/sharing/station_account.h), 0 for none: found
// when the station opens a database, whose log-in through the groupings it
// then has (the rights its groups are given in the database's block).
uint32_t served_station_user(ServerLink* link);
// The rights of that user on the database a held entry opened.
uint32_t served_station_rights(const HeldObject* held, const DatabaseHandle* database);

// The rights of the link's client on `database` (0 when the link does not
// hold it open; every right for a database without a catalogue).
uint32_t served_link_rights(ServerLink* link, const DatabaseHandle* database);

// Success when the link's client has `right` (one of kPwBrowse, kPwAdd,
// kPwUpdate, kPwDelete) on `database`; else the refusal above.
Err served_records_allowed(ServerLink* link, const DatabaseHandle* database, uint32_t right);

// Success when the database file at `local` (a path of this station) may
// be replaced by a station: a file that is no database, or one that gives
// full access without a password; else "SvrPass".
Err served_replace_allowed(const char* local);

}  // namespace qb::net
