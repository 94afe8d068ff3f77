// Upkeep of a served database that a client asks its server for: the
// stored results of its queries refreshed (request 20) and a file of a
// share replaced by another (request 53).
//
// Request 20, block {file handle}, no reply bytes: every item of the
// database's catalogue with item flag 1 or 2 (a kept ordering or sort) is
// opened as a view, read through once and released, in three passes: first
// the items on a table whose origin is set (or that are numbered as
// indexes, 0x20000..0x2FFFF), then those without a table, then the rest
// (no origin), so that an ordering is built before the queries that read
// it.  A query that fails is shown to the client ("ErQu" with its name) and
// the pass goes on; then the file is flushed.  The reply is the flush's
// outcome.
//
// Request 53, block {length of the name, length of the target, length of
// the source, result word}, then the three texts: the name the client
// knows the server by (not used to find files), and the target and source
// as "//station/share/path" names.  Both are resolved into this station's
// served shares only (an absolute path, "../" or a name outside a share is
// "BadSvrN"); a target that this station has open as a database is refused
// ("SvrRepl") so that an open file is never pulled from under its users.
// The result word is the outcome the client expects of the replace: only 0
// (done) is a call; any other word is a bad argument ("RpcSize") and
// nothing is replaced.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "net/layer.h"

namespace qb::net {

struct RemoteFile;
struct ServerLink;
class ArgBlock;

// Client: request 20 on the served file.
Err remote_refresh_queries(const RemoteFile& file);
// Client: request 53 through the file's link: replaces `target` by
// `source`, both named as "//station/share/path".
Err remote_replace_file(const RemoteFile& file, const std::string& target, const std::string& source);

// Server: requests 20 and 53.
Err server_refresh_queries(ServerLink* link, const ArgBlock& a);
Err server_replace_file(ServerLink* link, const ArgBlock& a);

}  // namespace qb::net
