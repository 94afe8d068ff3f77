// The server's side of request 47: a record merge between two tables of
// databases this station serves, described by the client in the words of
// transfer/remote_merge_block.h and run here by the same engine as a
// local merge (transfer/record_merge.h).
//
// The argument is the description's length in bytes; the description
// follows as one text (tag 66).  Both handles must name databases the
// client opened through this link ("BadSvrH"), both tables must exist
// ("ErNoFlds1", "ErNoFlds2"); a damaged description is "BadMrgBlk".  The
// client needs Browse on the source, Add records (and Update, matching
// keys) on the destination, and may pair only fields it may see to fields
// it may change ("SvrFieldR", "SvrField": net/sharing/field_rights.h).  Of
// the client's merge flags only keep-ids is taken.
//
// The merge runs in a turn of its own on the link (a coroutine of its own,
// the link's reading coroutine waiting with token -2): a value the
// destination refuses is asked of the client as group 48, a message of its
// own, and the client's answer (group 48 {answer, length} and its text) is
// a message of its own too, which the reading coroutine hands to the merge
// (code 48).  While the question is open the client's other calls on the
// link (a window reading records behind the question) are served.  A
// client that asked for no question has a refused value stop the merge at
// its record ("ErAtRec"), the records before it kept.  The merge ends with
// group 48 whose second word is -7, or with its error as request 47's
// reply; then the other stations holding the destination hear of the
// change.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "net/layer.h"

struct TableDesc;
namespace qb::transfer { struct MergeSettings; }

namespace qb::net {

struct ServerLink;

// The longest description taken: the header and 4096 pairs.
inline constexpr uint32_t kRemoteMergeLimit = 36 + 8 * 4096;

Err server_remote_merge(ServerLink* link, uint32_t length);

// The client's side: a merge between two tables of databases that this
// station holds through one server link is described and sent there
// (request 47) instead of running here.  Installed with the served files
// (net/client/served_files.h) as the merge's remote runner.  The server's value
// questions are put to this merge's own question (without one, refused
// values stop the merge on the server, "ErAtRec" at their record).
Err client_remote_merge(TableDesc* source, TableDesc* destination, uint32_t flags, const MergeSettings& settings,
                        bool* handled);

}  // namespace qb::net
