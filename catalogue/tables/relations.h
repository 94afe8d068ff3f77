// Relations and constraints: the catalogue items that carry a database's
// relationships and integrity rules.
//
//   0x20000 + table   primary-key item ("Primary key", flag bits 1 and 2)
//   0x30000           the relationships item ("Relationships"): the join
//                     window's design of every relationship
//   0x30001 upward    unique constraint "Unique_Con<n>" (bits 1 and 2), made
//                     for a field with the unique attribute
//   0x40000 upward    join constraint "Join_Con<n>" (bit 1), made from an
//                     enforced join of the relationships
//   join + 0x10000    cascade item "Cascade<n>" (bit 1) of a join
//                     constraint whose "many" side it names
// where <n> counts from 0 within the class.  Before the catalogue is
// stored, cat_sync_constraints brings these items in line with the fields'
// unique attributes and with the relationships item.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"

struct CatalogueItem;
struct DatabaseCatalogue;
struct FieldDesc;
struct TableDesc;

// Numbers and names a new item of the class (-1, 0x30001, 0x40000, 0x50000
// with its join constraint's number, 0x10000000), with the class's flag
// bits.  A class that has run out is "ErClassFull"; nothing is numbered -1
// by mistake.
Err cat_item_number_and_name(CatalogueItem* item, int32_t cls, int32_t join_number);

// The next number of the class from the root catalogue's counter;
// "ErClassFull" when the class has run out.  Stored queries use the
// stored-query counter when `stored`, else the temporary one.
Err cat_alloc_number_checked(DatabaseCatalogue* catalogue, bool stored, int32_t cls, int32_t* number_out);

// Unique constraints from the fields' unique attributes, then join
// constraints from the relationships item (when it changed since stored).
Err cat_sync_constraints(DatabaseCatalogue* catalogue);

// The join query of the first table's item (kind 1): created from the
// table ("Join for <name>", " 2", " 3" ... replacing the suffix while the
// name is taken) or taken for editing, with the second table added; stored
// (flag bit 11 unless `stored`) and its result table opened into *out.
// "ErAttach" when the tables are of different catalogues.
Err cat_join_query(TableDesc* first, FieldDesc* field, TableDesc* second, const char* name, TableDesc** out,
                   bool stored);

// "Join for <name>" made unique in the catalogue: " 2", " 3", ... replace
// the previous suffix while an item bears the name.
std::string cat_join_query_name(const DatabaseCatalogue* catalogue, const char* name);

// A table alias of the item numbered `base_number` (0x10000000 class),
// named, marked changed and linked; "ErQuNotFnd" when there is no such item.
Err cat_make_table_alias(DatabaseCatalogue* catalogue, int32_t base_number, const char* name,
                         CatalogueItem** alias_out);

// An editable copy of the item sorted by the one field, stored back (with
// commit and permanent only for a query that is not temporary; a temporary
// one is stored anew under the next temporary number).  With `copy_out`
// the copy is the caller's, else it is discarded.
Err cat_query_sort_by_field(CatalogueItem* item, const FieldDesc* field, bool descending, CatalogueItem** copy_out);

// Every constraint whose index is to be rebuilt (flag bit 12) is replaced
// by a fresh copy (revision + 1, no index slot, linked); the old one is
// hidden and its view closed; the catalogue row is written when any was.
Err cat_restore_flagged_constraints(DatabaseCatalogue* catalogue, Err pending);
