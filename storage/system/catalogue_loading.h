// Loading an open database's catalogue on first use, establishing the
// user's access, and finding its layouts by number or name.
//
// A handle's catalogue is made with the handle and holds the database's
// tables and items at once; its layouts are loaded on first use
// (dbhandle_ensure_catalogue), and access is worked out on first use too
// (dbfile_ensure_loaded).  Every layer that shows a database calls
// dbfile_ensure_loaded before it looks at layouts.
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct DatabaseHandle;
struct LayoutEntry;

// When the catalogue has no layout yet: a database file (&C27, &C29) loads
// its layouts from the file (every layout row with `refresh`, else the
// layout directory and the password row when the file has a directory); a
// served database loads every layout row its server holds
// (catalogue_load_served_layouts), one entry numbered 256 when there is
// none; any other file gets one layout entry numbered 256.
Err dbhandle_ensure_catalogue(DatabaseHandle* handle, bool refresh);
// dbhandle_ensure_catalogue, then, unless the catalogue's access is
// established (rights bit 1), the login: "BadAccess" when the user may
// not use the database.
Err dbfile_ensure_loaded(DatabaseHandle* handle, bool refresh);
// After dbfile_ensure_loaded: keys 0, 1 and 2 become the file's special
// keys (0 for other files); the layout entry with that number among those
// whose mask has bit 1 (value 2), else, for a key other than 0, the first
// such entry.  *entry_out is null when there is none.
Err dbfile_find_record(DatabaseHandle* handle, uint32_t key, LayoutEntry** entry_out);
// After dbfile_ensure_loaded: the number of the first layout entry whose
// mask has bit 1 and whose name equals `name` without regard to case, else 0.
Err dbfile_find_layout_by_name(DatabaseHandle* handle, const char* name, int32_t* number_out);
