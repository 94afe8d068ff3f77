// Files whose summary fields are kept in the older layout.
//
// An older file keeps its summary fields in a second table node chained
// from table 3.  Such a file must be converted before it can be used: the
// user is asked ("Qb2Sums") while the file flag word's bit 12 is set; "no"
// abandons the open quietly (status 1); "yes" raises the file's version
// stamp (27 from 22 or 23, else 26), reads every stored layout into the
// catalogue, opens each in a window chain over table 3 as stored, rebinds
// its frames by name to the fields table 3 keeps (its own node, without
// the old chain) and stores it when a frame's stored field changed (through the hooks of
// catalogue/database/catalogue_services.h; without them the layouts are kept as
// they are), then drops the old chain of table 3 and writes the layout
// directory, the index header of slot 1 and the catalogue row, all in one
// update bracket.  On an error the file is flushed and the error
// returned.
#pragma once

#include "host/base/error.h"

struct DatabaseCatalogue;

// True when table 3 has a chained sub-table.
bool cat_has_old_summaries(const DatabaseCatalogue* catalogue);
// The load's conversion step (nothing to do for other files).
Err cat_convert_old_summaries(DatabaseCatalogue* catalogue);
