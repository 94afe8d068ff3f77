// The graph windows' dialogue boxes, one open at a time, centred on the
// screen, each with texts of its own:
//   "Scaling"     the axis limits: Y maximum (3) and minimum (7), X minimum
//                 (5) and maximum (6) with their arrows (a step of 1), the
//                 origin (4), automatic (29); OK (1) checks and applies
//                 them ("axis4", "ArithD": the box stays), Cancel (30)
//   "DataTreat"   rows (0), columns (1) or matrix (2) for every data set;
//                 OK (3) rebuilds the fields (choices kept by name)
//   "proginfo"    the program's name, purpose and version (the token
//                 "version"), for no graph (null); OK (0) closes it
//   "fileInfoGr"  the graph's name, "Yes"/"No" modified, the type's name,
//                 the date and time; OK (0) closes it
//   "histograms"  the X (or Z) grouping: in steps (15) of a width (4),
//                 from a start (8), a count (12), each automatic or not
//                 (3, 7, 11), with arrows (a step of 1); or as a list (16,
//                 its text 17); OK (1) applies it (a bad list: its error,
//                 the box stays), Close (18)
//   "magnifier"   the zoom in per cent (3) with its arrows (1, 2: a step
//                 of 10); Scale (5) sets it, held to 1..999
// An applied change marks the graph modified and draws it again.
#pragma once

#include "desktop/core/wimp_blocks.h"
#include "graphs/graph_list.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

// kPrint: the print box ("PrintBoxGr"): the copies (1 to 999) and Print,
// which keeps the copies in the graph and prints it at once through the
// graph frame calls' print (direct, no further dialogue); Return in the
// copies acts as Print.
enum class GraphDialogue { kScaling, kDataTreat, kFileInfo, kZoom, kGroupingX, kGroupingZ, kProgInfo, kPrint };

Err graph_dialogue_open(Graph* graph, GraphDialogue which);
// The open dialogue's window (0: none) and its graph.
WindowHandle graph_dialogue_window();
Graph* graph_dialogue_graph();
// Closes the open dialogue (any graph's when `graph` is null).
void graph_dialogue_close(const Graph* graph = nullptr);

// The text colour box: a window from "dboxtcol" titled "ColT" is the
// colour picker (desktop/classes/colour_dialogue.h), which the window
// system's colour dialogue answers at once, starting from `initial`; the
// colour chosen goes to `chosen` (cancelled: the status 1, nothing).
Err graph_colour_dialogue(Graph* graph, uint32_t initial, Err (*chosen)(void* graph, uint32_t colour));

}  // namespace qb::graphs
