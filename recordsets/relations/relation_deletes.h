// Deletes that cascade: what deleting a record takes with it through the
// relations that cascade deletes, checked whole before anything goes and
// then deleted the deepest first.  Nothing outside the relation files
// includes this header.
#pragma once

#include <functional>
#include <vector>

#include "host/base/error.h"
#include "recordsets/relations/relation_list.h"

struct DatabaseCatalogue;
struct RecordBuffer;
struct RecordCursor;

namespace rel_upkeep {

// Before a record is deleted by the cursor `writer`: "ErIntegrity2"
// naming the related table when a relation that does not cascade deletes
// would lose a record it joins, at any depth, or the error of a relation
// that cannot be compiled and names a table the delete would reach.  What
// the delete takes is kept for the delete_cascade that follows it.
Err delete_check(DatabaseCatalogue* catalogue, const void* writer, const std::vector<Relation>& all,
                 const std::vector<BrokenRelation>& broken, TableDesc* table, RecordBuffer* record);
// After a record was deleted (the buffer holds its stored values): every
// record the cascading relations reach from it is deleted, each once, the
// deepest first.  The check's work is used when it was this delete's, so
// a related table read whole is read once per delete, not twice.
Err delete_cascade(DatabaseCatalogue* catalogue, const void* writer, const std::vector<Relation>& all,
                   const std::vector<BrokenRelation>& broken, TableDesc* table, RecordBuffer* record);
// Forgets what a check kept (any other write notice comes between).
void forget_checked_delete();
// Deletes the records at these positions of the cursor's table (a table
// cursor) and everything the cascading relations take with them, as one:
// checked whole first (a record the statement deletes anyway refuses
// nothing), then the deepest first.  `progress` hears (done, count) before
// each delete and may stop the work with its error.
Err delete_records(DatabaseCatalogue* catalogue, const std::vector<Relation>& all,
                   const std::vector<BrokenRelation>& broken, RecordCursor* c, const std::vector<int32_t>& positions,
                   const std::function<Err(size_t, size_t)>& progress);
// Whether the record is one a cascade under way deletes: its own notices
// have nothing left to check or take.
bool deleted_by_cascade(DatabaseCatalogue* catalogue, TableDesc* table, RecordBuffer* record);

}  // namespace rel_upkeep
