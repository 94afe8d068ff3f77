#include "storage/storage_start.h"

#include "storage/cursor_states.h"
#include "storage/database_handle.h"

void storage_install_hooks() {
  dbhandle_install_services();
  cursor_install_record_hooks();
}
