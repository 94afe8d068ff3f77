// Stand-in for the database document (CQuillbaseDoc) until it is built.
#include "shell/quillbase_doc.h"

#include <cstdint>

#include "dbwindows/open_window.h"
#include "dbwindows/document_window.h"
#include "dbwindows/record_navigation.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/task.h"
#include "host/file_ops.h"
#include "shell/app_start.h"
#include "storage/file_drivers.h"
#include "storage/store_cursor.h"

Err quillbase_doc_new() {
  if (!app_start_state().complete) return Err::status(1);
  return err_make(1, "NoNewDb:New databases cannot be made yet.");
}

Err quillbase_doc_open(const char* path, int32_t open_as) {
  int type = open_as;
  if (type < 0 && file_read_catinfo(path, &type, nullptr, nullptr, nullptr)) type = -1;
  wimp_dispatch_enter();
  Err e;
  if (file_type_is_database(type)) {
    // The program's own files open in their database window; the window
    // list keeps it, so the document needs no more than the call.
    DocumentWindow* window = nullptr;
    e = dbwin_open_file(-1, path, nullptr, true, &window);
    // A record view starts on the first record, with its count shown.
    if (!e && window && window->view_kind > 0) e = dbwin_refresh(window, kMoveFirst);
  } else {
    e = task_load_file(nullptr, path, open_as, 1);
  }
  wimp_dispatch_leave();
  return e;
}
