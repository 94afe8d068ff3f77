// The database windows' document list as the file opener asks it: a name
// is held with a database mark while a view of an open database window
// has that file open as a database, so that it is opened again as a
// database file (type &C27) without looking at the file.  Names are
// compared without regard to case.  Installed into the file opener by the
// program at start-up (blockfile_set_document_mark_query).
#pragma once
#include "dbwindows/layer.h"

namespace qb::dbwindows {

bool doclist_is_database(const char* name);

}  // namespace qb::dbwindows
