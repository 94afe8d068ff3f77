// Stand-in for the record views' layout records until that subsystem exists: opens the database and reads the layout's access mask; no window chains.
//
// layout_record_load opens the file through the file-type driver table
// (shared, so a window's open database is reused) and finds the layout by
// number (0: the first); a file with no stored layout answers the mask a
// new layout gets (every right), as the real loader's "Dummy" entry does.
// record_ref_release closes what the load opened.
#pragma once

#include <cstdint>

#include "catalogue/layout_entry.h"
#include "storage/database_handle.h"

struct LayoutRecordRef {
  DatabaseHandle* database = nullptr;
  LayoutEntry* layout = nullptr;  // null: none stored
  uint32_t mask = kLayoutAllRights;
};

inline Err layout_record_load(const char* path, int32_t file_type, int32_t number, LayoutRecordRef* ref) {
  *ref = LayoutRecordRef();
  QB_TRY(dbfile_open_ex(&ref->database, path, -1, file_type, !file_type_is_database(file_type), false));
  ref->layout = cat_find_layout(ref->database->catalogue, number < 0 ? 0 : number, 0);
  if (ref->layout) ref->mask = ref->layout->mask;
  return Err();
}

// The destination's load: the same, for a file of any type.
inline Err layout_record_load_any(const char* path, int32_t file_type, int32_t number, LayoutRecordRef* ref) {
  return layout_record_load(path, file_type, number, ref);
}

inline Err record_ref_release(LayoutRecordRef* ref, Err pending) {
  if (ref->database) pending = dbfile_close(ref->database, std::move(pending));
  *ref = LayoutRecordRef();
  return pending;
}
