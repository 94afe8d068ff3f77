// Value lists of a served database: a field's look-up list is built by the
// station that serves its database (request 67) and its definition read
// by the client (request 56), which opens it over its own copy of the
// catalogue; the client gives the server's hold back when the list closes
// (request 58, mode 3).
//
// Server side: request 67 {file handle, field id} finds the field among
// the database's tables ("BadSvrH" for an unknown file or field), builds
// the field's value-list query as a local one (catalogue/queries/value_list_query.h,
// "ErVal2"/"ErVal3"), stores it as a temporary query without commit and
// holds it for the link (kind 5) until the client gives it back, closes
// the database or goes; the reply is the query's number.  Request 58 in
// mode 3 {file handle, number, 0, 3} gives back the link's hold on the
// query of that number (none held: nothing to do); the other modes of 58
// run stored queries (net/server/query_views.h).
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "net/layer.h"

struct DatabaseHandle;

namespace qb::net {

struct RemoteFile;
struct ServerLink;
class ArgBlock;

// The mode of request 58 that gives a held query back.
inline constexpr uint32_t kQueryViewGiveBack = 3;

// Client: request 67, the number of the temporary query the server built
// for the field (the server's id of a field of one of its tables).
Err remote_value_list_query(const RemoteFile& file, uint32_t field_id, int32_t* number_out);
// Client: request 67 then request 56, the query's definition as catalogue
// chunks; when the definition cannot be had the hold is given back.
Err remote_value_list(const RemoteFile& file, uint32_t field_id, int32_t* number_out, std::vector<uint8_t>* chunks);
// Client: request 58 in mode 3.
Err remote_query_give_back(const RemoteFile& file, int32_t number);

// Server: the open database with a catalogue that the link holds under
// `handle` ("BadSvrH" naming the request otherwise).
Err served_catalogue_of(ServerLink* link, uint32_t handle, int request, DatabaseHandle** out);
// Server: request 67, and request 58 in mode 3 on the database `h`.
Err server_value_list_query(ServerLink* link, const ArgBlock& a);
Err server_value_list_give_back(ServerLink* link, DatabaseHandle* h, int32_t number);

}  // namespace qb::net
