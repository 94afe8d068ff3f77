// The list of open database files.
#pragma once

#include "storage/blockfile.h"

// The first record of the list (the most recently opened); the others
// follow through `next`.
DatabaseFile* blockfile_list();

// Joining and leaving the list, when a file opens and closes.
void blockfile_list_link(DatabaseFile* file);
void blockfile_list_unlink(DatabaseFile* file);
