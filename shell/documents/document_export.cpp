#include "shell/documents/document_export.h"

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/files/db_save.h"
#include "dbwindows/views/document_window.h"
#include "desktop/classes/modal_idle.h"
#include "graphs/graph_frame_io.h"
#include "host/files/file_ops.h"
#include "host/files/filetype.h"
#include "host/text/messages.h"
#include "layouts/model/layout_object.h"
#include "platform/common_dialogs.h"
#include "render/metafiles/emf_to_wmf.h"
#include "shell/documents/dialogue_folders.h"
#include "shell/documents/document_dialogues.h"
#include "shell/dialogues/save_box.h"
#include "shell/dialogues/save_dialogue.h"
#include "shell/dialogues/save_types.h"
#include "shell/app/string_table.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// The filter list of string `id`; "%03x" in it takes `type`.
std::vector<FileFilter> filters(int32_t id, int32_t type) {
  std::string text;
  app_load_string(id, &text);
  char three[16];
  std::snprintf(three, sizeof three, "%03x", unsigned(type) & 0xFFF);
  for (size_t at; (at = text.find("%03x")) != std::string::npos;) text.replace(at, 4, three);
  return file_filters_of(text);
}

// The extension of the first filter's pattern ("*.txt" gives "txt").
std::string extension_of(const std::vector<FileFilter>& list) {
  if (list.empty()) return "";
  std::string p = list.front().pattern;
  p = p.substr(0, p.find(';'));
  const size_t dot = p.find('.');
  if (dot == std::string::npos) return "";
  const std::string ext = p.substr(dot + 1);
  return ext == "*" ? "" : ext;
}

// The export flag is up while Save As runs, and down again however it ends.
struct ExportFlag {
  ExportFlag() { save_dialogue_set_exporting(true); }
  ~ExportFlag() { save_dialogue_set_exporting(false); }
  ExportFlag(const ExportFlag&) = delete;
  ExportFlag& operator=(const ExportFlag&) = delete;
};

bool window_alive(const DocumentWindow* w) {
  for (const DocumentWindow* d = dbwin_first(); d; d = d->next)
    if (d == w) return true;
  return false;
}

Err export_frame(DocumentWindow* w, LayoutObject* o) {
  const int32_t type = o->frame->value_type;
  FileDialogueRequest r;
  r.save = true;
  app_load_string(o->owner ? 2201 : 2200, &r.title);
  r.filters = filters(export_filter(type), type);
  r.default_extension = extension_of(r.filters);
  r.file_name = "Frame" + (r.default_extension.empty() ? std::string() : "." + r.default_extension);
  r.directory = dialogue_folder_of(w);
  r.not_latin1_message = msgs_lookup("FileLatin1");
  const FileDialogueAnswer a = file_dialogue_run(r, desktop_modal_idle());
  // The window, or the frame with it, may have gone while the dialogue was open.
  if (!a.chosen || !window_alive(w) || document_export_frame(w) != o) return Err();
  // A file already there is replaced only when the user says so.
  QB_TRY(db_save_confirm_replace(a.path.c_str()));
  std::vector<uint8_t> bytes;
  int32_t file_type = 0;
  QB_TRY(graph_frame_export_bytes(type, o->frame->text, a.filter_index, &bytes, &file_type));
  // Types beyond the twelve bits (the metafiles' own codes) record none.
  return windfile_save_typed(a.path.c_str(), file_type >= 0 && file_type <= 0xFFF ? file_type : kFileTypeMetafile,
                             bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace

LayoutObject* document_export_frame(DocumentWindow* w) {
  if (!w || !w->view) return nullptr;
  for (WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if ((o->flags & kObjSelected) && o->frame) return o->frame->text.empty() ? nullptr : o;
  return nullptr;
}

bool document_can_export(DocumentWindow* w) {
  if (!w || !w->view) return false;
  if (document_export_frame(w)) return true;
  for (WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if ((o->flags & kObjSelected) && o->frame) return false;  // a frame without contents
  const uint32_t mask = w->view->default_entry ? cat_layout_mask(w->view->default_entry) : kLayoutAllRights;
  return save_entry_choice(w->view_kind == 0, mask) != nullptr;
}

Err document_export(DocumentWindow* w) {
  if (!w) return Err();
  if (LayoutObject* o = document_export_frame(w)) return export_frame(w, o);
  ExportFlag flag;
  return appmenu_save_entry(w, true);
}

}  // namespace qb::shell
