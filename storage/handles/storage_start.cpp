/*
 * Runs three installers in turn, then routes the freeing of record buffers to recbuf_free().
 */
#include "storage/handles/storage_start.h"

#include "catalogue/database/database_catalogue.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/records/record_buffer.h"

void storage_install_hooks() {
  cat_install_field_services();
  dbhandle_install_services();
  cursor_install_record_hooks();
  // A table node's record buffer goes with the node.
  field_services().record_buffer_free = [](RecordBuffer* buffer, Err pending) {
    // The address is that of the lambda's own copy; the caller's pointer stays as it was.
    return recbuf_free(&buffer, std::move(pending));
  };
}
