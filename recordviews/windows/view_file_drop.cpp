#include "recordviews/windows/view_file_drop.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_services.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/task.h"
#include "desktop/core/transfer.h"
#include "desktop/core/upper_hooks.h"
#include "desktop/core/wimp_blocks.h"
#include "layouts/frames/field_focus.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/windows/transfer_caller.h"
#include "storage/files/file_drivers.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

// Whether two names lead to one file: the same name without case (the
// program's own rule for names), or the same file reached another way
// (a relative name, a link).
bool same_file(const char* a, const char* b) {
  if (!a[0] || !b[0]) return false;
  if (::strcasecmp(a, b) == 0) return true;
  struct stat sa {}, sb {};
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether the offer comes from a window of this program on the same
// database file (its save dragged onto this window).
bool offered_by_own_database(const DocumentWindow* w, const WimpEvent* event) {
  const int32_t* m = event->data();
  if (m[wimp::kMsgSender] != wimp_task_handle() || !file_type_is_database(m[wimp::kMsgData + 5])) return false;
  if (!xfer_sending()) return false;
  const DocumentWindow* from = dbwin_find_by_handle(wind_transfer_owner());
  return from && from->view && same_file(from->view->file_name, w->view->file_name);
}

// DataSaveAck naming the database's own file: the sender saves there and
// then offers the file by DataLoad, which imports nothing (it is this
// database's own).
Err answer_with_own_file(const DocumentWindow* w, const WimpEvent* event) {
  const char* name = w->view->file_name;
  const size_t length = std::strlen(name);
  if (length > xfer::kMaxName) return err_make(484, "ErBuffOv:Buffer overflow");
  WimpEvent ack = *event;
  int32_t* m = ack.data();
  m[wimp::kMsgSize] = int32_t((xfer::kName + length + 1 + 3) & ~size_t{3});
  m[wimp::kMsgYourRef] = event->data()[wimp::kMsgMyRef];
  m[wimp::kMsgAction] = wimp::kActionDataSaveAck;
  char* bytes = reinterpret_cast<char*>(m);
  std::memset(bytes + xfer::kName, 0, xfer::kMaxMessageSize - xfer::kName);
  std::memcpy(bytes + xfer::kName, name, length);
  return wimp_send_message(wimp::kUserMessage, m, event->data()[wimp::kMsgSender], 0);
}

// The loader of a received file: the view's own file is left alone; any
// other is imported into the view's table once the record being edited
// is stored.  The transfer has already turned the message's name into a
// host path.
Err import_dropped(void* caller, const char* path, int32_t file_type, int) {
  DocumentWindow* w = window_of_transfer_caller(caller);
  if (!w || !w->view) return Err();
  // Paths of any length: the host's names are not cut to a buffer.
  const std::string expanded(path ? path : "");
  if (same_file(expanded.c_str(), w->view->file_name)) return Err();
  if (w->view->editing) QB_TRY(dbwin_store_edited_record_default(w));
  // Storing may ask, and the window may have gone meanwhile.
  if (!dbwin_is_window(w)) return Err();
  return upper().import_file(w->handle, file_type, expanded.c_str());
}

}  // namespace

Err dbview_drop_file(DocumentWindow* w, WimpEvent* event, int* claimed) {
  if (!w || !w->view) return Err();
  if (view_has_layout(w->view)) {
    // Taken here, so that nothing else opens the file behind the refusal.
    *claimed = 1;
    return err_make(1, "ErLayImp");
  }
  const int32_t action = event->data()[wimp::kMsgAction];
  if (action != wimp::kActionDataSave && action != wimp::kActionDataLoad) return Err();
  *claimed = 1;
  // A read-only window takes nothing dropped: a beep, and no transfer is
  // started, so the sender keeps its data and nothing reaches the records.
  if (layout_window_read_only(w->view->first_chain)) {
    record_view_beep();
    return Err();
  }
  if (action == wimp::kActionDataSave && offered_by_own_database(w, event)) return answer_with_own_file(w, event);
  return xfer_reply(event, import_dropped, nullptr, nullptr, nullptr, transfer_caller_of(w));
}

void view_file_drop_install() { window_services().load_file = dbview_drop_file; }

}  // namespace qb::recordviews
