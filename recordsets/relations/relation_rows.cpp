#include "recordsets/relations/relation_rows.h"

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "fields/field_desc.h"
#include "recordsets/relations/relation_list.h"
#include "recordsets/relations/relation_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/store_cursor.h"

namespace {

using rel_upkeep::Relation;

bool same_name(const FieldDesc* a, const FieldDesc* b) {
  const char* x = field_name(a);
  const char* y = field_name(b);
  return x && y && cat_names_equal(x, y);
}

// The field of `from` that stands for the table field: itself, or the one
// of that name (a query's result shows the table's fields by name).
FieldDesc* field_in(const TableDesc* from, FieldDesc* table_field) {
  if (table_field->owner == from) return table_field;
  for (FieldDesc* f = field_first(from); f; f = field_next(f))
    if (field_base_field(f) == table_field) return f;
  for (FieldDesc* f = field_first(from); f; f = field_next(f))
    if (same_name(f, table_field)) return f;
  return nullptr;
}

// The relation and which side `from` stands on: the fields of `from` that
// hold the link values, the other table and its linked fields.
struct Side {
  std::vector<FieldDesc*> mine, theirs;
  TableDesc* other = nullptr;
  bool from_primary = false;  // `from` is the relation's primary table
};

Err side_of(DatabaseCatalogue* cat, int32_t number, const TableDesc* from, Side* side) {
  if (!cat || !from || number < 0x40000 || number > 0x4FFFF) return Err();
  CatalogueItem* item = cat_find_item_by_number(cat, number);
  if (!item) return Err();
  Relation r;
  bool ok = false;
  QB_TRY(rel_upkeep::relation_of_item(item, &r, &ok));
  if (!ok) return Err();
  // The primary side first: a table related to itself shows the records
  // that refer to the one shown.
  for (int pass = 0; pass < 2 && !side->other; ++pass) {
    const std::vector<FieldDesc*>& here = pass == 0 ? r.primary_fields : r.related_fields;
    std::vector<FieldDesc*> mine;
    for (FieldDesc* f : here) {
      FieldDesc* m = field_in(from, f);
      if (!m) break;
      mine.push_back(m);
    }
    if (mine.size() != here.size()) continue;
    side->mine = std::move(mine);
    side->theirs = pass == 0 ? r.related_fields : r.primary_fields;
    side->other = pass == 0 ? r.related : r.primary;
    side->from_primary = pass == 0;
  }
  return Err();
}

}  // namespace

Err relation_partner_table(DatabaseCatalogue* catalogue, int32_t number, const TableDesc* from, TableDesc** out) {
  *out = nullptr;
  Side side;
  QB_TRY(side_of(catalogue, number, from, &side));
  *out = side.other;
  return Err();
}

Err relation_partner_rows(DatabaseCatalogue* catalogue, int32_t number, const TableDesc* from, RecordBuffer* record,
                          RelatedRows* out) {
  out->table = nullptr;
  out->positions.clear();
  out->together = false;
  Side side;
  QB_TRY(side_of(catalogue, number, from, &side));
  out->table = side.other;
  if (!side.other || !record) return Err();
  out->together = rel_upkeep::lead_the_key(side.other, side.theirs);
  rel_upkeep::Values want;
  QB_TRY(rel_upkeep::read_values(side.mine, record, 0, &want));
  if (rel_upkeep::any_null(want)) return Err();
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(side.other, nullptr, kLockNone, kCursorKindTable, &c));
  rel_upkeep::MatchWalk walk(c, side.theirs, want);
  Err e;
  for (;;) {
    bool found = false;
    if ((e = walk.next(&found)) || !found) break;
    int32_t position = -1;
    if ((e = cursor_get_position(c, &position, nullptr, nullptr, nullptr))) break;
    out->positions.push_back(position);
  }
  return cursor_close(c, e);
}

Err relation_link_new_partner(DatabaseCatalogue* catalogue, int32_t number, const TableDesc* from, RecordBuffer* record,
                              RecordBuffer* target, bool* linked) {
  *linked = false;
  Side side;
  QB_TRY(side_of(catalogue, number, from, &side));
  // Only a related record takes its link from the record it refers to: a
  // new primary record would have to change the record shown.
  if (!side.other || !side.from_primary || !record || !target) return Err();
  rel_upkeep::Values want;
  QB_TRY(rel_upkeep::read_values(side.mine, record, 0, &want));
  if (rel_upkeep::any_null(want)) return Err();
  for (size_t i = 0; i < side.theirs.size(); ++i) QB_TRY(recbuf_store_copy(side.theirs[i], target, &want.v[i]));
  *linked = true;
  return Err();
}
