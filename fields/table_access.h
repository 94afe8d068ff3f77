// Table accesses: reference-counted records through which a query part
// reads a table (its cursor and buffers), shared by the parts that read the
// same table the same way.
//
// Stand-in: nothing opens a table access (the record sets read tables
// through cursors of their own, recordsets/), so a record holds only its
// count and flags.
#pragma once

#include <cstdint>

#include "host/error.h"

struct TableAccess {
  TableAccess* next = nullptr;  // the next access held by the same part
  int32_t refs = 1;
  uint32_t flags = 0;           // bit 5: the planner's path measure
};

// Drops one use of the record (every use with `force`); at none it is
// freed.  Returns the pending error.
Err table_access_release(TableAccess* access, bool force, Err pending);
