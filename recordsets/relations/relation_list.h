// The relations of a catalogue, as the upkeep of relations
// (recordsets/relations/relation_upkeep.h) reads them.  Nothing outside the relation
// files includes this header.
#pragma once

#include <cstdint>
#include <vector>

#include "fields/field_desc.h"
#include "host/base/error.h"

struct CatalogueItem;
struct DatabaseCatalogue;

namespace rel_upkeep {

// One relation: its primary and related tables (the same table for a
// table related to itself) and their linked fields, pairwise.
struct Relation {
  TableDesc* primary = nullptr;
  TableDesc* related = nullptr;
  std::vector<FieldDesc*> primary_fields, related_fields;  // pairwise, fields of the tables
  bool cascade_delete = false, cascade_update = false;
};

// A relation that cannot be compiled cannot be kept; it refuses writes to
// the tables its text names (with the reason it cannot be compiled), and
// leaves the catalogue's other tables to be written.
struct BrokenRelation {
  Err error;
  std::vector<const TableDesc*> tables;
};

// The relation a join-constraint item makes; *ok false when its query
// links no two tables.
Err relation_of_item(CatalogueItem* item, Relation* out, bool* ok);
// Every relation of the catalogue; those that cannot be compiled go to
// `broken` with the tables their text names.
Err relations_of(DatabaseCatalogue* cat, std::vector<Relation>* out, std::vector<BrokenRelation>* broken);
// The error of the first relation that cannot be compiled and names the table.
Err broken_for(const std::vector<BrokenRelation>& broken, const TableDesc* table);
// The table's name ("" without one).
const char* name_of(const TableDesc* t);

}  // namespace rel_upkeep
