// Stand-in for the database document (CQuillbaseDoc) until it is built.
#include "shell/quillbase_doc.h"

#include <cstdint>

#include "desktop/core/event_queue.h"
#include "desktop/core/task.h"
#include "shell/app_start.h"

Err quillbase_doc_new() {
  if (!app_start_state().complete) return Err::status(1);
  return err_make(1, "NoNewDb:New databases cannot be made yet.");
}

Err quillbase_doc_open(const char* path, int32_t open_as) {
  wimp_dispatch_enter();
  Err e = task_load_file(nullptr, path, open_as, 1);
  wimp_dispatch_leave();
  return e;
}
