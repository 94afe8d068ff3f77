// The records of a relation that go with one record of either of its
// tables: for a record of the primary table the related records that
// refer to it, for a related record the primary record it refers to.
// Portals (recordviews/portals/portal_rows.h) show them row by row.
//
// The record is read through the fields of the table it comes from (a
// query's result or the table itself): each linked field is found there by
// name.  A record whose linked values are not all set has no partners.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"

struct DatabaseCatalogue;
struct RecordBuffer;
struct TableDesc;

struct RelatedRows {
  TableDesc* table = nullptr;         // the table the rows are read from; null: no such relation
  std::vector<int32_t> positions;     // positions of a table cursor on it, in the table's order
  // The linked fields lead the table's key: every record holding the link
  // values lies between the first position and the last.
  bool together = false;
};

// The other table of the relation numbered `number` as seen from a record
// of `from` (matched by name when `from` is a query's result): its related
// table, or its primary one for a record of the related table.  Null (and
// no error) when the item is no relation or links neither table.
Err relation_partner_table(DatabaseCatalogue* catalogue, int32_t number, const TableDesc* from, TableDesc** out);

// The partners of the record `record` of the table `from` (null record:
// none).
Err relation_partner_rows(DatabaseCatalogue* catalogue, int32_t number, const TableDesc* from, RecordBuffer* record,
                          RelatedRows* out);

// Puts the link values of `record` (a record of `from`) into `target`, the
// buffer of a new record of the partner table, so that the new record
// refers to it.  *linked false (and nothing written) when `from` is not
// the relation's primary side or a link value of `record` is not set.
Err relation_link_new_partner(DatabaseCatalogue* catalogue, int32_t number, const TableDesc* from, RecordBuffer* record,
                              RecordBuffer* target, bool* linked);
