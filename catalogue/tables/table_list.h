// The table list of a catalogue and the making of tables.
//
// The table list chains one field list (`TableDesc`, its first node) per
// table through the node's `catalogue_link`, in ascending table number.  In
// the list a node's `catalogue` is its catalogue, `table_number` its table
// number and `real_table` 1 for a real table of the database (0 for a node
// that only describes the fields of another object).  Every real table has
// a table item carrying its name.
#pragma once

#include <cstdint>

#include "fields/field_desc.h"
#include "host/base/error.h"

struct DatabaseCatalogue;
struct CatalogueItem;

// The first node with that number, or none.
TableDesc* cat_find_table(const DatabaseCatalogue* catalogue, int32_t number);
// Links the node before the first one with an equal or higher number and
// clears the file's "new" flag (the catalogue now has content to write).
void cat_table_insert(TableDesc* node, DatabaseCatalogue* catalogue, int32_t number, bool real);
// Takes the node out of the list.
void cat_table_unlink(TableDesc* node, DatabaseCatalogue* catalogue);
// A copy of the node, inserted as a real table under the source's number.
Err cat_table_copy(DatabaseCatalogue* catalogue, const TableDesc* source, TableDesc** copy_out);
// "ErFldsUsed" with the layout's name when a layout shows the table;
// otherwise the node is freed (cat_table_free_or_retire).
Err cat_table_delete(DatabaseCatalogue* catalogue, TableDesc* node, Err pending);
// Unlinks the node and frees it, or, while something still points into it
// (CatalogueServices::table_held), keeps it on the catalogue's retired
// list until the catalogue goes.
Err cat_table_free_or_retire(DatabaseCatalogue* catalogue, TableDesc* node, Err pending);
// The next real table after `after` (the first with none).
TableDesc* cat_next_real_table(const DatabaseCatalogue* catalogue, const TableDesc* after);
// The table node with the item's number in the item's catalogue.
TableDesc* cat_item_table_node(const CatalogueItem* item);
// The name of the table a node of a catalogue's table list stands for (its
// table item's name); null for any other node.
const char* tabledesc_item_name(const TableDesc* node);

// Makes a table: the next free number, the name given (or "Table1"),
// numbered on while an item has it; an empty field list inserted as a real
// table with its table item.
Err cat_new_table(DatabaseCatalogue* catalogue, const char* name, int32_t* number_out);
// At load: the table's field names made unique and, when no item carries its
// number, a table item named "Table1", "Table2", ... whichever is free.
Err cat_ensure_table_item(DatabaseCatalogue* catalogue, TableDesc* node);
// A new item numbered and named for the table, linked live; "ErBadTableName"
// when an item has the name already.
Err cat_item_create_for_table(DatabaseCatalogue* catalogue, TableDesc* node, const char* name);

// The name a new table gets when `wanted` is taken: at most 56 characters of
// it, its final run of 1 to 8 digits counting on from its value + 1, else a
// space and a count from 1; the first that no item has.
Err cat_unique_table_name(const DatabaseCatalogue* catalogue, const char* wanted, char* out, int size);

inline int32_t tabledesc_number(const TableDesc* t) { return t->table_number; }
inline DatabaseCatalogue* tabledesc_catalogue(const TableDesc* t) { return t->head ? t->head->catalogue : t->catalogue; }
inline bool tabledesc_has_catalogue(const TableDesc* t) { return tabledesc_catalogue(t) != nullptr; }
// The record count in the file's slot of the node's table.
int32_t tabledesc_record_count(const TableDesc* table);
