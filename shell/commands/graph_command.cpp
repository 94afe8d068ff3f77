#include "shell/commands/graph_command.h"

#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/task.h"
#include "desktop/core/transfer.h"
#include "shell/app/app_messages.h"
#include "transfer/export_text.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int32_t kGraphDataType = 0xC28;

// A request waiting for its answer: the window it was sent for, that
// window's handle (a later window may be given the same address, never the
// same handle) and the message's reference.
struct Request {
  DocumentWindow* window;
  WindowHandle handle;
  int32_t reference;
};
std::vector<Request>& requests() {
  static std::vector<Request> list;
  return list;
}

TableDesc* table_of(DocumentWindow* w) {
  return w && dbwin_is_window(w) && w->view ? view_current_table_def(w->view) : nullptr;
}

// Writes the window's records as a graph data file (the transfer's saver).
Err save_records(const char* path, void* caller, int) {
  TableDesc* table = table_of(static_cast<DocumentWindow*>(caller));
  if (!table) return err_make(1, "ErNoDB");
  ExportCounts counts;
  return export_table_to_text_file(table, path, kGraphDataType, &counts);
}

// Takes the request of that reference off the list; its window if that
// window is still open, or null.
DocumentWindow* take_request(int32_t reference) {
  auto& list = requests();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->reference != reference) continue;
    const Request r = *it;
    list.erase(it);
    if (r.handle == 0 || !dbwin_is_window(r.window) || r.window->handle != r.handle) return nullptr;
    return r.window;
  }
  return nullptr;
}

}  // namespace

Err graph_request_send(DocumentWindow* w) {
  if (!table_of(w)) return err_make(1, "ErNoDB");
  // Registering again keeps the one record.
  QB_TRY(wind_register_event_handler(0, nullptr, nullptr, graph_request_answers, nullptr));
  int32_t m[6] = {24, 0, 0, 0, kMessageGraphRender, 0};
  QB_TRY(wimp_send_message(wimp::kUserMessageRecorded, m, wimp_task_handle(), 0));
  // The send stamped the message with its reference.
  requests().push_back({w, w->handle, m[wimp::kMsgMyRef]});
  return Err();
}

DocumentWindow* graph_request_pending(int32_t reference) {
  for (const Request& r : requests())
    if (r.reference == reference) return r.window;
  return nullptr;
}

Err graph_request_answers(WimpEvent* e, void*, int* claimed) {
  const int32_t reason = e->reason();
  if (reason != wimp::kUserMessage && reason != wimp::kUserMessageRecorded) return Err();
  const int32_t* m = e->data();
  const int32_t action = m[wimp::kMsgAction];
  if (action != kMessageGraphRendered && action != kMessageReplyWord) return Err();
  if (!graph_request_pending(m[wimp::kMsgYourRef])) return Err();
  *claimed = 1;
  DocumentWindow* w = take_request(m[wimp::kMsgYourRef]);
  // A window closed since its request sends nothing.
  if (!table_of(w)) return Err();
  if (action == kMessageReplyWord) return graph_request_send(w);
  const WindowHandle graph_window = m[wimp::kMsgData];
  if (graph_window == -1 || graph_window == 0) return Err();  // no graph: the graph part said why
  SaveDescription save;
  save.estimated_size = 1024;
  save.file_saver = save_records;
  save.caller = w;
  save.window = graph_window;
  save.x = save.y = 1;  // a place of its own, not the pointer's
  return xfer_send(w->handle, "SvGR", kGraphDataType, save);
}

}  // namespace qb::shell
