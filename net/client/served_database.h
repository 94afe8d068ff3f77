// A database that another station serves, used from this station: the
// client's side of a "//host/share/file" open.
//
// Opening finds the serving station (server_lookup: the link is made or
// reused), opens the file there (the server's canonical name) and fetches
// the database's whole catalogue into a catalogue of this station's own,
// so that record images the server sends unpack here and records made here
// pack as the server stores them.  Records are read in key order through a
// cursor on the server and unpacked into a record buffer of the client's
// table; an added record is packed here and stored by the server under the
// key its image carries, its surrogate taken from the server's counter.
// Closing frees the catalogue and closes the file on the server.
//
// A path that no other station serves opens nothing: success with `*out`
// null (the caller opens it locally).  The server's refusals reach the caller as the server's own
// message texts.
#pragma once

#include <functional>

#include "host/base/error.h"
#include "net/layer.h"

struct DatabaseCatalogue;
struct RecordBuffer;
struct TableDesc;

namespace qb::net {

class Transport;

struct ServedDatabase;

// True for a name of the form "//host/share/..." (or a station of this
// process, "\x02<number>:..."): one that a server may hold.
bool served_name(const char* path);

// Opens `path` through the program's station, or through `transport`.
Err served_database_open(const char* path, ServedDatabase** out);
Err served_database_open_on(Transport& transport, const char* path, ServedDatabase** out);
// The catalogue fetched from the server (valid until the close).
DatabaseCatalogue* served_database_catalogue(const ServedDatabase* db);
// Reads every record of the table (a table of this database's catalogue)
// in key order; `row` sees each, unpacked, and may stop the walk with an
// error.
Err served_database_walk(ServedDatabase* db, TableDesc* table, const std::function<Err(RecordBuffer*)>& row);
// Adds a record to the table: `fill` sets the new record's fields in the
// buffer (its surrogate field, if any, is given the server's next value
// first).
Err served_database_add(ServedDatabase* db, TableDesc* table, const std::function<Err(RecordBuffer*)>& fill);
// Frees the catalogue and closes the file on the server; returns `pending`
// or the first error, and nulls `*db`.
Err served_database_close(ServedDatabase** db, Err pending);

}  // namespace qb::net
