// Stored queries of a served database run by its server (request 58).
//
// The block is {file handle, item number, a word kept 0, mode}:
//   mode 0  open: the server opens the item's view (compiling it on the
//           first open; an action query is held compiled, without a view)
//           and holds it for the link (kind 5) until mode 2, the file's
//           close or the link's end; a second open counts again.
//   mode 1  fetch: the server runs the item where the records are.  An
//           action query (an UPDATE, DELETE, INSERT, CREATE or DROP stored
//           as a query) runs in the server's engine, in its own update
//           bracket, with the relations checked there; a select is
//           counted.  The reply is 8 bytes {record count, bytes of records
//           sent} and a data block: the count is the select's records (0
//           for an action query); no records are sent (the client reads
//           rows through its cursors).  The item's open view is used when
//           the link holds it; else the item is opened for the run.
//   mode 2  release: one of the link's opens of that item is given back
//           (none held: nothing to do).
//   mode 3  gives a value list's hold back (net/server/value_lists.h).
// An item the server does not have is "ErQuNotFnd"; a table, or a mode
// above 3, is refused as a bad argument ("RpcSize") and changes nothing.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "net/layer.h"

struct CatalogueItem;
struct DatabaseHandle;
struct QueryPart;

namespace qb::net {

struct RemoteFile;
struct ServerLink;
class ArgBlock;

inline constexpr uint32_t kQueryViewOpen = 0;
inline constexpr uint32_t kQueryViewFetch = 1;
inline constexpr uint32_t kQueryViewRelease = 2;

// The detail word of a held query item opened by mode 0 (a value list's
// item in hand has detail 0).
inline constexpr uint32_t kHeldOpenView = 1;

// Client: modes 0, 1 and 2 of request 58 on a stored item of the served
// file.  *count_out: the select's records, 0 after an action query.
Err remote_query_open_view(const RemoteFile& file, int32_t number);
Err remote_query_fetch(const RemoteFile& file, int32_t number, int32_t* count_out);
Err remote_query_release(const RemoteFile& file, int32_t number);
// A mode of request 58 whose reply has no data (0, 2, 3).
Err remote_query_view_call(const RemoteFile& file, int32_t number, uint32_t mode);

// Server: request 58 in every mode.
Err server_query_view(ServerLink* link, const ArgBlock& a);

// Server: whether the link's client may have the action statement of
// `item` (compiled: `root`) worked out here, out of its sight: the right
// its kind needs (Add records, Update or Delete), the right to change each
// field it writes and to see each field it reads
// (recordsets/actions/action_query.h, net/sharing/field_rights.h).
Err served_action_allowed(ServerLink* link, DatabaseHandle* h, const CatalogueItem* item, QueryPart* root);

}  // namespace qb::net
