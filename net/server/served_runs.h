// Change notices of a client's records, worked out on its server: a
// "query run" watches the rows of a record set or store cursor the client
// holds there and hands over what changed, as a portal applies it
// (recordviews/portals/portal_notice.h), so that the client never fetches the
// rows to compare them itself.
//
// Request 36, block {file handle, cursor, limit}: `cursor` is a record set
// (net/client/served_record_sets.h) or a store cursor of the link over that file;
// the run takes its rows as they are now (their identities and images) and
// is held for the link (kind 4).  `limit` bounds the rows kept (0: 65536;
// above that "RpcSize"; at most 16 MB of rows in any case): over it only a
// digest of the rows is kept and any change is told as "take everything
// again".  The run reads the rows
// through a cursor of its own, so the client's cursor never moves, and it
// keeps a query open while it lives, so it outlives the set it was made
// for.  Reply: the run's handle.
// Request 37, block {run}: when nothing is pending, the rows now are
// compared with those kept and the notices that turn one into the other
// become pending (the rows now are kept).  The reply is 20 bytes: a count
// (0 to 2) and two entries {index, delta}: delta 0 the record at the index
// changed, above 0 that many inserted at the index, below 0 that many
// deleted from it.  A change that needs more than two notices is one
// entry {-1, 0}: take every row again.  Nothing changed: count 0.
// Request 38, block {run}: the run ends (its hold given back).
//
// An unknown or stale handle is "BadSvrH" and nothing changes.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "net/client/client_stubs.h"
#include "net/layer.h"

namespace qb::net {

struct ServerLink;
class ArgBlock;

struct RemoteRun {
  ServerLink* link = nullptr;
  RemoteLinkLife life;
  uint32_t host = 0;
  uint32_t handle = 0;
};

struct RunNotice {
  int32_t index = -1;
  int32_t delta = 0;
};

inline constexpr uint32_t kRunRowLimit = 65536;

// Client stubs of requests 36, 37 and 38.  `cursor` is the handle of a
// remote record set or store cursor of the file.
Err remote_run_attach(const RemoteFile& file, uint32_t cursor, uint32_t limit, RemoteRun* out);
Err remote_run_read(const RemoteRun& run, std::vector<RunNotice>* notices_out);
Err remote_run_end(RemoteRun* run);

// Server: the requests above.
Err server_run_attach(ServerLink* link, const ArgBlock& a);
Err server_run_read(ServerLink* link, const ArgBlock& a);
Err server_run_end(ServerLink* link, const ArgBlock& a);

// Frees a held run (its query's open, its kept rows).
Err served_run_free(void* run, Err pending);

}  // namespace qb::net
