#include "shell/commands/app_commands.h"
#include "shell/printing/print_preview.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "desktop/classes/modal_idle.h"
#include "desktop/core/coroutine.h"
#include "desktop/core/coords.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/window.h"
#include "desktop/core/menus.h"
#include "desktop/core/menu_changes.h"
#include "desktop/core/submenu_dbox.h"
#include "desktop/core/icon_filter.h"
#include "desktop/classes/text_entry.h"
#include "graphs/graph_list.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/files/app_directory.h"
#include "host/files/filetype.h"
#include "host/text/utf8.h"
#include "host/text/messages.h"
#include "net/client/served_database.h"
#include "platform/common_dialogs.h"
#include "shell/app/app_hooks.h"
#include "shell/menus/appmenu.h"
#include "shell/app/app_start.h"
#include "shell/app/change_counter.h"
#include "shell/app/child_frames.h"
#include "shell/menus/command_names.h"
#include "shell/documents/dialogue_folders.h"
#include "shell/documents/document_dialogues.h"
#include "shell/documents/document_export.h"
#include "shell/documents/document_import.h"
#include "shell/menus/graph_menu_driver.h"
#include "shell/menus/key_table.h"
#include "shell/printing/layout_print.h"
#include "shell/app/main_frame.h"
#include "shell/dialogues/network_places.h"
#include "shell/menus/menu_bar.h"
#include "shell/menus/menu_driver.h"
#include "shell/documents/open_filters.h"
#include "shell/documents/quillbase_doc.h"
#include "shell/dialogues/text_font_dialogue.h"
#include "shell/documents/recent_files.h"
#include "shell/dialogues/save_box.h"
#include "shell/dialogues/startup_dialog.h"
#include "shell/app/string_table.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

int32_t g_current_entry = -1;
bool g_document_requested = false;
std::string g_examples_directory;

// The program's file dialogue for opening; false when cancelled.
bool prompt_file_name(std::string* path, int32_t title_id, int32_t filter_id, const std::string& directory,
                      int* filter_index) {
  FileDialogueRequest r;
  r.save = false;
  app_load_string(title_id, &r.title);
  std::string filter;
  app_load_string(filter_id, &filter);
  r.filters = file_filters_of(filter);
  r.directory = directory;
  r.default_extension = "qb1";
  // A name with a character Latin-1 lacks (a file of this host's or a
  // served one) is refused in the program's words, the dialogue kept.
  r.not_latin1_message = msgs_lookup("FileLatin1");
  // Beside the host's folders, the databases other stations serve.
  r.network_places = network_places_for_open();
  hourglass_on();
  FileDialogueAnswer a = file_dialogue_run(r, desktop_modal_idle());
  hourglass_off();
  if (!a.chosen) return false;
  *path = a.path;
  if (filter_index) *filter_index = a.filter_index;
  return true;
}

std::string examples_directory() {
  if (g_examples_directory.empty()) g_examples_directory = app_directory() + "/Examples";
  return g_examples_directory;
}

// Runs a menu entry inside one dispatch level.
void run_menu_command(int32_t entry) {
  wimp_dispatch_enter();
  const int32_t path[1] = {-1};
  // A graph's bar acts on the graph that owns the menus.
  MainFrame* f = main_frame();
  if (f && graph_is_graph(f->menu_owner()) && entry >= 0 && entry < kCommandNameCount) {
    Graph* g = static_cast<Graph*>(f->menu_owner());
    menu_changed();
    app_report_error(graph_menu_choose(g, command_names[entry])).ignore();
    if (graph_is_graph(g)) graph_menu_update_all(*g);
  } else {
    // The bar acts on the window that owns it (the active one), whichever
    // pop-up menu opened last; a graph's menu opened last leaves the
    // driver's dispatch to the application menus again.
    if (graph_is_graph(menu_driver_state().owner)) menu_set_handlers(appmenu_update, appmenu_select);
    app_report_error(menu_selected_for(f ? f->menu_owner() : nullptr, entry, path)).ignore();
  }
  wimp_dispatch_leave();
}

// Runs a command of the database window that owns the bar inside one
// dispatch level, reporting its error; nothing without such a window.
template <typename Op>
void run_for_bar_window(Op op) {
  DocumentWindow* w = bar_owner_window();
  if (!w) return;
  wimp_dispatch_enter();
  app_report_error(op(w)).ignore();
  wimp_dispatch_leave();
}

// The "A" command of a validation string (its list of allowed characters),
// or null when it has none.
const char* allowed_list(const char* validation, size_t* length) {
  for (const char* p = validation; p && *p >= 32;) {
    const char* end = p;
    while (*end >= 32 && *end != ';') end += (*end == '\\' && end[1] >= 32) ? 2 : 1;
    if (*p == 'A' || *p == 'a') {
      *length = static_cast<size_t>(end - p - 1);
      return p + 1;
    }
    if (*end != ';') break;
    p = end + 1;
  }
  return nullptr;
}

}  // namespace

int app_edit_menu_text(uint32_t block, const uint8_t* w, const char* prompt) {
  size_t text_room = 0;
  char* text = addr32_resolve(get_le32(w), &text_room);
  const char* validation = get_le32(w + 4) ? addr32_resolve(get_le32(w + 4)) : nullptr;
  const int32_t length = get_le32s(w + 8);
  if (!text || length <= 0) return 0;
  const size_t size = std::min(static_cast<size_t>(length), text_room);
  // The title: the first 12 characters of the menu's title.
  char title[13] = {};
  if (const char* b = block ? addr32_resolve(block) : nullptr) {
    for (int i = 0; i < 12 && static_cast<unsigned char>(b[i]) >= 32; ++i) title[i] = b[i];
  }
  std::string edit(size + 1, '\0');
  size_t n = 0;
  while (n < size && static_cast<unsigned char>(text[n]) >= 32) ++n;
  std::memcpy(edit.data(), text, n);
  if (text_entry_run(title, edit.data(), size, prompt) != kDialogueOk) return 0;
  size_t allowed_length = 0;
  const char* allowed = allowed_list(validation, &allowed_length);
  size_t out = 0;
  for (size_t i = 0; i < size && edit[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(edit[i]);
    if (!allowed || validation_allows_char(c, allowed, allowed_length)) text[out++] = static_cast<char>(c);
  }
  if (out < size) text[out] = '\0';
  return 1;
}

int app_edit_writable(int32_t entry, int32_t* writable_entry) {
  int32_t found = -1;
  uint32_t block = 0, data = 0;
  if (!menu_find_writable(entry, &found, &block, &data)) return -1;
  if (writable_entry) *writable_entry = found;
  size_t room = 0;
  const char* words = addr32_resolve(data, &room);
  if (!words || room < 12) return 0;
  // The line is labelled by what the description file calls the entry
  // ("Position" for the tab order), so that a person knows what to type.
  std::string prompt = found >= 0 && found < kCommandNameCount ? menubar_item_text(command_names[found]) : "";
  // A new layout shows the table of the window that owns the bar: the line
  // says which, since nothing else did.
  if (found >= 0 && found < kCommandNameCount && std::strcmp(command_names[found], "NewLayoW") == 0) {
    MainFrame* f = main_frame();
    auto* w = f ? static_cast<DocumentWindow*>(f->menu_owner()) : nullptr;
    const TableDesc* table = dbwin_is_window(w) && w->view ? view_current_table_def(w->view) : nullptr;
    const char* name = table ? tabledesc_item_name(table) : nullptr;
    if (name && *name) {
      char line[160];
      std::snprintf(line, sizeof line, msgs_lookup("NewLayoT"), name);
      prompt = line;
    }
  }
  return app_edit_menu_text(block, reinterpret_cast<const uint8_t*>(words), prompt.empty() ? nullptr : prompt.c_str());
}

bool app_edit_writable_entry(int32_t entry) { return app_edit_writable(entry, nullptr) >= 0; }

namespace {

// Where a box from the bar opens: its top left such that it is centred on
// the main frame (at 0, 0 it would open off the screen).
void centre_on_frame(WindowHandle window, int32_t* x, int32_t* y) {
  MainFrame* frame = main_frame();
  WindowState state;
  if (!frame || wimp_get_window_state(window, &state)) return;
  const QRect r = frame->frameGeometry();
  int32_t cx = 0, cy = 0;
  screen_point_to_os(r.center().x(), r.center().y(), &cx, &cy);
  *x = cx - (state.visible[2] - state.visible[0]) / 2;
  *y = cy + (state.visible[3] - state.visible[1]) / 2;
}

void on_menu_command(int32_t id) {
  const int32_t entry = id - kFirstMenuCommand;
  g_current_entry = entry;
  if (menu_kind(entry) == kMenuDialogue) {
    // The box is for the window that owns the bar.
    WindowHandle window = 0;
    const int32_t path[1] = {-1};
    MainFrame* f = main_frame();
    Err e = submenu_open_dbox(menu_get_dbox(entry), f ? f->menu_owner() : nullptr, path, &window);
    int32_t x = 0, y = 0;
    if (!e) centre_on_frame(window, &x, &y);
    if (!e) e = app_bump_change_count(static_cast<uint32_t>(window), x, y, nullptr);
    app_report_error(e).ignore();
    return;
  }
  // A writable item runs its command with the text typed, as Return in
  // it would; a cancelled edit runs nothing.
  int32_t writable = entry;
  const int edited = app_edit_writable(entry, &writable);
  if (edited == 0) return;
  run_menu_command(edited > 0 ? writable : entry);
}

}  // namespace

Err app_menubar_command_select(int32_t choice) {
  const bool bar = (choice >= kFirstMenuCommand && choice <= kLastMenuCommand) ||
                   (choice >= kFirstPopupCommand && choice <= kLastPopupCommand);
  if (!bar || !app_on_command(choice)) return Err::status(1);
  return Err();
}

bool app_on_command(int32_t id) {
  if (id >= kFirstKeyCommand && id <= kLastKeyCommand) {
    app_command_key(id);
    return true;
  }
  if (id >= kFirstMenuCommand && id <= kLastMenuCommand) {
    on_menu_command(id);
    return true;
  }
  if (id >= kFirstPopupCommand && id <= kLastPopupCommand) {
    // Items of the bar's lists: their entry and the path within the list.
    MainFrame* f = main_frame();
    int32_t path[34];
    const int32_t entry = f && id < f->menu_ranges().next_id ? menubar_id_to_entry(f->menu_ranges(), id, path, 34) : -1;
    if (entry >= 0 && graph_is_graph(f->menu_owner()) && entry < kCommandNameCount) {
      // A graph's lists (its fonts) act on the graph that owns the bar.
      Graph* g = static_cast<Graph*>(f->menu_owner());
      wimp_dispatch_enter();
      menu_changed();
      app_report_error(graph_menu_choose_path(g, command_names[entry], path)).ignore();
      if (graph_is_graph(g)) graph_menu_update_all(*g);
      wimp_dispatch_leave();
    } else if (entry >= 0) {
      wimp_dispatch_enter();
      app_report_error(menu_selected_for(f->menu_owner(), entry, path)).ignore();
      wimp_dispatch_leave();
    } else {
      menu_changed();
    }
    return true;
  }
  if (id >= kIdFileMru1 && id < kIdFileMru1 + kRecentFileSlots) return app_open_recent_file(id - kIdFileMru1);
  // The standard commands of a graph's frame (its tool bar buttons) are
  // the graph's own entries.
  if (MainFrame* f = main_frame(); f && graph_is_graph(f->menu_owner())) {
    const char* name = id == kIdFileSave    ? "Save_b"
                       : id == kIdFilePrint ? "GRPrint"
                       : id == kIdEditCut   ? "GRCut"
                       : id == kIdEditCopy  ? "GRCopy"
                       : id == kIdEditPaste ? "GRPaste"
                       : id == kIdTextFont  ? "GRTextFont"
                                            : nullptr;
    if (name) {
      Graph* g = static_cast<Graph*>(f->menu_owner());
      wimp_dispatch_enter();
      app_report_error(graph_menu_choose(g, name)).ignore();
      wimp_dispatch_leave();
      return true;
    }
  }
  // The standard commands of a database window: the editing keys go to
  // the window's caret as its Cut, Copy and Paste do; Print opens the print
  // box, which prints.
  if (bar_owner_window()) {
    const char* name = id == kIdEditCut     ? "Cut"
                       : id == kIdEditCopy  ? "Copy"
                       : id == kIdEditPaste ? "Paste"
                       : id == kIdFilePrint ? "Item2"
                                            : nullptr;
    if (name) {
      if (const int32_t entry = command_name_find(name); entry >= 0) on_menu_command(kFirstMenuCommand + entry);
      return true;
    }
  }
  switch (id) {
    case kIdFilePrintSetup:
      // The printer and its paper, for every later print.
      page_setup_dialogue_run(app_printer(), desktop_modal_idle());
      return true;
    case kIdAppAbout:
      app_on_about();
      return true;
    case kIdFileNew:
      app_on_file_new();
      return true;
    case kIdAppExit:
      app_on_exit();
      return true;
    case kIdFileOpen:
      app_on_file_open();
      return true;
    case kIdWebPage1:
    case kIdWebPage2:
      app_report_error(app_hooks().open_url(msgs_lookup(id == kIdWebPage1 ? "Web1" : "Web2"))).ignore();
      return true;
    case kIdHelp:
      return true;  // there are no help texts
    case kIdTextFont:
      // The font dialogue on the style of the frames the active database
      // window's layout has selected.
      run_for_bar_window([](DocumentWindow* w) { return design_text_font(w, desktop_modal_idle()); });
      return true;
    case kIdDocImport:
      // Into the active database window's database, or its selected frame.
      run_for_bar_window(document_import_file);
      return true;
    case kIdDocImportFrame:
      run_for_bar_window(document_import_into_frame);
      return true;
    case kIdDocExport:
    case kIdDocExportFrame:
      // The active database window's frame contents, or its data with the
      // export list.
      run_for_bar_window([](DocumentWindow* w) { return document_can_export(w) ? document_export(w) : Err(); });
      return true;
    case kIdFilePrintPreview:
      // The pages the active database window would print.
      run_for_bar_window(record_window_print_preview);
      return true;
    case kIdFileSave:
      // The active database window saves to its own name, or asks for one
      // (Save As always asks).
      run_for_bar_window([](DocumentWindow* w) { return appmenu_save_entry(w, false); });
      return true;
    case kIdFileSaveAs:
      run_for_bar_window([](DocumentWindow* w) { return appmenu_save_entry(w, true); });
      return true;
    case kIdViewToolbar:
    case kIdViewStatusBar:
      if (MainFrame* f = main_frame()) {
        QWidget* w = id == kIdViewToolbar ? static_cast<QWidget*>(f->findChild<QWidget*>("ToolBar132"))
                                          : static_cast<QWidget*>(f->findChild<QWidget*>("StatusBar"));
        if (w) w->setVisible(!w->isVisible());
      }
      return true;
    default:
      return false;
  }
}

bool app_command_enabled(int32_t id, bool* enabled) {
  if (id != kIdDocExport && id != kIdDocExportFrame && id != kIdDocImport && id != kIdDocImportFrame) return false;
  DocumentWindow* w = bar_owner_window();
  if (id == kIdDocImport)
    *enabled = w && w->view;
  else if (id == kIdDocImportFrame)
    *enabled = document_import_frame(w) != nullptr;
  else
    *enabled = w && document_can_export(w);
  return true;
}

bool app_open_document(const std::string& path) {
  if (StartupDialog* d = startup_dialog_showing()) d->reject();
  g_document_requested = true;
  // Paths are Latin-1 inside and UTF-8 on disc.  A name on another
  // station (//host/share/...) is no path of this host: it is opened as it
  // is given, and the station that serves it answers for it.
  const bool elsewhere = served_name(path.c_str());
  char* full = elsewhere ? nullptr : realpath(latin1_to_utf8(path).c_str(), nullptr);
  std::string full_path = elsewhere ? path : std::string();
  if (full) {
    const Err e = utf8_to_latin1(full, &full_path);
    std::free(full);
    if (e) full_path.clear();
  }
  if (full_path.empty()) {
    std::string text;
    app_load_string(2076, &text);
    const size_t at = text.find("%1");
    if (at != std::string::npos) text.replace(at, 2, path);
    app_hooks().message_box(text.c_str());
    return false;
  }
  // Another station serves databases only, and this host cannot look at
  // the file's type.
  const int32_t open_as = open_as_file_type() >= 0 ? open_as_file_type() : elsewhere ? kFileTypeDatabase : -1;
  const int type = open_as >= 0 ? open_as : file_type_of(full_path);
  if (type == kFileTypeGraph) {
    Graph* graph = nullptr;
    if (Err e = graph_open_file(full_path.c_str(), &graph)) {
      app_report_error(e).ignore();
      return false;
    }
    recent_file_add(full_path);
    if (MainFrame* f = main_frame()) f->refresh_recent_files();
    return true;
  }
  if (Err e = quillbase_doc_open(full_path.c_str(), open_as)) {
    app_report_error(e).ignore();
    return false;
  }
  recent_file_add(full_path);
  if (MainFrame* f = main_frame()) f->refresh_recent_files();
  return true;
}

bool app_open_document_file(const std::string& path) {
  set_open_as_file_type(-1);
  return app_open_document(path);
}

// The folder File > Open starts in: the active database's, else the most
// recent file's, else the program's working folder ("").
static std::string open_start_folder() {
  std::string folder = dialogue_folder_of(bar_owner_window());
  return folder.empty() ? dialogue_folder_of_path(recent_file(0)) : folder;
}

void app_on_file_open() {
  std::string path;
  int index = 0;
  if (!prompt_file_name(&path, 0xF000, 2111, open_start_folder(), &index)) return;
  set_open_as_file_type(open_filter_type(index));
  app_open_document(path);
  set_open_as_file_type(-1);
}

void app_on_file_new() { app_run_startup_dialog(0); }

void app_on_about() { app_run_about_box(); }

void app_on_exit() {
  if (wimp_dispatch_depth() != 0) {
    app_hooks().beep();
    return;
  }
  if (MainFrame* f = main_frame()) f->close();
}

bool app_open_recent_file(int slot) {
  const std::string path = recent_file(slot);
  if (path.empty()) return false;
  app_open_document_file(path);
  return true;
}

void app_startup_action(int choice, int row) {
  switch (choice) {
    case 0:
      app_report_error(quillbase_doc_new()).ignore();
      break;
    case 1: {
      std::string path;
      if (!prompt_file_name(&path, 2108, 2109, examples_directory(), nullptr)) break;
      // The next time starts where the user left: the chosen file's folder
      // (the file dialogue leaves the current folder alone).
      if (const size_t slash = path.rfind('/'); slash != std::string::npos) g_examples_directory = path.substr(0, slash);
      app_open_document_file(path);
      break;
    }
    case 2:
      if (row == 0) app_on_file_open();
      else if (row > 0) app_open_recent_file(row - 1);
      break;
    default:
      break;
  }
}

int32_t app_current_command_entry() { return g_current_entry; }
bool app_document_requested() { return g_document_requested; }

}  // namespace qb::shell
