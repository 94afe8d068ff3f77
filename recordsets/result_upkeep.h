// Stored results kept up to date row by row.
//
// A complete run of a query that reads one table through filters (no
// join, grouping, DISTINCT, parameters or worked-out columns), held in
// memory and read by no cursor at the time, follows a change or a delete
// of one of that table's records made through a record cursor: the row of
// the old record goes, and a changed record that still passes the query's
// conditions comes back in its place in the ordering (then the table's key
// order, as a fresh run places it).  The run then stays current.
//
// The run is patched only when nothing else changed its file since it was
// filled: the notice before the write finds its stamps holding, and the
// notice right after the write patches it and takes the stamps anew.  Any
// other run, and every run at an added record (no notice comes before an
// add, so a write the run missed could not be told from it), is left to
// its stamps: the next cursor fills a new one.
#pragma once

#include <cstdint>

#include "host/error.h"

struct DatabaseCatalogue;

// The record store's change notice as runs take it (storage/database_handle.h).
Err result_upkeep_notice(DatabaseCatalogue* catalogue, uint32_t table, void* writing_cursor, int kind, int filter);
