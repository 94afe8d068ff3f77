// Action statements typed at a client station, run by the server of the
// database (request 63, this program's own).
//
// A statement run at the client would change a served database record by
// record, each change a call of its own: a refusal part-way (a key already
// held, a related record, a value its field refuses, a record locked) left
// the records before it changed.  Run by the server, the statement is one
// update bracket there (recordsets/actions/action_query.h): all of its records
// change, or none.
//
// Block {file handle, syntax (2 or 3), text length, a word kept 0}, then the
// statement's text (tag 66), at most kStatementLimit bytes.  The server
// compiles the text against the file's catalogue and runs it as a local
// action query runs, with the rights of the link's client: reading its
// records (Browse) and the right its kind needs, as for a stored action
// query run there (net/server/query_views.h).  The reply is 4 bytes, the number
// of records the statement added, changed or deleted; the other stations
// holding the file are told that its records changed.
//
// Refused, with the file as it was:
//   a syntax other than 2 or 3, a last word other than 0, a text past the
//   limit                                                 "RpcSize"
//   a statement that is not an INSERT, UPDATE or DELETE   "RpcSize"
// and whatever the compile or the run refuses, as a local run would.
//
// A server of an earlier build does not know the request ("BadSvr"): the
// client then says it did not run (*ran false), and its caller runs the
// statement itself, as before.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "net/layer.h"

namespace qb::net {

struct RemoteFile;
struct ServerLink;
class ArgBlock;

inline constexpr uint32_t kStatementLimit = 65536;

// Client: request 63.  *count: the records changed; *ran false (with
// success) when the server does not take the request.
Err remote_run_statement(const RemoteFile& file, int syntax, const std::string& text, int32_t* count, bool* ran);

// Server: request 63.
Err server_run_statement(ServerLink* link, const ArgBlock& a);

}  // namespace qb::net
