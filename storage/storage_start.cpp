/*
 * Runs the installers of field, handle and cursor hooks in one fixed order.
 */
#include "storage/storage_start.h"

#include "catalogue/database_catalogue.h"
#include "storage/cursor_states.h"
#include "storage/database_handle.h"

void storage_install_hooks() {
  cat_install_field_services();
  dbhandle_install_services();
  cursor_install_record_hooks();
}
