/*
 * Answers the events of the graph icon and the messages sent to the whole task. Clicks make a new
 * graph or open the menu, and files arriving by any of the three transfer messages go through
 * xfer_reply to open_as_graph. An event is claimed only once it is known to be the graph part's,
 * so the rest passes on to other handlers.
 */
#include "graphs/graph_iconbar.h"

#include <string>

#include "desktop/core/handlers.h"
#include "desktop/core/transfer.h"
#include "graphs/graph_dialogues.h"
#include "graphs/graph_frames.h"
#include "graphs/graph_list.h"
#include "graphs/graph_toolbox.h"
#include "graphs/graph_window.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {

constexpr int32_t kIconBar = -2, kSelect = 4, kMenu = 2, kGraphFileType = 0xC28,
                  kMessageModeChange = 0x400C1, kMessagePaletteChange = 9;

bool is_message(int32_t reason) { return reason == wimp::kUserMessage || reason == wimp::kUserMessageRecorded; }

// A file given to the icon opens as a new graph, unless its name is a
// reply word.
Err open_as_graph(void*, const char* path, int32_t, int) {
  // Without this hook no name counts as a reply word, and each path is opened as a graph.
  if (graph_frame_calls().reply_word) {
    int is_reply = 0;
    QB_TRY(graph_frame_calls().reply_word(path, &is_reply));
    if (is_reply) return Err();
  }
  Graph* g = nullptr;
  return graph_open_file(path, &g);
}

}  // namespace

Err graph_iconbar_install() {
  QB_TRY(wind_register_event_handler(0, nullptr, nullptr, graph_task_handler, nullptr));
  return wind_register_event_handler(kIconBar, nullptr, nullptr, graph_iconbar_handler, nullptr);
}

Err graph_task_handler(WimpEvent* e, void*, int* claimed) {
  if (!is_message(e->reason())) return Err();
  const int32_t* m = e->data();
  if (m[wimp::kMsgAction] == kMessageModeChange || m[wimp::kMsgAction] == kMessagePaletteChange) {
    // The toolboxes' looks follow the screen (their pixel shape); the
    // message goes on to the others.
    for (int i = 0; Graph* g = graph_at(i); ++i)
      if (g->toolbox.window) QB_TRY(toolbox_refresh(g));
    return Err();
  }
  // Another file type is left unclaimed, so that another handler can still take the message.
  if (m[wimp::kMsgAction] != xfer::kDataOpen || m[10] != kGraphFileType) return Err();
  *claimed = 1;
  return xfer_reply(e, open_as_graph, nullptr, nullptr, nullptr, nullptr);
}

Err graph_iconbar_handler(WimpEvent* e, void*, int* claimed) {
  if (e->reason() == wimp::kMouseClick) {
    // Clicks on other icons pass on unclaimed; on this icon even a button with no action is
    // claimed.
    if (e->word[4] != kIconBar || e->word[5] != kGraphIconBarIcon) return Err();
    *claimed = 1;
    if (e->word[3] == kSelect) {
      Graph* g = nullptr;
      return graph_new(&g, true);
    }
    if (e->word[3] == kMenu && graph_frame_calls().open_iconbar_menu) return graph_frame_calls().open_iconbar_menu();
    return Err();
  }
  if (!is_message(e->reason())) return Err();
  const int32_t* m = e->data();
  const int32_t action = m[wimp::kMsgAction];
  if (action == wimp::kActionHelpRequest) {
    // Help for the icon: the help service answers nothing here.
    if (m[8] == kIconBar && m[9] == kGraphIconBarIcon) *claimed = 1;
    return Err();
  }
  if (action != xfer::kDataSave && action != xfer::kDataLoad) return Err();
  // The transfer messages keep the window and icon in words 5 and 6, the help request in words 8
  // and 9.
  if (m[5] != kIconBar || m[6] != kGraphIconBarIcon) return Err();
  *claimed = 1;
  return xfer_reply(e, open_as_graph, nullptr, nullptr, nullptr, nullptr);
}

Err graph_iconbar_select(const char* entry, bool* handled) {
  // A null entry becomes an empty string, matches neither name and ends with `handled` false.
  const std::string e(entry ? entry : "");
  *handled = true;
  if (e == "GRInfo") return graph_dialogue_open(nullptr, GraphDialogue::kProgInfo);
  if (e == "GRQuit") {
    // Newest first; a graph the user keeps stops the round.
    while (graph_count() > 0) {
      // The count is read afresh each round because closing shortens the list. With three graphs,
      // keeping the second closes the third and leaves the first unasked.
      Graph* g = graph_at(graph_count() - 1);
      QB_TRY(graph_close_query(g, true, false));
      // g may be gone after the query, so it is only looked up here, not used. Without this return
      // a kept graph would be asked about again and again.
      if (graph_is_graph(g)) return Err();
    }
    return Err();
  }
  *handled = false;
  return Err();
}

}  // namespace qb::graphs
