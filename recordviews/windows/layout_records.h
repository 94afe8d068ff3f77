// Layout records: a database file opened for the records one of its
// layouts shows, with that layout's access mask and, when asked, a window
// chain of its frames of its own.
//
// layout_record_load opens the file through the file-type driver table
// (shared, so a window's open database is reused), loads its layouts and
// the user's access ("BadAccess") and finds the layout by key
// (dbfile_find_record; -1 is key 0).  A file with no such layout gets a layout
// entry named "Dummy" (the token itself) for the load, with every right,
// taken away again at the release so that no one else sees it.  With
// kRecordLoadChain a window chain is built from the layout (its table
// fetched by number; a table that cannot be had leaves the layout's table
// number -1 and reports the error).  Any error releases what was had.
// record_ref_release deletes the chain, removes a "Dummy" entry and closes
// the database, passing the first error on.
#pragma once

#include <cstdint>

#include "catalogue/layouts/layout_entry.h"
#include "storage/handles/database_handle.h"
#include "recordviews/layer.h"

namespace qb::layouts { struct WindowRecord; }

namespace qb::recordviews {

struct LayoutRecordRef {
  DatabaseHandle* database = nullptr;
  LayoutEntry* layout = nullptr;   // the stored layout, or the "Dummy" entry
  WindowRecord* chain = nullptr;   // built with kRecordLoadChain, else null
  uint32_t mask = kLayoutAllRights;
  bool dummy = false;              // the entry was added for this load
};

inline constexpr uint32_t kRecordLoadChain = 1u << 0;

Err layout_record_load(const char* path, int32_t file_type, int32_t number, uint32_t options, LayoutRecordRef* ref);
// The destination's load: the same, for a file of any type.
Err layout_record_load_any(const char* path, int32_t file_type, int32_t number, uint32_t options,
                           LayoutRecordRef* ref);
Err record_ref_release(LayoutRecordRef* ref, Err pending);

}  // namespace qb::recordviews
