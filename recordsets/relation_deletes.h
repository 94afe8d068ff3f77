// Deletes that cascade: what deleting a record takes with it through the
// relations that cascade deletes, checked whole before anything goes and
// then deleted the deepest first.  Nothing outside the relation files
// includes this header.
#pragma once

#include <vector>

#include "host/error.h"
#include "recordsets/relation_list.h"

struct DatabaseCatalogue;
struct RecordBuffer;

namespace rel_upkeep {

// Before a record is deleted: "ErIntegrity2" naming the related table when
// a relation that does not cascade deletes would lose a record it joins,
// at any depth, or the error of a relation that cannot be compiled and
// names a table the delete would reach.
Err delete_check(const std::vector<Relation>& all, const std::vector<BrokenRelation>& broken, TableDesc* table,
                 RecordBuffer* record);
// After a record was deleted (the buffer holds its stored values): every
// record the cascading relations reach from it is deleted, each once, the
// deepest first.
Err delete_cascade(DatabaseCatalogue* catalogue, const std::vector<Relation>& all,
                   const std::vector<BrokenRelation>& broken, TableDesc* table, RecordBuffer* record);
// Whether the record is one a cascade under way deletes: its own notices
// have nothing left to check or take.
bool deleted_by_cascade(DatabaseCatalogue* catalogue, TableDesc* table, RecordBuffer* record);

}  // namespace rel_upkeep
