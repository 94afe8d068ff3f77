// Building a query's field list: a column from its texts, a field found or
// made by name, a field showing a source field, and every field of a table.
//
// Each takes the list by its variable: an empty variable gets a new list
// whose first node's `item` is the given item.  A field made and then not
// filled (no memory for a text) is freed again, so a failure adds nothing.
#pragma once

#include "fields/field_desc.h"

class TableItem;

// A new field at the end of the list's first table: `expression` into its
// expression, `name` as its name (marking it named, column flag bit 0) and
// `column` as its column text.  Without a column text the field is a
// Formula.  Any text may be null.
Err fieldlist_add_field(TableDesc** list, TableItem* item, const char* expression, const char* column,
                        const char* name, FieldDesc** field_out);
// The list's field of that name (without regard to case), or a new one
// with that name.
Err fieldlist_add_named(TableDesc** list, TableItem* item, const char* name, FieldDesc** field_out);
// A new field showing `source`: the source's id, its value type as both
// type and declared result type, its flags without the kind bits.  Appended
// to the list's first table, or, with `chain`, pushed on the front of that
// separate chain (owned by the list's first table, not linked into it).
Err fieldlist_add_item(TableDesc** list, FieldDesc** chain, TableItem* item, FieldDesc* source,
                       FieldDesc** field_out);
// The list's field derived from `source`, or a new one (fieldlist_add_item)
// with *created set.
Err fieldlist_add_source(TableDesc** list, TableItem* item, FieldDesc* source, FieldDesc** field_out,
                         bool* created);
// fieldlist_add_source for every field of `table`'s first node; a field
// made here also takes `column` as its column text (when given).
Err fieldlist_collect(TableDesc** list, TableItem* item, TableDesc* table, const char* column);
