// The server's side of request 47: a record merge between two tables of
// databases this station serves, described by the client in the words of
// transfer/remote_merge_block.h and run here by the same engine as a
// local merge (transfer/record_merge.h).
//
// The argument is the description's length in bytes; the description
// follows as one text (tag 66).  Both handles must name databases the
// client opened through this link ("BadSvrH"), both tables must exist
// ("ErNoFlds1", "ErNoFlds2"); a damaged description is "BadMrgBlk".  Of
// the client's merge flags only keep-ids is taken.  The value question
// does not reach the client yet: a value the destination refuses stops the
// merge at its record ("ErAtRec"), the records before it kept.  After a
// merge the other stations holding the destination hear of the change.
#pragma once

#include <cstdint>

#include "host/error.h"

struct ServerLink;

// The longest description taken: the header and 4096 pairs.
inline constexpr uint32_t kRemoteMergeLimit = 36 + 8 * 4096;

Err server_remote_merge(ServerLink* link, uint32_t length);
