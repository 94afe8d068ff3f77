// A file loaded into the selected frame of a graph's page, and the selected
// frame's contents written to a file ("Import into frame...", "Export from
// frame...").  The frame is the first selected frame of the page.
//
// Loading: a text file goes into the frame as its text (UTF-8, else read as
// Latin-1; characters Latin-1 lacks become "?"; CR LF and lone CRs are line
// feeds; other control characters become spaces, so that no file starts a
// live date or time code); pictures (Draw, sprite, BMP, JPEG, GIF, enhanced
// and Windows metafiles) go in as they are and the frame shows a picture.
// Any other type is "GrFrType" and the frame keeps its value.  The page is
// the graph's view, not its data: the graph is not marked modified, and
// drawing it again makes the page anew.
//
// Writing: the contents' type and the filter chosen (1 the first) decide
// the form: Draw and bitmap contents 1 as they are, 2 Windows metafile, 3
// placeable metafile, 4 enhanced metafile; sprites 1 as they are, 2 a
// bitmap, 3 to 5 the three metafiles; an enhanced metafile 1 enhanced, 2
// Windows, 3 placeable; a Windows metafile 1 placeable, 2 Windows, 3
// enhanced; text with CR dropped and every LF written as CR LF (UTF-8);
// any other index the contents as they are.  The file is written beside the
// target and renamed over it when whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphs/graph_list.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::layouts { struct LayoutObject; }

namespace qb::graphs {

// The first selected object of the page with a frame, or null.
LayoutObject* graph_frame_selected(Graph& graph);
// Import is offered with a frame selected; export when the selected
// frame holds at least one byte.
bool graph_frame_can_import(Graph& graph);
bool graph_frame_can_export(Graph& graph);
// The selected frame's display kind (0 text, 1 picture, 2 Boolean, 3 file
// icon; 0 with none) and its contents' type (-1 with none).
uint32_t graph_frame_kind(Graph& graph);
int32_t graph_frame_contents_type(Graph& graph);

// Loads the file at `path` (Latin-1; its type from host/files/filetype.h) into
// the selected frame.  Nothing selected: nothing.
Err graph_frame_import(Graph* graph, const char* path);
// The bytes of a file of `type` as a frame takes them (text converted as
// above); "GrFrType" for a type no frame shows.
Err graph_frame_value_of(int32_t type, const std::vector<uint8_t>& file, int32_t* value_type,
                         std::string* value);

// Writes the selected frame's contents to `path` (Latin-1) in the form of filter
// `index`.  Nothing to write: nothing.
Err graph_frame_export(Graph* graph, const char* path, int index);
// The bytes written for contents of `type` with filter `index`, and the
// file type they are written with.
Err graph_frame_export_bytes(int32_t type, const std::string& contents, int index, std::vector<uint8_t>* out,
                             int32_t* file_type);

}  // namespace qb::graphs
