// The "Graphs" command of a database window: the records of the window's
// table become the data of a new graph window (fields named by the
// table's fields), ready for its axes to be chosen.
//
// It is an exchange of messages with the graph part, as between two
// programs: the window asks for a graph (0x82130, recorded, 24 bytes, word
// 5 = 0); the graph part makes one and answers 0x82131 with its window's
// handle in word 5 (-1 when none could be made), or 0x82133 to be asked
// again; on 0x82131 the window sends its records to the graph window as a
// graph data file (type &C28, leaf "SvGR") through the data transfer
// protocol, and the graph window loads them.  Answers are matched to the
// request by its reference; a window closed meanwhile sends nothing.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

// Sends the graph request for the window: "ErNoDB" (nothing sent) when it
// shows no table.  The graph comes as the queued messages are handled.
Err graph_request_send(DocumentWindow* window);
// The handler (window 0) of the answers to graph requests; registered by
// graph_request_send.
Err graph_request_answers(WimpEvent* event, void* handle, int* claimed);
// The window whose request is waiting for an answer of this reference
// (null: none).
DocumentWindow* graph_request_pending(int32_t reference);

}  // namespace qb::shell
