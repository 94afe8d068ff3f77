// A compiled query written back into the form of its catalogue item: its
// conditions as form entries, one per field where a condition is a plain
// comparison of one field, the rest as one free condition; an UPDATE's
// assignments; and the item's select list and ordering as symbols.
#pragma once

#include "host/base/error.h"

struct CatalogueItem;
struct QueryPart;

Err query_conditions_to_form(CatalogueItem* item, QueryPart* root);
