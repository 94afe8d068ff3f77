// Record sets a client opens on its server: a record cursor kept on the
// server over a table or a stored query of a served database, which the
// client steps, seeks and reads there instead of fetching the rows.
//
// Request 71, block {file handle, item or table number}, then a data block
// of parameter values, which must be empty (sets over queries with
// parameters are not opened remotely: "RpcSize"): opens the set and holds
// it for the link (kind 9); a query's item stays open while the set lives.
// Reply: the set's handle.
// Request 60, block {set, direction, count, flags}: moves the set's cursor
// `count` times (at most 65536) to the next (direction 1) or previous (-1)
// record, or reads the current one again (0); a move past either end stops
// there with no current record.  No reply bytes.
// Request 73, block {set, mode, key length}, data block: a packed key of
// the set's table; the cursor goes to the first record not below it
// (mode < 0: the record before it).  Reply: the position reached, -7 for
// none.  A set over a query's rows is not sought by key ("BadSvrH").
// Request 69, block {set, open flag}: 1 takes one more hold of the set, 0
// gives one back; the set closes with its last hold.
// Request 29, block {set, kind}: the store cursor the set reads through,
// held as a store cursor (kind 3) so that requests 30 and 34 read and
// locate the set's current record.  Reply: its handle.  A set without one
// (a query's rows kept in memory) is "BadSvrH".
// Request 28, block {cursor, other cursor, mode}, each a set or a store
// cursor of the link: the first goes to the record the other stands on, by
// key; over another table it stands before its first record.  No reply
// bytes.
//
// Every handle is looked up in the link's list: an unknown or stale one is
// "BadSvrH" and nothing moves.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "net/client/client_stubs.h"
#include "net/layer.h"

struct CatalogueItem;
struct RecordCursor;

namespace qb::net {

struct ServerLink;
class ArgBlock;

// A set on the server, as the client names it.
struct RemoteRecordSet {
  ServerLink* link = nullptr;
  RemoteLinkLife life;
  uint32_t host = 0;
  uint32_t handle = 0;
};

inline constexpr int32_t kSetStepNext = 1;
inline constexpr int32_t kSetStepPrevious = -1;
inline constexpr int32_t kSetStepReread = 0;
inline constexpr uint32_t kSetStepLimit = 65536;

// Client stubs of requests 71, 60, 73, 69, 29 and 28.
Err remote_open_records(const RemoteFile& file, int32_t number, RemoteRecordSet* out);
Err remote_set_step(const RemoteRecordSet& set, int32_t direction, uint32_t count);
Err remote_set_seek(const RemoteRecordSet& set, const std::vector<uint8_t>& key, int32_t mode,
                    int32_t* position_out);
Err remote_set_hold(const RemoteRecordSet& set, bool open);
Err remote_set_store_cursor(const RemoteRecordSet& set, RemoteCursor* out);
Err remote_set_sync(const RemoteRecordSet& set, const RemoteRecordSet& other, int32_t mode);
Err remote_cursor_sync(const RemoteCursor& cursor, const RemoteCursor& other, int32_t mode);

// Server: the requests above.
Err server_open_records(ServerLink* link, const ArgBlock& a);
Err server_set_step(ServerLink* link, const ArgBlock& a);
Err server_set_seek(ServerLink* link, const ArgBlock& a);
Err server_set_hold(ServerLink* link, const ArgBlock& a);
Err server_set_store_cursor(ServerLink* link, const ArgBlock& a);
Err server_set_sync(ServerLink* link, const ArgBlock& a);

// The cursor of the link's set `handle` and the stored query it reads
// (null over a table); "BadSvrH" for a handle that is no set of the link.
Err served_record_set_of(ServerLink* link, uint32_t handle, int request, RecordCursor** cursor_out,
                         CatalogueItem** item_out);

// Frees a held set (its cursor, then its query's open).
Err served_record_set_free(void* set, Err pending);

}  // namespace qb::net
