// Checking the items of a catalogue at load.
//
// Items that keep an index or a unique sort order (flag bit 1 or 2) have
// their view opened once after load, so that an index the record layer can
// no longer use is found and dropped then, not in the middle of an edit.
// Opening views belongs to the query layer (catalogue_services.h); without
// it nothing is checked.
#pragma once

#include "host/base/error.h"

struct DatabaseCatalogue;
struct CatalogueItem;

// Recomputes the serial and raises the counters, then checks the items with
// bit 1 or 2 in three passes (with index slot and table, without index slot
// but with table, without table).  A failing check is reported to the user
// ("ErQu" around a short text) and the pass goes on; the file is flushed at
// the end.  A served catalogue lets the server check.
Err cat_check_items(DatabaseCatalogue* catalogue);
// Opens the view of an item not yet checked (bit 3 clear) of a local
// database: an index that cannot be used is dropped (index slot -1, key list
// freed, the catalogue row written again) and reported; otherwise the item
// is checked (bit 3) and its view stays open.
Err cat_item_check_view(CatalogueItem* item);
// Clears bit 3 and releases the view.
Err cat_item_close_checked(CatalogueItem* item, Err pending);
// cat_item_close_checked for every live and removed item with bit 3.
Err cat_close_checked_items(DatabaseCatalogue* catalogue, Err pending);
// Forgets the field list of every table item without freeing it.
void cat_clear_table_item_fields(DatabaseCatalogue* catalogue);
