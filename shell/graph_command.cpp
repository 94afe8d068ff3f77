/*
 * Turns the current table of a database window into a new graph by exporting the records to a
 * temporary file, reading the bytes back and building the graph from that text. The file is needed
 * only within the one call.
 */
#include "shell/graph_command.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dbwindows/document_window.h"
#include "dbwindows/view_state.h"
#include "graphs/graph_file.h"
#include "transfer/export_text.h"

namespace {

constexpr int32_t kGraphDataType = 0xC28;

// A file of our own in the system's temporary folder.
std::string temporary_name() {
  static std::atomic<int> serial{0};
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  // The process id keeps two running programs apart, and the counter keeps apart the calls within
  // one program.
  const std::string name = "quillbase-graph-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".gr1";
  return ((ec ? std::filesystem::path("/tmp") : dir) / name).string();
}

}  // namespace

Err graph_from_window(DocumentWindow* w, Graph** out) {
  *out = nullptr;
  TableDesc* table = w && w->view ? view_current_table_def(w->view) : nullptr;
  if (!table) return err_make(1, "ErNoDB");
  // The records go through the graph export, as a graph data file would.
  const std::string path = temporary_name();
  ExportCounts counts;
  Err e = export_table_to_text_file(table, path.c_str(), kGraphDataType, &counts);
  std::string bytes;
  if (!e) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    bytes = text.str();
  }
  // Removal comes before the error is returned, so that what a failed export wrote is removed too.
  std::remove(path.c_str());
  QB_TRY(e);
  size_t replaced = 0;
  return graph_new_from_data(graph_text_from_file(bytes, &replaced), out);
}
