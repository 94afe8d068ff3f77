// Query items stored into a served database's catalogue by its server
// (request 57), and the numbers of new items given out by the server
// (request 55), so that two stations never make items of one number.
//
// Request 57: block {file handle, how, chunk length (bit 31 a flag)}, then
// a data block holding exactly one catalogue item record (tag 0x1008) as
// the chunk writer writes it.  `how` is the DatabaseLink kStoreQuery bits
// (delete, commit, permanent).  The server reads the item and stores it
// into its own catalogue as a local cat_store_query would (the name check,
// the read-only check, the old item handing over); with commit and
// permanent the catalogue row is written and the file written back, and
// the other stations holding the file are told its catalogue changed.  No
// reply data.
//
// Refused, with the file as it was:
//   a bit of `how` beyond the three, a length beyond the design limit or
//   other than the block's, an item of a class a station does not store
//   (a table, a temporary query, an unnumbered item), a number of a
//   counted class that the server has not given out     "RpcSize"
//   a block that is not one whole item record, or whose parts are damaged
//                                                       "ErBadFile" naming
//                                                       the file as stored
//   deleting an item the catalogue does not have        "ErQuNotFnd"
// and the refusals of the store itself ("ReadOnlyQ", "ErBadQueryName",
// "ErBadSortorder").
//
// Request 55: block {file handle, catalogue (0: the file's own), class},
// class 0x10000 (stored query), 0x30001 (unique), 0x40000 (join) or
// 0x10000000 (alias); the reply is the number, taken from the server's
// counter of the class ("ErClassFull" once the class has run out).
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "net/layer.h"

namespace qb::net {

struct RemoteFile;
struct ServerLink;
class ArgBlock;

// The class word of request 55 for stored queries.
inline constexpr int32_t kNumberStoredQuery = 0x10000;

// Client: request 57 with one item's chunks.
Err remote_store_query(const RemoteFile& file, uint32_t how, const uint8_t* chunks, uint32_t length);
// Client: request 55.
Err remote_number_item(const RemoteFile& file, int32_t cls, int32_t* number_out);

// Server: requests 57 and 55.
Err server_store_query(ServerLink* link, const ArgBlock& a);
Err server_number_item(ServerLink* link, const ArgBlock& a);

}  // namespace qb::net
