/*
 * Guards field_delete: the flags of the owning table's item decide whether the field may go.
 */
#include "fields/field_remove.h"

#include "fields/table_item.h"

Err field_remove(FieldDesc* field) {
  if (!field) return Err();
  const TableDesc* table = field->owner;
  // A table without an item of its own is judged by its head table's item.
  const TableItem* item = table ? (table->item ? table->item : (table->head ? table->head->item : nullptr)) : nullptr;
  if (item && (item->item_flags() & kItemSqlAggregate)) {
    const char* query = item->item_name();
    return err_make(1, "ErSQL12", query ? query : "");
  }
  field_delete(field);
  return Err();
}
