// Importing a text or foreign file into a new database: the file's one
// table becomes a table of the same name and fields in a new database
// file, and every record of it is stored there, all in one update bracket.
// The file is built under a name of its own beside the target and renamed
// onto the target's name only when whole: after a failure, or a process
// or machine that stops part of the way, no database is at that name.  The new table keeps the file's sort order (a "JnDb"
// file's keys), and the new database gets a layout so that it opens
// showing every field: a "JnDb" file's own form (transfer/jndb_layout.h),
// else the default layout of a text file's table (transfer/text_layout.h).
#pragma once

#include <cstdint>
#include <functional>

#include "host/base/error.h"
#include "transfer/layer.h"

namespace qb::transfer {

struct ImportCounts {
  int32_t records = 0;
  int32_t fields = 0;
  // Told, when set, what reading the file changed (characters Latin-1
  // lacks read as "?": "ImpRepl"), before any record is stored.
  std::function<void(const Err&)> changed;
};

// `source_type` -1 takes the file's own type.  "ErExists" when a file is
// at `database_path` already.
Err import_into_new_database(const char* source_path, int32_t source_type, const char* database_path,
                             ImportCounts* counts);

}  // namespace qb::transfer
