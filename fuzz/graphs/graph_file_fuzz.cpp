// Any text read as a graph description: an error names a line within the
// text; a text that reads is written, read and written again the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphs/graph_draw.h"
#include "graphs/graph_file.h"

using namespace qb::graphs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  GraphDefaults defaults;
  GraphRecord graph(defaults);
  Err e = graphfile_read(&graph, &defaults, 0, text);
  if (e) {
    int line = 0;
    if (sscanf(e.text(), "Error in Graph file at line %d", &line) == 1) {
      int lines = 1;
      for (char c : text) lines += c == '\n' || c == '\r';
      if (line < 1 || line > lines) abort();
    }
    return 0;
  }
  std::string first = graphfile_text(graph, true);
  GraphRecord again(defaults);
  if (Err e2 = graphfile_read(&again, &defaults, 0, first)) {
    fprintf(stderr, "rereading failed: %s\n%s", e2.text(), first.c_str());
    abort();
  }
  std::string second = graphfile_text(again, true);
  if (second != first) {
    fprintf(stderr, "first:\n%s\nsecond:\n%s", first.c_str(), second.c_str());
    abort();
  }
  // Drawn: a picture or an error, never a crash.
  std::vector<uint8_t> file;
  GraphPalettes palettes;
  graph_draw_file(again, palettes, &file).ignore();
  // The appearance alone reads into the defaults.
  GraphDefaults d2;
  if (graphfile_read(nullptr, &d2, 0, graphfile_text(graph, false))) abort();
  return 0;
}
