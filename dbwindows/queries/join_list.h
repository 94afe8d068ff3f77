// The join list of a query model: adding joins and setting their kinds,
// which side of a relationship is the "one" side, and turning the enforced
// relationships of the database into relation and cascade items.
//
// Joins of the same two tables lie next to each other in the list; a new
// join goes before the others of its pair, or last when its pair has none.
// The join window edits the list; the catalogue reaches these operations
// through its query-model hooks (dbwin_install_join_list).
#pragma once

#include <cstdint>

#include "catalogue/queries/query_model.h"
#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

// Adds the join unless the tables are the same or an identical join (the
// same two fields, either way round) exists.  Marks the model changed.
Err join_add(QueryModel* model, QueryTable* a, int32_t field_a, QueryTable* b, int32_t field_b, uint32_t flags);

// The flags of the first join between the tables, bits 0 and 1 swapped
// when it is stored B to A; 0 without one.
uint32_t join_kind_between(const QueryTable* a, const QueryTable* b);
// Gives every join between the tables the flags (swapped likewise for
// joins stored B to A) and marks the model changed.
void join_set_kind(QueryTable* a, QueryTable* b, uint32_t flags);

// True when the field (a place in the table's list) is joined to the other table.
bool join_links_field(const QueryModel* model, const QueryTable* table, int32_t field, const QueryTable* other);
// True when table A has a key field and every key field is joined to table B.
bool join_fields_unique(const QueryTable* a, const QueryTable* b);
// The field on the other side of the first join that links the field to a
// table all of whose key fields are joined (the "one" side); none when
// there is none.
FieldDesc* join_find_partner(const QueryModel* model, const FieldDesc* field);

// "ErExpr9" with both fields' names when their value types differ.
Err join_check_types(FieldDesc* a, FieldDesc* b);

// Orders the list so that the joins of each pair of tables lie together,
// keeping the pairs in order of first appearance.
void joins_group_pairs(QueryModel* model);

// One pass over the relationships model: for each pair whose first join
// is enforced and links two stored tables, with a unique side, a join
// constraint (0x40000 class) holding both tables and the pair's joins; when
// exactly one side is unique, a cascade item on the "many" table listing
// its join fields.  "ErRelSelf" for a table joined to itself; on an error
// the items made so far for that pair are discarded.
Err relations_store(QueryModel* relationships);

// Installs the join list's hooks into the catalogue's query models.
void dbwin_install_join_list();

}  // namespace qb::dbwindows
