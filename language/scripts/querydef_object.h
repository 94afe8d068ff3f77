// The object behind a script's QueryDef value: a query (or table) of a
// database, read, edited and opened on demand, reference counted.
//
// A value of type QueryDef holds a QueryDefObject; pushing a copy of the
// value adds a reference, dropping one releases it
// (language/scripts/script_value.h), and each reference also holds a use of the
// database (its handle's file).  The catalogue operations behind it are
// catalogue/queries/query_operations.h's.
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct CatalogueItem;
struct DatabaseCatalogue;
struct RecordBuffer;
struct TableDesc;

struct QueryDefObject {
  DatabaseCatalogue* catalogue = nullptr;
  int32_t number = -1;             // the item's number; 0..0xFFFF are tables
  CatalogueItem* item = nullptr;   // the item held for editing, or none
  TableDesc* view = nullptr;       // the opened result view, or none
  CatalogueItem* view_item = nullptr;  // the item whose view is open (held until it is released)
  int32_t references = 1;
  int32_t editing = 0;             // 1 while `item` is an edited copy
  RecordBuffer* buffer = nullptr;  // a record buffer over the view, or none
  RecordBuffer* parameters = nullptr;  // the values of the query's PARAMETERS, once one is set
};

// A new object over the item with one reference: an item that is not in
// its catalogue's live list (a copy being made) is held for editing.
Err querydef_new(CatalogueItem* item, QueryDefObject** object_out);

// One reference more, and one use more of its database.
Err querydef_add_ref(QueryDefObject* object);
// One reference less (and one use less of its database); at the last the
// edited item is stored, the buffer freed, the view released, the held item
// discarded and the object freed.  Returns `pending` or the first error.
Err querydef_release(QueryDefObject* object, Err pending);

// The item to read: an edit in progress is stored first (and ends; a new
// query takes the number the catalogue gives it); then the catalogue's
// item by number (null when it is missing).
Err querydef_for_reading(QueryDefObject* object, CatalogueItem** item_out);
// An editable copy of the item ("ErScrTab" for a table); the buffer, the
// parameter record and the view go.
Err querydef_for_editing(QueryDefObject* object, CatalogueItem** item_out);
// The result view, opened (and built) on first demand; a record buffer
// over it.
Err querydef_open_view(QueryDefObject* object, TableDesc** view_out);
Err querydef_open_buffer(QueryDefObject* object, RecordBuffer** buffer_out);
// The parameter fields of the query (none for a table or a query without
// PARAMETERS), its view opened first.
Err querydef_parameter_fields(QueryDefObject* object, TableDesc** fields_out);
// The record of parameter values: made (every value null) when `create`
// and there is none yet; none for a query without parameters.
Err querydef_parameter_record(QueryDefObject* object, bool create, RecordBuffer** record_out);

// True when the object has no item that can be reached: a QueryDef value
// over it counts as null.
bool querydef_item_missing(const QueryDefObject* object);
