// The join tree of a query held only as its model: a join constraint, or a
// query designed by its tables and joins without SQL text of its own.
//
// Its tables and joins become the From clause of "Select * From ...",
// written with the stored (quoted) names, which the SQL compiler then reads
// as it reads any join: every table after the first joins the tables
// before it through all the joins between them ("And"), inner unless the
// join keeps every row of one side.  A table no join reaches follows after
// a comma (every pairing of rows), and the tables joined to it after it.
// The relation bits of each join (its flag bits 0 and 1, none set counting
// as bit 0, the side whose fields are unique being the primary one; bit 2
// when it cascades deletes, bit 3 when it cascades key changes) are
// returned in the order the joins were written, for a join constraint's
// parts (bits 20 to 23 of their flags).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"

struct CatalogueItem;
struct QueryModel;
struct QueryPart;

// Leaves *text empty when the item has a table of its own (it compiles as
// that table's query) or holds no definition with a table.
Err query_build_join_tree(CatalogueItem* item, std::string* text, std::vector<uint32_t>* relation_bits);
// The statement of a model's tables and joins, as above; empty without
// tables.
Err query_model_join_text(const QueryModel* model, std::string* text, std::vector<uint32_t>* relation_bits);

// Sets the relation bits on the join parts of a compiled left-deep tree,
// the first written join the deepest.
void query_mark_relations(QueryPart* root, const std::vector<uint32_t>& relation_bits);

// The other way: a compiled tree's tables and joins put into the model,
// which is cleared first.  Every part that reads a table or query becomes a
// query table (an alias its name), in the tree's order from the left; every
// field-to-field equality of a join's condition becomes a join of the two
// tables, keeping every row of the side an outer join keeps.  Tables side
// by side without a join stay unjoined.  What the model cannot hold is
// refused, with the query's name, rather than left out: "BadJoin1" for two
// operands combined other than by a join of a known kind, "BadJoin2" for a
// join condition that is not an equality of a field of one table and a
// field of another.
Err query_apply(QueryModel* model, QueryPart* root);
