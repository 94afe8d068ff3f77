#include "shell/dialogues/save_box.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/files/db_save.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/new_database.h"
#include "dbwindows/views/view_state.h"
#include "desktop/classes/file_dialogue.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/files/file_ops.h"
#include "net/server/event_log.h"
#include "shell/dialogues/save_box_fields.h"
#include "shell/dialogues/save_dialogue.h"
#include "shell/dialogues/save_types.h"
#include "shell/printing/text_report.h"
#include "storage/handles/database_handle.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int32_t kHeadingsIcon = 4;

using Writer = SaveBoxWriter;

// The server log: this run's entries as text, written beside the target
// and renamed over it when whole.
Err save_server_log(const char* name, DocumentWindow*, int32_t) {
  const std::string text = event_log_text();
  return windfile_save_typed(name, 0xFFF, text.data(), static_cast<uint32_t>(text.size()));
}

Writer writer_of(const char* entry) {
  if (std::strcmp(entry, "FLsave") == 0 || std::strcmp(entry, "SaveData") == 0) return db_save_database;
  if (std::strcmp(entry, "SaveCSV") == 0) return db_save_csv;
  if (std::strcmp(entry, "SaveTSV") == 0) return db_save_text;
  // The formatted report, as it would print in draft (a column listing
  // of the table is no report of the layout).
  if (std::strcmp(entry, "SaveRprt") == 0) return text_report_save;
  if (std::strcmp(entry, "SaveDraw") == 0) return db_save_draw;
  if (std::strcmp(entry, "SaveGrph") == 0) return db_save_graph_data;
  if (std::strcmp(entry, "SvrLogSv") == 0) return save_server_log;
  return nullptr;
}

// Puts text into an indirected buffer of the copied definition (title or
// icon data), cut to its room.
void put_indirected(const uint8_t* data, const std::string& text) {
  size_t room = 0;
  char* buffer = addr32_resolve(get_le32(data), &room);
  const size_t size = std::min<size_t>(room, get_le32(data + 8));
  if (!buffer || size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// The Save box of the row: its title and proposed name set.
Err make_box(const SaveType& row, const std::string& title, const std::string& name, std::vector<uint8_t>* block,
             WindowHandle* out) {
  const uint8_t* stored = template_named(row.box_template);
  if (!stored) return err_make(0x81A07, "NoTemp", row.box_template);
  block->assign(wimp::window_size(wimp::icon_count(stored)), 0);
  QB_TRY(template_copy(block->data(), block->size(), stored));
  if (wimp::uword(block->data(), wimp::kTitleFlags) & wimp::kIconIndirected)
    put_indirected(block->data() + wimp::kTitleData, title);
  if (wimp::icon_count(block->data()) > 1) {
    const uint8_t* icon = wimp::icon(block->data(), 1);
    if (wimp::uword(icon, wimp::kIconFlags) & wimp::kIconIndirected) put_indirected(icon + wimp::kIconData, name);
  }
  QB_TRY(wimp_create_window(block->data(), out));
  // The CSV and tab boxes show the "Headings" option as it was last left.
  if (wimp::icon_count(block->data()) > kHeadingsIcon) {
    const Err e = wimp_set_icon_selected(*out, kHeadingsIcon, save_box_headings());
    if (e) {
      wimp_delete_window(*out).ignore();
      *out = 0;
      return e;
    }
  }
  return Err();
}

// The name a save box proposes for the window's data: its own file, else
// the file it was read from (a text or foreign file opened as a database,
// which the save dialogue gives a database extension), in that file's
// folder.  A new database's scratch file is no name to propose.
std::string proposed_name(const DocumentViewData* view) {
  if (!view) return "";
  if (view->file_name[0]) return view->file_name;
  const DatabaseHandle* handle = view->handle;
  if (!handle || !handle->link.has_file()) return "";
  const std::string read_from = handle->link.file_name();
  return dbwin_is_scratch(read_from) ? "" : read_from;
}

}  // namespace

std::string save_box_beside(const DocumentViewData* view, const std::string& name) {
  const std::string file = view ? proposed_name(view) : "";
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos || name.empty() || name.find('/') != std::string::npos ||
      slash + 1 + name.size() >= 256)
    return name;
  return file.substr(0, slash + 1) + name;
}

Err appmenu_save_box(DocumentWindow* w, const char* entry_name, bool save_as) {
  if (!w || !entry_name) return Err();
  const SaveType& row = save_type_of(entry_name);
  const Writer writer = writer_of(row.entry);
  if (!writer) return err_make(1, "NoSaveType", entry_name);
  const DocumentViewData* view = w->view;
  const char* own = view ? view->file_name : "";
  const bool own_row = row.own_name_first;
  if (!save_as && own_row && own[0]) return db_save_setup(w, own, 0, nullptr, kSaveTypeDatabase, 0);
  const bool subset = view && view->subset;
  std::vector<uint8_t> block;
  WindowHandle box = 0;
  const std::string proposed = proposed_name(view);
  std::string name = save_type_default_name(row, subset, proposed.c_str());
  // An export's own name ("CSV.txt", "Report.txt") goes beside the
  // window's file, not wherever the program was started.
  // (The CSV and tab boxes show the leaf; their Save does the same.)
  const bool own_box = std::strcmp(row.box_template, "SaveBox2") == 0;
  if (!own_box) name = save_box_beside(view, name);
  QB_TRY(make_box(row, save_type_title(row, subset), name, &block, &box));
  // The CSV and tab boxes are the program's own, with their Fields menu
  // and Headings option: they stay open until a file is written or they
  // are closed.  Top left at the pointer's x - 64, y + 12.
  if (std::strcmp(row.box_template, "SaveBox2") == 0) {
    int32_t pointer[5] = {};
    if (wimp_get_pointer_info(pointer)) pointer[0] = pointer[1] = 400;
    return save_box_fields_open(w, box, std::move(block), static_cast<int32_t>(row.file_type), writer,
                                pointer[0] - 64, pointer[1] + 12);
  }
  // The dialogue may turn the save into another (shell/dialogues/save_dialogue.h).
  SaveBoxJob job{w, writer};
  const Err e =
      filedlg_run(box, static_cast<int32_t>(row.file_type), 0, save_dialogue_proc(writer), nullptr, 0, &job);
  const Err d = wimp_delete_window(box);
  return e ? e : d;
}

Err appmenu_save_entry(DocumentWindow* w, bool save_as) {
  if (!w) return Err();
  const uint32_t mask = w->view && w->view->default_entry ? cat_layout_mask(w->view->default_entry) : kLayoutAllRights;
  const char* entry = save_entry_choice(w->view_kind == 0, mask);
  return entry ? appmenu_save_box(w, entry, save_as) : Err();
}

}  // namespace qb::shell
