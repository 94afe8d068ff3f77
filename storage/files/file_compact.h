// Compacting a database file: every table's records are copied, in key
// order, into the trees of a fresh file with full leaves and no free
// blocks, which then takes the place of the old file in one step.
//
// The fresh file is built in memory and written beside the old one through
// the file layer (host/files/file_ops.h, windfile_save_pieces): it is synced and
// renamed over the old file only when every write succeeded, so a failure
// at any point (a full disc, a failing device, a damaged tree met while
// reading) leaves the old file exactly as it was and nothing beside it.
// The header keeps the old file's version (and so its scrambling), block
// size, leaf reserve, cache sizes, special keys, slot-index chain length
// and every table's flags, record count and surrogate counter; record
// numbers stay what they were.  It gets an identity of its own (never the
// old file's, nor 0): its blocks lie elsewhere, so a journal written for
// the old file, or for a copy of it, is refused beside it as another
// database's, never applied.
//
// A fresh file that would be no smaller than the old one is not written:
// the old file stays and the report says so.
//
// Compacting an open file: its changes are flushed first, then, after the
// new file took its place, the open record is pointed at the new file (its
// stream, header, slot-index blocks and caches read again) and every store
// cursor of it locates its record by number on its next move.  Refused
// inside an update bracket ("ErCompBkt"), for a log-in without the right
// to save ("BadReorg"), for a read-only file
// ("ReadOnly"), and for a file that another station serves or a write sink
// ("ErCompRem").
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "storage/files/blockfile.h"

struct CompactReport {
  uint64_t old_bytes = 0;  // the file's length before
  uint64_t new_bytes = 0;  // the fresh file's length (written or not)
  uint32_t tables = 0;     // tables with records copied
  uint64_t records = 0;    // records copied
  bool replaced = false;   // the fresh file took the old one's place
};

// Compacts the open database file `file` (see above).
Err dbfile_compact(DatabaseFile* file, CompactReport* report);

// Compacts the database file at `path`, opening it for the purpose (or
// sharing its open record) and releasing it after.
Err dbfile_compact_path(const char* path, CompactReport* report);
