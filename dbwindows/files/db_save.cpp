#include "dbwindows/files/db_save.h"
#include "dbwindows/views/window_services.h"
#include "dbwindows/clipboard/page_picture.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/design_save.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/files/new_database.h"
#include "dbwindows/clipboard/layout_metafile.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/passwords/passwd_window.h"
#include "dbwindows/views/view_release.h"
#include "dbwindows/views/window_suspend.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_titles.h"
#include "host/files/file_ops.h"
#include "host/files/host_files.h"
#include "host/base/internal_fault.h"
#include "layouts/drawing/layout_draw.h"
#include "host/text/messages.h"
#include "host/files/riscos_names.h"
#include "host/services/upcalls.h"
#include "host/files/windfile.h"
#include "storage/files/blockfile.h"
#include "storage/system/catalogue_loading.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/handles/default_databases.h"
#include "storage/files/file_drivers.h"
#include "dbwindows/passwords/passwd_prompt.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

bool default_prompt_choice() { return true; }
bool (*g_prompt_choice)() = default_prompt_choice;

bool names_equal(const char* a, const char* b) { return ::strcasecmp(a, b) == 0; }

bool exists(int32_t type) { return type != -1; }

// The chains of layouts edited in memory go back into their stored
// definitions, so that what is written is what the user sees.
Err commit_layouts(DatabaseCatalogue* catalogue) {
  for (LayoutEntry* e = catalogue ? catalogue->layouts : nullptr; e; e = e->next) {
    if (!(e->state & kLayoutChanged) || !e->chain) continue;
    std::string bytes;
    QB_TRY(layout_write_stored(reinterpret_cast<WindowRecord*>(e->chain), nullptr, kCopyWhole | kCopyObjects,
                               nullptr, &bytes));
    FlexAnchor fresh;
    QB_TRY(flex_alloc(long(bytes.size()), &fresh));
    std::memcpy(fresh.bytes(), bytes.data(), bytes.size());
    flex_free(&e->definition).ignore();
    e->definition = std::move(fresh);
    e->definition_length = long(bytes.size());
  }
  return Err();
}

// The bytes of one file into a new one (created, or emptied) and made
// durable, through the program's file system.
Err copy_bytes(const char* from, const char* to) {
  FileSystem* fs = host_files();
  std::unique_ptr<FsFile> in, out;
  if (fs->open(from, FsOpenMode::kRead, &in)) return err_make(1, "ErNoFile", from);
  if (fs->open(to, FsOpenMode::kCreate, &out)) return err_make(1, "ErCantSave", to);
  std::vector<char> buffer(65536);
  uint64_t at = 0;
  for (;;) {
    size_t got = 0, put = 0;
    if (in->read_at(at, buffer.data(), buffer.size(), &got)) return err_make(1, "ErNoFile", from);
    if (got == 0) break;
    if (FsStatus s = out->write_at(at, buffer.data(), got, &put))
      return windfile_no_room(s.code()) ? err_make(1, "DiscFull") : err_make(1, "ErCantSave", to);
    at += got;
  }
  FsStatus s = out->sync();
  if (FsStatus closed = out->close(); !s) s = closed;
  if (s) return windfile_no_room(s.code()) ? err_make(1, "DiscFull") : err_make(1, "ErCantSave", to);
  return Err();
}

// A database saved as a database keeps its records: its file (its changes
// written first) is copied whole, and the design changes not yet in it
// (tables, queries, layouts) are saved into the copy.
bool copies_whole(const DbSaveFlow& flow, const DocumentViewData* view) {
  return flow.database_type == kSaveTypeDatabase && view->handle && view->handle->link.has_file() &&
         view->handle->link.file_type() == kKindDatabase;
}

// The layouts changed in memory, stored into the copy of their file: each
// takes the copy's entry of its number (made when the copy has none) with
// its page and definition; then the copy's layout directory.
Err copy_changed_layouts(DatabaseHandle* copy, DatabaseCatalogue* from) {
  DatabaseCatalogue* to = copy->catalogue;
  DatabaseLink* link = to->handle;
  link->begin_update();
  Err e;
  bool changed = false;
  for (LayoutEntry* l = from->layouts; l && !e; l = l->next) {
    if (!(l->state & kLayoutChanged) || l->definition_length < 0) continue;
    LayoutEntry* target = cat_find_layout(to, l->number, 0);
    if (!target) e = cat_layout_new(to, l->table, l->number, cat_layout_name(l), &target);
    if (e) break;
    std::memcpy(target->page, l->page, sizeof target->page);
    FlexAnchor bytes;
    e = flex_alloc(l->definition_length, &bytes);
    if (e) break;
    std::memcpy(bytes.bytes(), l->definition.bytes(), size_t(l->definition_length));
    flex_free(&target->definition).ignore();
    target->definition = std::move(bytes);
    target->definition_length = l->definition_length;
    e = link->store_layout(target);
    changed = true;
  }
  if (!e && changed) e = catalogue_write_layout_directory(to);
  return link->end_update(e);
}

// Whether a window's database is the file.
bool file_in_use(const std::string& path) {
  for (const DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view && w->view->handle && w->view->handle->link.has_file() &&
        path == w->view->handle->link.file_name())
      return true;
  return false;
}

DbSaveCopyHook& copy_hook() {
  static DbSaveCopyHook hook = nullptr;  // installed once at start-up
  return hook;
}

// The tables and fields made or changed in memory (placed in design, View
// > New table) go into the window's own file before it is written in place
// or copied whole, so that a save keeps them with the layouts that show
// them.  Only a catalogue changed since it was read or last written is
// written: rewriting an unchanged one would alter the file for nothing,
// and a save that then failed would leave it other than it was.  The
// caller holds the update bracket, so that the rows go with the rest of
// the save or not at all.  A served database takes its design through its
// server instead.
bool tables_changed_here(DocumentViewData* view) {
  if (!view->handle || !view->handle->link.has_file() || view->handle->catalogue != view->database) return false;
  return view->database->changed && view->handle->catalogue->handle;
}

bool has_tables_to_commit(DocumentViewData* view) {
  return tables_changed_here(view) && !view->handle->catalogue->handle->server_link();
}

// A served database's tables and fields made here go to its server before
// the layouts that show them: kept only here, a field placed in design was
// gone from the file and from its frame at the next reading.
bool has_tables_to_send(DocumentViewData* view) {
  return tables_changed_here(view) && view->handle->catalogue->handle->server_link();
}

Err write_tables(DocumentViewData* view, DatabaseLink* link) {
  Err e = link->write_field_rows(view->database);
  if (!e) e = link->write_catalogue_rows(view->database);
  // The database's own scripts are a row of their own: without it what
  // was typed in their window was gone at the next opening.
  if (!e) {
    const char* script = cat_database_script(view->database);
    e = link->write_row(kRowDatabaseAction, reinterpret_cast<const uint8_t*>(script), long(std::strlen(script)));
  }
  return e;
}

Err commit_tables(DocumentViewData* view) {
  if (!has_tables_to_commit(view)) return Err();
  DatabaseLink* link = view->handle->catalogue->handle;
  link->begin_update();
  Err e = link->end_update(write_tables(view, link));
  if (!e) view->database->changed = 0;
  return e;
}

// Writes a whole new database beside `target` and renames it over the
// target when every write succeeded.  Nothing is left of the temporary file
// on failure.
Err write_database_beside(const DbSaveFlow& flow, DocumentViewData* view) {
  char temp[257];
  QB_TRY(view_temp_name(flow.name, temp));
  const bool whole = copies_whole(flow, view);
  if (whole) {
    Err copied = commit_tables(view);
    copied = dbfile_flush(view->handle, std::move(copied));
    if (!copied) copied = copy_bytes(view->handle->link.file_name(), temp);
    if (copied) {
      int type = -1;
      if (!file_object_type(temp, &type) && type != -1) windfile_remove(temp).ignore();
      return copied;
    }
  }
  DatabaseHandle* h = nullptr;
  const PasswordPromptFor asking(flow.name);
  if (whole) {
    Err opened = dbfile_open_ex(&h, temp, -1, kKindDatabase, false, true);
    if (!opened) opened = dbfile_ensure_loaded(h, false);
    if (opened) {
      if (h) opened = dbfile_close(h, opened);
      windfile_remove(temp).ignore();
      return opened;
    }
  } else {
    QB_TRY(dbfile_open_ex(&h, temp, flow.database_type, flow.database_type, false, true));
  }
  Err e = whole ? copy_changed_layouts(h, view->database) : cat_design_save(h->catalogue->handle, view->database, true, false);
  if (!e && whole && copy_hook()) e = copy_hook()(h->catalogue, view->handle->link.file_name(), flow.name);
  e = dbfile_flush(h, e);
  if (e) dbfile_mark_modified(h);
  e = dbfile_close(h, e);
  // The views on the file replaced (suspended) close their opens of it
  // first: at the last close its changes are written into the old file,
  // and nothing goes on reading the old data after the rename.
  if (!e) e = view_let_go_of_file(flow.name);
  if (!e) e = windfile_replace(flow.name, temp, 0, false);
  if (e) {
    int type = -1;
    if (!file_object_type(temp, &type) && type != -1) windfile_remove(temp).ignore();
  }
  return e;
}

// Saving a window onto its own file writes its changed layouts in place,
// together or not at all.
Err write_layouts_in_place(DocumentViewData* view) {
  const bool tables = has_tables_to_commit(view);
  DatabaseLink* link = view->handle->catalogue->handle;
  if (has_tables_to_send(view)) {
    QB_TRY(cat_design_send(link, view->database, false));
    view->database->changed = 0;
  }
  link->begin_update();
  Err e = tables ? write_tables(view, link) : Err();
  bool changed = false;
  for (LayoutEntry* l = view->database->layouts; l && !e; l = l->next) {
    if (!(l->state & kLayoutChanged)) continue;
    e = link->store_layout(l);
    changed = true;
  }
  if (!e && changed) e = catalogue_write_layout_directory(view->database);
  e = link->end_update(e);
  e = dbfile_flush(view->handle, e);
  if (!e) {
    for (LayoutEntry* l = view->database->layouts; l; l = l->next) l->state &= ~kLayoutChanged;
    if (tables) view->database->changed = 0;
  }
  return e;
}

// The window takes the saved file's name; reports the old one back.
void rename_view(DocumentViewData* view, const char* name, char old_name[256], char old_leaf[128]) {
  std::memcpy(old_name, view->file_name, 256);
  std::memcpy(old_leaf, view->leaf_name, 128);
  std::snprintf(view->file_name, sizeof view->file_name, "%.255s", name);
  dbwin_leaf_from_name(name, view->leaf_name);
}

Err export_records(const DbSaveFlow& flow, DocumentWindow* window) {
  // The records the window shows: a search's or a query's while its subset
  // is in force (the box says "subset"), else the whole table.
  auto* subset = static_cast<TableDesc*>(view_subset_source(window->view));
  TableDesc* table = subset ? subset : view_current_table_def(window->view);
  if (!table) return err_make(1, "ErNoDB");
  return export_table_to_file(table, flow.name, flow.file_type);
}

// Save-as: the window goes over to the saved file.
Err follow_saved_file(const char* name, DocumentWindow* window) {
  DocumentViewData* view = window->view;
  // The saved file is opened first: when it cannot be read, the window
  // stays on the file it was reading, under that file's name.
  DatabaseHandle* fresh = nullptr;
  const PasswordPromptFor asking(name);
  struct stat st {};
  const int read_only = ::stat(name, &st) == 0 && (st.st_mode & 0222) == 0;
  Err e = dbfile_open_ex(&fresh, name, -1, -1, read_only != 0, false);
  if (!e) {
    e = dbfile_ensure_loaded(fresh, false);
    if (e) e = dbfile_close(fresh, std::move(e));
  }
  if (e) return dbwin_layout_save_resume(name, std::move(e));
  // The window takes the new name, and its windows are suspended with the
  // others on the file (they were checked: none refuses).
  char old_name[256], old_leaf[128];
  rename_view(view, name, old_name, old_leaf);
  e = dbwin_suspend_local(name);
  if (e) {
    // Every window was resumed with the error; the other stations are
    // told that the save is over.
    std::memcpy(view->file_name, old_name, sizeof old_name);
    std::memcpy(view->leaf_name, old_leaf, sizeof old_leaf);
    return dbwin_layout_save_resume(name, dbfile_close(fresh, std::move(e)));
  }
  const DatabaseHandle* before = view->handle;
  const std::string old_file = before && before->link.has_file() ? before->link.file_name() : "";
  view->read_only = read_only;
  Err closed = view_take_database(view, fresh);
  // A new database saved for the first time leaves its scratch file behind
  // once nothing reads it.
  if (!closed && dbwin_is_scratch(old_file) && !file_in_use(old_file)) windfile_remove(old_file.c_str()).ignore();
  // The windows on the saved file read it.
  e = dbwin_layout_save_resume(name, Err());
  if (dbwin_is_window(window)) {
    Err titles = dbwin_titles_refresh(view);
    if (!e) e = titles;
  }
  if (!e && !closed && window_services().saved_as) window_services().saved_as(name);
  return e ? e : closed;
}

}  // namespace

void db_save_set_prompt_choice(bool (*choice)()) { g_prompt_choice = choice ? choice : default_prompt_choice; }

Err db_save_check(const DbSaveFlow& flow, int32_t existing_type, const char** question) {
  *question = nullptr;
  if (existing_type >= kSaveTypeDirectory) return err_make(1, "isadir", flow.name);
  if (!exists(existing_type) || !g_prompt_choice()) return Err();
  if (flow.merge)
    *question = is_database_file_type(existing_type) && flow.question ? flow.question : "que7";
  else if (!flow.own_file)
    *question = "que7";  // a save-as or an export would replace it whole
  return Err();
}

Err db_save_confirm_replace(const char* name) {
  int existing = -1;
  QB_TRY(file_object_type(name, &existing));
  if (existing >= kSaveTypeDirectory) return err_make(1, "isadir", name);
  if (!exists(existing) || !g_prompt_choice()) return Err();
  if (ask_question_box(msgs_lookup("que7"), {"Yes", "No"}) != 0) return Err::status(1);
  return Err();
}

Err db_save_database_file(const DbSaveFlow& flow, DocumentWindow* window, int32_t existing_type) {
  DocumentViewData* view = window->view;
  if (!view || !view->database) return err_make(1, "ErNoDB");
  // A record edit pending in a window on the file is stored first (asking
  // when the choice says so): saving the design is not refused for it.
  // Its password edits are applied first (the questions may end the save).
  QB_TRY(dbwin_store_pending_edits(view->file_name, view));
  if (!names_equal(flow.name, view->file_name)) QB_TRY(dbwin_store_pending_edits(flow.name, nullptr));
  if (!dbwin_is_window(window) || window->view != view) return err_make(1, "ErNoDB");
  QB_TRY(dbwin_suspend_check_view(view));
  QB_TRY(passwd_window_close_for(window));
  if (!dbwin_is_window(window) || window->view != view) return err_make(1, "ErNoDB");
  QB_TRY(commit_layouts(view->database));
  // Onto its own file: the layouts are written in place while every window
  // on the file (here and at other stations) is suspended; a record being
  // edited in any of them refuses the save.  Resuming shows each window's
  // layout again as saved, whatever the outcome.
  if (view->handle && view->file_name[0] && names_equal(flow.name, view->file_name)) {
    QB_TRY(dbwin_layout_save_suspend(flow.name));
    Err e = write_layouts_in_place(view);
    return dbwin_layout_save_resume(flow.name, std::move(e));
  }
  if (flow.merge && exists(existing_type) && is_database_file_type(existing_type)) return err_make(1, "ErMrgLay");
  // The windows on the file that is replaced give up what they show; it is
  // replaced only when nothing else holds it open.
  QB_TRY(dbwin_layout_save_suspend(flow.name));
  Err e = view_file_held_elsewhere(flow.name) ? err_make(1, "BadSus2") : Err();
  if (!e) e = write_database_beside(flow, view);
  // They read the file again: the new one, or the old one when the save
  // failed.
  if (e || !flow.save_as) return dbwin_layout_save_resume(flow.name, std::move(e));
  return follow_saved_file(flow.name, window);
}

Err db_save_dispatch(const DbSaveFlow& flow, DocumentWindow* window, int32_t existing_type) {
  switch (flow.file_type) {
    case kSaveTypeDatabase:
    case kSaveTypeTemplate:
      return db_save_database_file(flow, window, existing_type);
    case kSaveTypeCsv:
    case kSaveTypeText:
    case kSaveTypeGraphData:
      // The export writes beside the target and replaces it when whole.
      return export_records(flow, window);
    case kSaveTypeDraw: {
      // The page's picture of the current record, not the layout as
      // designed.
      std::string bytes;
      QB_TRY(recview_draw_picture(window, &bytes));
      // Written beside the target and renamed over it when whole.
      return windfile_save_typed(flow.name, kSaveTypeDraw, bytes.data(), uint32_t(bytes.size()));
    }
    case kSaveTypeEmf:
    case kSaveTypeWmf:
    case kSaveTypePlaceableWmf:
      // Written beside the target and renamed over it when whole.
      return layout_save_metafile(flow.name, window, uint32_t(flow.file_type));
    default:
      return internal_fault("Saving in this format");
  }
}

Err db_save_setup(DocumentWindow* window, const char* name, int merge, const char* question, int32_t file_type,
                  int save_as) {
  DbSaveFlow flow;
  QB_TRY(path_expand(name, flow.name, sizeof flow.name));
  flow.merge = merge;
  flow.question = question;
  flow.file_type = file_type;
  flow.database_type = file_type == kSaveTypeTemplate ? kSaveTypeTemplate : kSaveTypeDatabase;
  flow.save_as = save_as;
  flow.own_file = window && window->view && window->view->file_name[0] && names_equal(flow.name, window->view->file_name);
  int existing = -1;
  QB_TRY(file_object_type(flow.name, &existing));
  const char* ask = nullptr;
  QB_TRY(db_save_check(flow, existing, &ask));
  if (ask && ask_question_box(msgs_lookup(ask), {"Yes", "No"}) != 0) return Err::status(1);
  return db_save_dispatch(flow, window, existing);
}

Err db_save_que4(const char* name, DocumentWindow* window, int32_t) {
  return db_save_setup(window, name, 1, "que4", kSaveTypeDatabase);
}
Err db_save_template(const char* name, DocumentWindow* window, int32_t) {
  return db_save_setup(window, name, 1, nullptr, kSaveTypeTemplate);
}
Err db_save_graph_data(const char* name, DocumentWindow* window, int32_t) {
  return db_save_setup(window, name, 0, "que4", kSaveTypeGraphData);
}
Err db_save_csv(const char* name, DocumentWindow* window, int32_t) {
  return db_save_setup(window, name, 0, "que4", kSaveTypeCsv);
}
Err db_save_text(const char* name, DocumentWindow* window, int32_t) {
  return db_save_setup(window, name, 0, "que4", kSaveTypeText);
}
Err db_save_draw(const char* name, DocumentWindow* window, int32_t) {
  return db_save_setup(window, name, 0, nullptr, kSaveTypeDraw);
}
Err db_save_wmf(const char* name, DocumentWindow* window, int32_t) {
  return db_save_setup(window, name, 0, nullptr, kSaveTypeWmf);
}
Err db_save_placeable_wmf(const char* name, DocumentWindow* window, int32_t) {
  return db_save_setup(window, name, 0, nullptr, kSaveTypePlaceableWmf);
}
Err db_save_emf(const char* name, DocumentWindow* window, int32_t) {
  return db_save_setup(window, name, 0, nullptr, kSaveTypeEmf);
}
Err db_save_database(const char* name, DocumentWindow* window, int32_t) {
  return db_save_setup(window, name, 0, nullptr, kSaveTypeDatabase);
}
Err db_save_database_template(const char* name, DocumentWindow* window, int32_t) {
  return db_save_setup(window, name, 0, nullptr, kSaveTypeTemplate);
}

Err db_save_default(DocumentWindow* window) {
  if (!window || !window->view) return err_make(1, "ErNoDB");
  const WindowRecord* chain = window->view->first_chain;
  const int which = chain && (chain->flags & 0x2000) ? 1 : 0;
  DbSaveFlow flow;
  std::snprintf(flow.name, sizeof flow.name, "%.255s", default_database_path(which).c_str());
  flow.save_as = 0;
  int existing = -1;
  QB_TRY(file_object_type(flow.name, &existing));
  const bool were_open = default_database(0) != nullptr;
  // Closed for the save, so that no open descriptor keeps the old data.
  QB_TRY(default_databases_close(Err()));
  Err e = db_save_database_file(flow, window, existing);
  if (were_open) {
    Err reopened = default_databases_open();
    if (!e) e = reopened;
  }
  return e;
}

Err view_temp_name(const char* file_name, char out[257]) {
  const size_t length = std::strlen(file_name);
  if (length + 9 >= 257) return err_make(1, "ErFilLng");
  const char* slash = std::strrchr(file_name, '/');
  const char* back = std::strrchr(file_name, '\\');
  if (back && (!slash || back > slash)) slash = back;
  const size_t dir_length = slash ? size_t(slash - file_name) + 1 : 0;
  const std::string dir(file_name, dir_length);
  const std::string kept = std::string(file_name + dir_length).substr(0, 7);
  for (char a = 'A'; a <= 'Z'; ++a)
    for (char b = 'A'; b <= 'Z'; ++b) {
      std::snprintf(out, 257, "%sX%c%c%s", dir.c_str(), a, b, kept.c_str());
      int type = -1;
      QB_TRY(file_object_type(out, &type));
      if (type == -1) return Err();
    }
  out[0] = '\0';
  return err_make(1, "ErNoTemp");
}

void db_save_set_copy_hook(DbSaveCopyHook hook) { copy_hook() = hook; }
bool db_save_set_copy_hook_installed() { return copy_hook() != nullptr; }

}  // namespace qb::dbwindows
