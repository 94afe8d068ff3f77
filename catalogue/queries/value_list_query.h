// The query behind a field's look-up list: the records a frame offers
// when its value choice is a list of another table's records (or of the
// field's own values).
//
// The value field is, in this order: the field of the table that the
// relationships item joins to the field (the "one" side a record refers
// to), else the field itself; in each case its base field.  The query
// reads the value field's table, sorted by the value field, with that one
// column (a field's own values repeat as its records do).  A field that belongs to no table is "ErVal2"; one read from an
// aggregate query "ErVal3" (both with the field's name).
//
// A field of a database that another station serves has its list built by
// the server: it answers the number of a temporary query it keeps for this
// station, whose definition is fetched and opened here.  An answer that is
// not such a query of one of the database's tables is "BadVList" (the
// server's hold is given back); discarding the item gives it back too.
#pragma once

#include "host/base/error.h"

struct CatalogueItem;
struct FieldDesc;
struct TableDesc;

// The field a value list of `field` reads (its related field across the
// relationships, else its own base field); null when the field belongs to
// no table.
FieldDesc* cat_field_value_field(FieldDesc* field);

// The value-list query of a field of a local database, built but not
// opened: a new unnumbered item of the value field's catalogue, not linked
// into it, marked changed (what a server stores as a temporary query for a
// station that asks).  "ErVal2"/"ErVal3" as below.
Err cat_field_value_list_item(FieldDesc* field, CatalogueItem** item_out);

// The field's value-list query: a new unnumbered item of the value field's
// catalogue, not linked into it, opened into *view_out.  The item and its
// open reference are the caller's (cat_query_release, then
// cat_query_discard).  On failure nothing is held.
Err cat_field_value_list_query(FieldDesc* field, CatalogueItem** item_out, TableDesc** view_out);
