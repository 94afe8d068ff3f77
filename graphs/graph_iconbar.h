// The graph part's icon on the icon bar: icon kGraphIconBarIcon of the
// icon bar (window -2).  The program shows no icon bar; its events come as
// they would from one.
//   Select     a new graph window
//   Menu       the menu "IconBar" (Info: the program information box
//              "proginfo"; Quit: every graph closed, each modified one
//              asked about first; the program stays)
//   DataSave, DataLoad on the icon
//              the file opened as a new graph; a name that is a reply
//              word ("-reply(task,ref)") sends its reply instead and
//              opens nothing
//   HelpRequest  answered (the help service of the frames' calls)
// Events for other icons go on to the program's own icon-bar handler.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

constexpr int32_t kGraphIconBarIcon = 1;

// Registers the handler on window -2 and the graph part's task handler on
// every window (once a run; offered before the handlers registered
// earlier).
Err graph_iconbar_install();
Err graph_iconbar_handler(WimpEvent* event, void* handle, int* claimed);
// The task handler: a DataOpen of a graph file (&C28) opens it as a new
// graph, or sends the reply its name is a reply word for; a mode or
// palette change refreshes every graph's toolbox (not claimed).
Err graph_task_handler(WimpEvent* event, void* handle, int* claimed);
// The IconBar menu's entries: "GRInfo", "GRQuit"; `handled` false for
// others.
Err graph_iconbar_select(const char* entry, bool* handled);

}  // namespace qb::graphs
