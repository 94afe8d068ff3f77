/*
 * Writes a graph to a file, either under its own name or under one picked in the Save box, and can
 * also store its look as the defaults. Both ways of saving a graph end in write_to, called
 * directly or by the file dialogue, and a SaveRun carries the graph in and the outcome back. The
 * Save box's texts live on the stack and are reached through a 32-bit address region that exists
 * only while the box does.
 */
#include "graphs/graph_save.h"

#include "graphs/graph_layout.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "dbwindows/files/db_save.h"
#include "desktop/classes/file_dialogue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "graphs/graph_file.h"
#include "host/base/addr32.h"
#include "host/files/app_directory.h"
#include "host/files/file_ops.h"
#include "host/base/bytes.h"
#include "host/text/messages.h"
#include "host/text/utf8.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {

constexpr int32_t kGraphFileType = 0xC28;

struct SaveRun {
  Graph* graph = nullptr;
  bool done = false;
  // A name chosen in the Save box: a file already there under another
  // name than the graph's own is replaced only when the user says so.
  bool chosen = false;
};

Err write_to(const char* path, void* reference, int) {
  auto* run = static_cast<SaveRun*>(reference);
  // A graph that fails this test ends the save without an error, and `done` stays false.
  if (!graph_is_graph(run->graph)) return Err();
  if (run->chosen && run->graph->name != path) QB_TRY(db_save_confirm_replace(path));
  // The file is opened under the UTF-8 form of the name, while the graph keeps the Latin-1 bytes
  // it was given.
  QB_TRY(graph_save_file(run->graph->record, latin1_to_utf8(path).c_str()));
  run->done = true;
  return graph_set_modified(run->graph, path, false);
}

// The Save box's texts: its title and the name icon's buffer.
struct SaveBoxTexts {
  char title[64] = "";
  char name[256] = "";
};

Err save_box(Graph* g, bool* done) {
  const uint8_t* stored = template_find_block("SaveBox");
  if (!stored) return err_make(1, "ErrListTempl", "SaveBox");
  if (wimp::icon_count(stored) < 2) return err_make(1, "SaveIcon");
  SaveBoxTexts texts;
  std::snprintf(texts.title, sizeof texts.title, "%s", msgs_lookup("saveas2"));
  std::snprintf(texts.name, sizeof texts.name, "%s", msgs_lookup("save2"));
  uint32_t region = 0;
  // The window block has only 32-bit words for pointers, so the texts need a region to be
  // addressed. From here on errors are held in `e` rather than returned, so that the window and
  // the region are released on every path.
  QB_TRY(addr32_region_add(&texts, sizeof texts, &region));
  std::vector<uint8_t> block(wimp::window_size(wimp::icon_count(stored)));
  WindowHandle box = 0;
  Err e = template_copy(block.data(), block.size(), stored);
  if (!e) {
    uint8_t* b = block.data();
    put_le32(b + wimp::kTitleFlags, get_le32(b + wimp::kTitleFlags) | wimp::kIconText | wimp::kIconIndirected);
    put_le32(b + wimp::kTitleData, addr32_make(region, offsetof(SaveBoxTexts, title)));
    // -1 means there is no validation string.
    put_le32(b + wimp::kTitleData + 4, uint32_t(-1));
    put_le32(b + wimp::kTitleData + 8, sizeof texts.title);
    uint8_t* name = wimp::icon(b, 1);
    put_le32(name + wimp::kIconFlags, get_le32(name + wimp::kIconFlags) | wimp::kIconText | wimp::kIconIndirected);
    put_le32(name + wimp::kIconData, addr32_make(region, offsetof(SaveBoxTexts, name)));
    put_le32(name + wimp::kIconData + 4, uint32_t(-1));
    put_le32(name + wimp::kIconData + 8, sizeof texts.name);
    e = wimp_create_window(b, &box);
  }
  SaveRun run{g, false, true};
  // The callback uses `run` and the box uses `texts`, both locals, so this relies on the dialogue
  // being over when the call returns.
  if (!e) e = filedlg_run(box, kGraphFileType, 0, write_to, nullptr, 0, &run);
  if (box) wind_delete_window(box).ignore();
  addr32_region_remove(region);
  *done = run.done;
  return e;
}

}  // namespace

Err graph_save(Graph* g, bool* done) {
  *done = false;
  // The page's styles as its dialogues left them are saved too.
  graph_layout_adopt_styles(g);
  if (!g->name.empty() && g->name[0] == '/') {
    // `chosen` stays false: the graph is written to its own name, so no question about replacing
    // is asked.
    SaveRun run{g, false};
    QB_TRY(write_to(g->name.c_str(), &run, 1));
    *done = run.done;
    return Err();
  }
  return save_box(g, done);
}

Err graph_save_default(const Graph& g) {
  const std::string text = graphfile_text(g.record, false);
  GraphDefaults next = graph_defaults();
  // Reads the text back into a copy of the defaults before the file is touched, so text that does
  // not read leaves both the file and the defaults alone.
  QB_TRY(graphfile_read(nullptr, &next, 0, text));
  const std::string bytes = graph_text_to_file(text);
  const std::string path = app_resource_path("DefaultGr");
  QB_TRY(windfile_save_typed(path.c_str(), kGraphFileType, bytes.data(), static_cast<uint32_t>(bytes.size())));
  // Comes last, so the defaults change only after the file is written.
  graph_defaults_edit() = next;
  return Err();
}

}  // namespace qb::graphs
