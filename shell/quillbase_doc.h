// Stand-in for the database document (CQuillbaseDoc) until it is built: it opens a named file, and refuses new databases.
#pragma once

#include "host/error.h"

// A new, untitled database window ("NoNewDb" until documents are built;
// refused with status 1 before start-up has finished).
Err quillbase_doc_new();
// Offers the file to the desktop to open by its type, or as `open_as`
// (>= 0) when the open dialogue chose a type.
Err quillbase_doc_open(const char* path, int32_t open_as);
