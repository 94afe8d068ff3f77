// The server's objects that a client station holds through its link.
//
// Every object a client reaches on the server (an open database, a store
// cursor, a layout lock, ...) is an entry of its link's held list, counted
// and named by a handle: a small number the server hands out, which the
// client sends back.  Handles are looked up in the list, so a handle from
// the network never becomes an address: an unknown or stale one is an error.
//
// Kinds: 1 open database, 2 database told of a change, 3 store cursor,
// 4 query run, 5 query item, 6 layout lock, 7 passwords lock of a database,
// 8 passwords lock of a share, 9 record set.  Releasing the last count of an entry frees
// its object by its kind; when an open database goes, everything else the
// link holds of that database goes with it ("TidyFile").  A link's activity
// is the number of its kind 1 and 2 entries plus its lock-holder flag.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "net/layer.h"

struct DatabaseHandle;

namespace qb::net {

struct ServerLink;

enum HeldKind : int {
  kHeldDatabase = 1,
  kHeldNotified = 2,
  kHeldStoreCursor = 3,
  kHeldQueryRun = 4,
  kHeldQueryItem = 5,
  kHeldLayoutLock = 6,
  kHeldPasswords = 7,
  kHeldSharePasswords = 8,
  // A record set opened for the client (net/client/served_record_sets.h): a
  // record cursor over a table or a stored query's view, the query held
  // open with it.
  kHeldRecordSet = 9,
};

struct HeldObject {
  uint32_t handle = 0;  // what the client names it by; never 0
  int kind = 0;
  void* object = nullptr;
  uint32_t detail = 0;  // the layout lock's mode
  DatabaseHandle* database = nullptr;  // the database it belongs to
  int count = 0;
  // An open database whose windows the client suspended for a layout save
  // here (the entry counts as kind 2 until they are resumed).
  bool notified = false;
  // An open database: the user of its password block whose password the
  // client proved (request 62), 0 for none (net/sharing/design_rights.h).
  uint32_t user = 0;
  // An open database: the user of this station's server groupings that is
  // the account of the person at the client's station, when this host can
  // vouch for it (net/sharing/station_account.h); 0 for none.
  uint32_t station_user = 0;
};

struct HeldList {
  std::vector<HeldObject> entries;
  uint32_t next_handle = 1;
};

// Takes one count of (kind, object, detail), creating the entry at count 0
// when missing; its handle.
uint32_t held_take(ServerLink* link, int kind, void* object, DatabaseHandle* database, uint32_t detail = 0);
// The entry of a handle of that kind, or null.
HeldObject* held_find(ServerLink* link, int kind, uint32_t handle);
// The error of a request naming a handle the link does not hold ("BadSvrH").
Err held_bad_handle(uint32_t handle, int request);
// The entry of an object of that kind, or null.
HeldObject* held_find_object(ServerLink* link, int kind, const void* object, uint32_t detail = 0);
// Gives one count back; at none frees the object by its kind (and, for an
// open database, every other object of it first).  Returns `pending` or
// the first error.
Err held_release(ServerLink* link, int kind, uint32_t handle, Err pending);
// Frees everything the link holds (the link's end); the first error.
Err held_release_all(ServerLink* link);
// Number of kind 1 and 2 entries plus the lock-holder flag.
int held_activity(const ServerLink* link);

}  // namespace qb::net
