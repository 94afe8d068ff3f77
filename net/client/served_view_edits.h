// Edits a client makes to the current record of a record set it keeps on
// its server (net/client/served_record_sets.h), run there and stored at once.
//
// Request 68, block {set, source, field id, flags}: the look-up choice.
// The record the source (another set or a store cursor of the link)
// stands on gives the value of the set's field `field id`, as a value
// list's choice does (recordsets/cursors/view_store.h); the set's current record
// is then stored.  Flags must be 0 ("RpcSize").  Reply: 1 when a value was
// stored, 0 when the chosen record gave none (nothing is written).
// Request 72, block {set, relation, from table}, data block: the packed
// key of a record of table `from`.  The set's current record, a record of
// the relation's related table, takes its link fields from that primary
// record and is stored, so that it belongs to it.  A key that finds no
// record, a set over another table or a primary record whose link values
// are not all set is refused ("SvrLink") and nothing is written.
//
// The set must stand on a record ("SvrNoRec"); an unknown handle or field
// is "BadSvrH".  Each edit is the record store's own write (relation checks
// and locks apply), and the other stations holding the file are told.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "net/layer.h"

namespace qb::net {

struct RemoteRecordSet;
struct ServerLink;
class ArgBlock;

// Client stubs of requests 68 and 72.  `source` is the handle of a set or
// store cursor of the same link.
Err remote_view_store_record(const RemoteRecordSet& set, uint32_t source, uint32_t field_id, bool* stored_out);
Err remote_view_set_link_fields(const RemoteRecordSet& set, int32_t relation, int32_t from_table,
                                const std::vector<uint8_t>& key);

// Server: the requests above.
Err server_view_store_record(ServerLink* link, const ArgBlock& a);
Err server_view_set_link_fields(ServerLink* link, const ArgBlock& a);

}  // namespace qb::net
