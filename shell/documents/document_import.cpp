#include "shell/documents/document_import.h"

#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/classes/modal_idle.h"
#include "desktop/core/upper_hooks.h"
#include "fields/field_desc.h"
#include "host/files/catinfo.h"
#include "host/files/file_ops.h"
#include "host/files/filetype.h"
#include "host/text/messages.h"
#include "host/text/utf8.h"
#include "layouts/model/layout_object.h"
#include "platform/common_dialogs.h"
#include "dbwindows/files/open_window.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_file_drop.h"
#include "recordviews/frames/record_display.h"
#include "shell/documents/dialogue_folders.h"
#include "shell/documents/document_dialogues.h"
#include "shell/app/string_table.h"
#include "transfer/text_encoding.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int32_t kImportCsv = 0xDFE, kImportText = 0xFFF;
constexpr int kImportAllFilter = 5;

bool window_still_open(const DocumentWindow* w) {
  for (const DocumentWindow* d = dbwin_first(); d; d = d->next)
    if (d == w) return true;
  return false;
}

// The open dialogue; the path chosen, or false when cancelled.
bool choose_file(const DocumentWindow* w, int32_t title_id, int32_t filter_id, std::string* path, int* filter_index,
                 int first_filter = 1) {
  FileDialogueRequest r;
  r.save = false;
  r.directory = dialogue_folder_of(w);
  app_load_string(title_id, &r.title);
  std::string filter;
  app_load_string(filter_id, &filter);
  r.filters = file_filters_of(filter);
  r.filter_index = first_filter;
  r.not_latin1_message = msgs_lookup("FileLatin1");
  const FileDialogueAnswer a = file_dialogue_run(r, desktop_modal_idle());
  if (!a.chosen) return false;
  *path = a.path;
  *filter_index = a.filter_index;
  return true;
}

}  // namespace

LayoutObject* document_import_frame(DocumentWindow* w) {
  if (!w || !w->view) return nullptr;
  for (WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if ((o->flags & kObjSelected) && o->frame && o->field) return o;
  return nullptr;
}

Err document_import_file(DocumentWindow* w) {
  if (!w || !w->view) return Err();
  std::string path;
  int index = 0;
  // The dialogue opens on every kind of file it imports (the last
  // filter), read by each file's own type as under the first.
  if (!choose_file(w, 2100, 2102, &path, &index, kImportAllFilter) || !window_still_open(w)) return Err();
  // 2 CSV files, 3 tab text; the program's files and all files by the
  // file's own type, which the import needs to know: a type left unknown
  // would read as a file that is not there.
  int32_t type = index == 2 ? kImportCsv : index == 3 ? kImportText : -1;
  if (type < 0) {
    int own = -1;
    QB_TRY(file_read_catinfo(path.c_str(), &own, nullptr, nullptr, nullptr));
    if (own < 0) return err_make(1, "ErNoFile", path.c_str());
    type = own;
  }
  // What is being typed is kept before the records come in, as for a
  // file dropped on the window; storing may ask, and the window may go.
  if (w->view->editing) QB_TRY(dbwin_store_edited_record_default(w));
  if (!window_still_open(w) || !w->view) return Err();
  return upper().import_file(w->handle, type, path.c_str());
}

Err document_import_into_frame(DocumentWindow* w) {
  LayoutObject* o = document_import_frame(w);
  if (!o) return Err();
  const FieldType field = field_type(o->field);
  const int32_t filters = field == kTypeGraphic ? 2104 : field == kTypeFile ? 2106 : 2103;
  std::string path;
  int index = 0;
  if (!choose_file(w, 2101, filters, &path, &index)) return Err();
  // The window, or the frame with it, may have gone meanwhile.
  if (!window_still_open(w) || document_import_frame(w) != o) return Err();
  int file_type = -1;
  QB_TRY(file_read_catinfo(path.c_str(), &file_type, nullptr, nullptr, nullptr));
  CatInfo info;
  QB_TRY(windfile_catinfo(path.c_str(), &info));
  std::vector<char> bytes(info.length);
  if (!bytes.empty()) QB_TRY(windfile_load(path.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())));
  const int32_t type = file_type >= 0 ? file_type : kImportText;
  // The file becomes the value of the frame's field in the record shown:
  // design shows no record, so the window shows the record's frames first
  // (as the editor of a field's formula does).
  const uint32_t field_id = o->field->id;
  if (w->view_kind != kViewRecord) {
    QB_TRY(dbwin_switch_show(w, kViewRecord));
    if (!window_still_open(w) || !w->view) return Err();
  }
  LayoutObject* target = w->view->first_chain ? frames_find_by_field_id(w->view->first_chain, field_id) : nullptr;
  if (!target || !target->frame) return Err();
  LayoutFrame* f = target->frame;
  if (f->style.kind == kKindText || f->style.kind == kKindEditorText) {
    // A text frame takes the file's text in place of its own, pending as
    // typing is until the record is stored.
    // A text file is UTF-8 (a mark before it skipped) when it reads as
    // UTF-8, else Latin-1 as it stands; the field holds Latin-1.
    std::string text(bytes.begin(), bytes.end());
    const auto* raw = reinterpret_cast<const uint8_t*>(text.data());
    if (starts_with_utf8_mark(raw, text.size())) text.erase(0, sizeof kUtf8Mark);
    std::string latin1;
    if (utf8_is_valid(text) && !utf8_to_latin1(text, &latin1)) text = std::move(latin1);
    QB_TRY(texted_set_caret(w, f, 0));
    texted_select_range(f, 0, static_cast<int32_t>(f->text.size()));
    return texted_insert(text.data(), static_cast<long>(text.size()), true);
  }
  return frame_drop_store(w, target, type, type, bytes.data(), static_cast<long>(bytes.size()), false);
}

}  // namespace qb::shell
