// Table accesses: the reference-counted records through which the records
// of a query part are read.  The record sets make them (a part's runs,
// recordsets/results/query_runs.h, each a table access): cursors that read the
// same part with the same parameter values share one and count themselves
// as its readers.
//
// Its flag word says how far it has got; the planner reads bit 5
// (complete) as the measure of a path: a path whose rows are all worked
// out already is the cheaper one to look records up in.
#pragma once

#include <cstdint>

#include "host/base/error.h"

inline constexpr uint32_t kAccessFilling = 1u << 0;     // rows are being worked out
inline constexpr uint32_t kAccessProgress = 1u << 1;    // the filling shows its progress
inline constexpr uint32_t kAccessCurrent = 1u << 2;     // no file read has changed since
inline constexpr uint32_t kAccessReadOnly = 1u << 3;    // its rows cannot be edited
inline constexpr uint32_t kAccessNotKept = 1u << 4;     // a change drops it, not kept row by row
inline constexpr uint32_t kAccessComplete = 1u << 5;    // every row is worked out
inline constexpr uint32_t kAccessCatalogue = 1u << 6;   // its rows are a table of the database
inline constexpr uint32_t kAccessResult = 1u << 7;      // it has a result table to let go of
inline constexpr uint32_t kAccessFlush = 1u << 8;       // the database is flushed once complete
inline constexpr uint32_t kAccessClosed = 1u << 9;      // let go of: read by nobody any more

struct TableAccess {
  TableAccess() = default;
  TableAccess(const TableAccess&) = delete;
  TableAccess& operator=(const TableAccess&) = delete;
  virtual ~TableAccess() = default;

  int32_t readers = 0;  // the uses: cursors reading it
  uint32_t flags = 0;   // kAccess... bits

  // Whether it may still be read: no file it read has changed since.
  virtual bool current() const { return (flags & kAccessCurrent) != 0; }

 protected:
  // Lets go of its cursor and its buffers (what it worked out); nobody
  // reads it any more.  Returns `pending`, or its own error when none.
  virtual Err close(Err pending) { return pending; }

  friend Err table_access_release(TableAccess* access, bool force, Err pending);
};

// Drops one use of the access.  At none it is closed, unless it is
// complete and current: such an access stays for the next reader of the
// same part.  With `force` an access that is no longer current is closed
// whatever its uses.  A closed access is neither current nor complete, so
// no later reader takes it; its owner (the part's chain) drops it.
// Returns `pending`, or the closing's error when there was none.
Err table_access_release(TableAccess* access, bool force, Err pending);
