// A watch over every write of the user tables of open databases.
//
// The record sets keep some query results in tables of the database itself
// (recordsets/upkeep/kept_results.h); whatever writes a table those results were
// read from (a cursor, a bulk load, a copy) must mark them out of date in
// the same change.  The watch installed here is called once for every
// change of a user table's records of a database with a catalogue, before a
// replace or delete and after an add; an error ends the write with it.
//
// Each open handle has a state of the watch's own (made empty on the first
// write, freed with the handle), so that what the watch knows of one
// database is never another's.
#pragma once

#include <cstdint>
#include <memory>

#include "host/base/error.h"

struct DatabaseHandle;

using DatabaseWriteWatch = Err (*)(DatabaseHandle* handle, uint32_t table, std::shared_ptr<void>* state);
void dbhandle_set_write_watch(DatabaseWriteWatch watch);
bool dbhandle_set_write_watch_installed();  // something is installed (the start-up check)
// The watch's state of an open handle (empty until set).
std::shared_ptr<void>* dbhandle_write_watch_state(DatabaseHandle* handle);
