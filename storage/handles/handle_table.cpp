/*
 * Guards the catalogue's table search, so callers may pass a null handle or one without a
 * catalogue.
 */
#include "storage/handles/handle_table.h"

#include "catalogue/tables/table_list.h"
#include "storage/handles/database_handle.h"

TableDesc* dbhandle_find_table(const DatabaseHandle* handle, int32_t table) {
  if (!handle || !handle->catalogue) return nullptr;
  return cat_find_table(handle->catalogue, table);
}
