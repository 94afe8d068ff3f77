/*
 * Moves data between a graph page's selected frame and files on disk by way of the open and save
 * dialogues. Both directions first ask whether the frame can take part, then build a request from
 * string resources, run the dialogue and hand the chosen path to the graph code. When exporting,
 * the filter list also supplies the default extension.
 */
#include "shell/documents/graph_frame_files.h"

#include <cstdio>
#include <string>

#include "desktop/classes/modal_idle.h"
#include "graphs/graph_frame_io.h"
#include "host/files/filetype.h"
#include "host/text/messages.h"
#include "platform/common_dialogs.h"
#include "shell/documents/document_dialogues.h"
#include "shell/app/string_table.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// The filter list of string `id`; "%03x" in it takes `type`.
std::vector<FileFilter> filters(int32_t id, int32_t type) {
  std::string text;
  app_load_string(id, &text);
  if (text.find("%03x") != std::string::npos) {
    char three[16];
    // Only the low twelve bits are printed, so 0xC28 gives "c28" and 0x42F81 would give "f81". The
    // digits never contain "%03x", so the replacing loop ends.
    std::snprintf(three, sizeof three, "%03x", unsigned(type) & 0xFFF);
    for (size_t at; (at = text.find("%03x")) != std::string::npos;) text.replace(at, 4, three);
  }
  return file_filters_of(text);
}

// The extension of a filter's first pattern ("*.txt" gives "txt").
std::string extension_of(const std::vector<FileFilter>& list) {
  if (list.empty()) return "";
  const std::string& p = list.front().pattern;
  const size_t dot = p.find('.');
  if (dot == std::string::npos) return "";
  // For "*.gr1;*.ksg" the dot is at 1 and the semicolon at 5, so the three characters from
  // position 2 are taken: "gr1".
  const std::string ext = p.substr(dot + 1, p.find(';') == std::string::npos ? std::string::npos : p.find(';') - dot - 1);
  return ext == "*" ? "" : ext;
}

}  // namespace

Err graph_import_into_frame(Graph* g) {
  if (!graph_frame_can_import(*g)) return Err();
  FileDialogueRequest r;
  r.save = false;
  app_load_string(2101, &r.title);
  r.filters = filters(import_frame_filter(graph_frame_kind(*g)), 0);
  r.not_latin1_message = msgs_lookup("FileLatin1");
  const FileDialogueAnswer a = file_dialogue_run(r, desktop_modal_idle());
  // The graph may have gone while the dialogue was open.
  if (!a.chosen || !graph_is_graph(g)) return Err();
  return graph_frame_import(g, a.path.c_str());
}

Err graph_export_from_frame(Graph* g) {
  if (!graph_frame_can_export(*g)) return Err();
  const int32_t type = graph_frame_contents_type(*g);
  FileDialogueRequest r;
  r.save = true;
  app_load_string(2201, &r.title);
  r.filters = filters(export_filter(type), type);
  r.default_extension = extension_of(r.filters);
  r.file_name = "Frame" + (r.default_extension.empty() ? std::string() : "." + r.default_extension);
  r.not_latin1_message = msgs_lookup("FileLatin1");
  const FileDialogueAnswer a = file_dialogue_run(r, desktop_modal_idle());
  if (!a.chosen || !graph_is_graph(g)) return Err();
  // The filter index goes along because the filter picked decides the form written.
  return graph_frame_export(g, a.path.c_str(), a.filter_index);
}

}  // namespace qb::shell
