// The map window of a merge: the pairs of source and destination fields,
// rearranged by the user before the records are copied.
//
// "MergeOMR" ("Import field mapping") serves a destination table of a local
// database file, which can keep the map as a saved import; "Merge" ("Map
// fields") any other destination, its saved-import buttons shaded.  Icons:
//     2 Merge: types checked, the save offered, the records merged
//     3 Cancel (reads "Close" while the map is saved and unedited): the save
//       offered (its Cancel keeps the window), the merge dropped
//     4 "Match sort key" (turning it off turns "Add if not found" on),
//     5 "Add if not found" (shaded while 4 is off)
//     6 the "Imports" menu of the destination database: a saved import
//       chosen replaces this map (the save offered first)
//     7 the name; Return in it merges
//     9 New (forget the saved import), 10 Save, 11 Delete
//     14, 15 the source and destination columns; their rows are icons from
//       16 on (row r: 16 + 2r and 17 + 2r).  Select on a row selects only
//       that entry, Adjust toggles it; a drag moves the selected entries of
//       the column under the pointer to the row where it ends.
// The title is "Import 'name'" for a saved import, else "Import field
// mapping", with " *" while edited; New and Delete are shaded while the
// map is not saved, Save while it is saved and unedited.  Closing the
// window drops the merge.  The merge's clean-up runs exactly once,
// whichever way the window ends.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "transfer/field_map.h"
#include "transfer/record_merge.h"
#include "transfer/layer.h"

namespace qb::transfer {

// The MergeMapWindow that merge_start calls (record_merge.h).
Err map_window_open(const MergeRequest& request);
// Opens the saved import `id` of the database at `database_path` in a map
// window (its source file loaded by the saved path, its pairs by id).
// "ErImpMrg" for an id the database does not hold.
Err map_window_open_saved(const char* database_path, int32_t id);

// The "Imports" menu's names of a database, the current id ticked
// (ticked -1: none).
Err imports_menu_names(DatabaseCatalogue* catalogue, int32_t current, std::vector<std::string>* names,
                       std::vector<int32_t>* ids, int32_t* ticked);

// Called after a map window saved or deleted a saved import (the menus
// that list them are made again); installed once by the program.
void map_window_set_imports_changed(void (*changed)());
bool map_window_set_imports_changed_installed();  // something is installed (the start-up check)

// The newest open map window, its map (null when none); for tests and the
// program's shut-down.
WindowHandle map_window_handle();
FieldMap* map_window_map();
// Drops every open map window (their merges' clean-ups run).
void map_window_close_all();

}  // namespace qb::transfer
