// A new, untitled database, as File > New makes it.
//
// The database lives in a file of its own under the program's private
// scratch folder (made once per run beneath $TMPDIR or /tmp, mode 0700,
// named "quillbase-" and six random characters), as the first free name of
// "Untitled1.qb1", "Untitled2.qb1", ...  The file is created by this open
// and never flushed, so the storage layer deletes it again when its last
// handle closes; Save As writes the database under the name the user
// gives.  It holds one table ("Table1", token "Table1") and one empty
// layout ("Main", token "layout0") that shows the table in a one-record
// window on an A4 page at 100%.
#pragma once

#include <string>

#include "host/base/error.h"
#include "dbwindows/layer.h"

struct DatabaseHandle;

namespace qb::dbwindows {

// The open database in *handle_out and its file's name in *path_out; on
// failure nothing is left open or on disc ("ErNewDb" with the reason when
// the scratch folder cannot be made).
Err dbwin_new_database(DatabaseHandle** handle_out, std::string* path_out);
// Whether the file is one of this run's new databases (in the scratch
// folder); a saved one that nothing reads any more is removed by the save.
bool dbwin_is_scratch(const std::string& path);

}  // namespace qb::dbwindows
