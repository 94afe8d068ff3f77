// The graph description: a text of "##" command lines (chart kind, style,
// axis fields, groupings, limits, the ten text styles) and data sets, each
// a block of comma-separated data lines.
//
// The reader fills a graph, or with no graph the defaults (which may only
// set the appearance: a data line or a command from "DataSet" on is
// "parse10"; a DataTreatment line there is ignored).  Every error stops the
// read: syntax errors come as "parse1" with the line number, the fault and
// the offending token; "parse5", "parse6", "parse11", "parse16",
// "SynDnam", "SynMatL", "BadQuot" and "BuffOv" stand alone.  A failed read
// leaves the graph's data sets, fields and axis choices as they were;
// settings applied by earlier lines stay.  A read that succeeds keeps at
// most three data sets (the newest) and rebuilds the fields.
//
// The writer gives the text in a fixed order and format, each line ended
// by CR LF; without `full` only the appearance (the default graph file).
// Texts are Latin-1 inside; graph_text_from_file and graph_text_to_file
// convert at the edge (UTF-8 when the file is valid UTF-8, else Latin-1;
// written as UTF-8 without a mark).
#pragma once

#include <cstdint>
#include <string>

#include "graphs/graph_record.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

// The eleven keyword lists; `graph_keyword(list, index)`.
const char* graph_keyword(int list, int index);
int graph_keyword_count(int list);

Err graphfile_read(GraphRecord* graph, GraphDefaults* defaults, uint32_t source, const std::string& text);

// Lines go to `out` as (text, length, context); an error from it stops the write.
using GraphOutput = Err (*)(const char* text, size_t length, void* context);
Err graphfile_write(const GraphRecord& graph, bool full, GraphOutput out, void* context);
// The same into a string.
std::string graphfile_text(const GraphRecord& graph, bool full);

// Edge conversion: bytes of a file to the Latin-1 text (`replaced` counts
// characters read as "?"), and Latin-1 text to the UTF-8 bytes written.
std::string graph_text_from_file(const std::string& bytes, size_t* replaced);
std::string graph_text_to_file(const std::string& latin1);

// Reads a file into a graph, converting at the edge.
Err graph_load_file(GraphRecord* graph, const char* path);
Err graph_save_file(const GraphRecord& graph, const char* path);

}  // namespace qb::graphs
