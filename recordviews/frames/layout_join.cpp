/*
 * Decides whether a layout's record can show the fields of a given table, by searching the field
 * list held by the head of its chain.
 */
#include "recordviews/frames/layout_join.h"

#include "fields/field_desc.h"
#include "layouts/model/layout_object.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

bool fieldlist_shows_table(const TableDesc* list, int32_t table) {
  if (!list || table < 0) return false;
  if (list->table_number == table) return true;
  for (const FieldDesc* f = field_first(list); f; f = field_next(f)) {
    // Down the field's source chain (bounded: a damaged chain cannot loop).
    int depth = 0;
    // Starts at the field itself, so both its own table and those further down its sources count.
    for (const FieldDesc* s = f; s && depth < 64; s = s->source, ++depth)
      if (s->owner && s->owner->table_number == table) return true;
  }
  return false;
}

Err frames_join_for_window(WindowRecord* target, DatabaseCatalogue* database, int32_t table) {
  if (!target) return err_make(1, "ErJnTab");
  if (record_parent_record(target)) return err_make(1, "ErJnBd");
  // A later record of a chain defers to the head's database and field list.
  const WindowRecord* head = target->head ? target->head : target;
  // Table numbers are compared below as bare numbers, so two known databases must be the same one
  // first.
  if (database && head->database && head->database != database) return err_make(1, "ErJnTab");
  return fieldlist_shows_table(head->fields, table) ? Err() : err_make(1, "ErJnTab");
}

}  // namespace qb::recordviews
