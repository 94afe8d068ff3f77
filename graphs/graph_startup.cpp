/*
 * Fills the starting defaults and three colour lists of graphs from application resource files.
 * Each file is read whole, converted to text and parsed into the caller's objects, and a failure
 * in one does not stop the rest.
 */
#include "graphs/graph_startup.h"

#include <fstream>
#include <sstream>

#include "graphs/graph_file.h"
#include "host/files/app_directory.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {
bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  // The loader skips a file that cannot be opened without reporting an error.
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  size_t replaced = 0;
  *out = graph_text_from_file(ss.str(), &replaced);
  return true;
}
}  // namespace

Err graph_startup_load(GraphDefaults* defaults, GraphPalettes* palettes) {
  // Holds the earliest error; later ones are dropped.
  Err first;
  std::string text;
  if (read_file(app_resource_path("DefaultGr"), &text))
    if (Err e = graphfile_read(nullptr, defaults, 0, text); e && !first) first = e;
  struct {
    const char* token;
    GraphColourList* list;
  } lists[] = {{"GraphColsF", &palettes->fill}, {"GraphColsL", &palettes->line}, {"GraphColsO", &palettes->outline}};
  for (auto& l : lists)
    if (read_file(app_resource_path(l.token), &text))
      if (Err e = graph_palette_load(l.list, 0xFFF, text); e && !first) first = e;
  return first;
}

}  // namespace qb::graphs
