// The records an UPDATE or DELETE over joined tables changes, chosen before
// any is changed.
//
// A statement such as
//   UPDATE people, Orders SET people.Age = Orders.Qty WHERE people.Name = Orders.Who
// changes the records of one table (the target: the table of the fields
// it sets; for a DELETE, the first table of its From list) that some row
// of the join passes.  The rows are those of the SELECT of the target's
// key fields and the SET values over the same tables and condition,
// compiled and read as any SELECT is (so the join is planned as a SELECT's
// is); each target record is chosen once, with the values of the first
// row that names it, as SQL's UPDATE ... FROM does.
#pragma once

#include <vector>

#include "fields/typed_value.h"
#include "host/base/error.h"

struct FieldDesc;
struct QueryPart;
struct TableDesc;

// One chosen record: its key (the target's key fields, in order) and the
// values for `sets` (converted to their target fields' types), all owned.
struct JoinedActionRow {
  std::vector<TypedValue> key, values;
};

// Whether the statement's tables are more than one table read directly.
bool joined_action_over_join(const QueryPart* root);

// The target table of an UPDATE (kind 4) or DELETE (kind 5) over joined
// tables: "ErJoinTarget" when an UPDATE sets fields of more than one table
// or the target is read twice (it could not be told which read a row
// changes), "ErNoKey" when it has no key fields to find its records by.
Err joined_action_target(const QueryPart* root, int32_t kind, TableDesc** target_out);

// The chosen records, in the order the SELECT gives them.  `keys` are the
// target's key fields, `sets` the statement's SET items and `targets`
// their fields in the target.
Err joined_action_rows(QueryPart* root, TableDesc* target, const std::vector<FieldDesc*>& keys,
                       const std::vector<FieldDesc*>& sets, const std::vector<FieldDesc*>& targets,
                       std::vector<JoinedActionRow>* rows_out);

// Keeps the first row of each key (a record that several rows pass is
// changed once, by the first of them), freeing the rest; the rows end in
// key order.
void joined_action_rows_keep_first(const std::vector<FieldDesc*>& keys, const std::vector<FieldDesc*>& targets,
                                   std::vector<JoinedActionRow>* rows);

// Frees what the rows own.
void joined_action_rows_free(std::vector<JoinedActionRow>* rows, const std::vector<FieldDesc*>& keys,
                             const std::vector<FieldDesc*>& targets);
