// Stand-in for the database document (CQuillbaseDoc) until it is built: it opens a named file, and refuses new databases.
#pragma once

#include <cstdint>

#include "host/error.h"

// A new, untitled database window ("NoNewDb" until documents are built;
// refused with status 1 before start-up has finished).
Err quillbase_doc_new();
// Opens the file, by its own type or as `open_as` (>= 0) when the open
// dialogue chose a type: a database or template file opens in a database
// window showing its first layout in that layout's browse mode; any other
// file is offered to the desktop to open by its type.
Err quillbase_doc_open(const char* path, int32_t open_as);
