// Table nodes retired from a catalogue's list while something still points
// into them (cat_table_free_or_retire, catalogue/tables/table_list.h) are freed
// once their last user lets go.
#pragma once

#include "host/base/error.h"

struct DatabaseCatalogue;

// Frees every retired node of the catalogue that nothing holds any more
// (CatalogueServices::table_held; a node freed may let go of another); the
// first error.  Without the held test nothing is retired, so nothing is
// freed here.
Err cat_free_released_tables(DatabaseCatalogue* catalogue, Err pending);
