#include "shell/app/application.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <string>

#include "dbwindows/views/view_frames.h"
#include "desktop/core/boxes.h"
#include "desktop/core/coroutine.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/window.h"
#include "host/clipboard/clip_exchange.h"
#include "host/files/filetype.h"
#include "host/text/messages.h"
#include "host/text/utf8.h"
#include "net/transport/station.h"
#include "platform/clipboard.h"
#include "platform/common_dialogs.h"
#include "platform/event_pump.h"
#include "platform/qt/application.h"
#include "platform/qt/clipboard_qt.h"
#include "shell/commands/app_commands.h"
#include "shell/app/app_messages.h"
#include "shell/menus/app_popup.h"
#include "shell/dialogues/pane_place.h"
#include "shell/app/app_start.h"
#include "shell/app/change_counter.h"
#include "shell/app/child_frames.h"
#include "shell/app/graph_frames.h"
#include "shell/app/main_frame.h"
#include "shell/menus/list_menus.h"
#include "shell/menus/query_menus.h"
#include "dbwindows/views/document_window.h"
#include "desktop/core/menu_changes.h"
#include "recordviews/frames/design_editing.h"
#include "shell/documents/open_filters.h"
#include "shell/printing/page_size.h"
#include "shell/printing/record_print.h"
#include "shell/dialogues/startup_dialog.h"
#include "shell/app/string_table.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

int g_exit_status = 0;
bool g_quit_requested = false;

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine c;
  for (int i = 1; i < argc; ++i) {
    const char* w = argv[i];
    if (std::strcmp(w, "--print") == 0) {
      c.print = true;
      continue;
    }
    if (w[0] == '-' && w[1] == '-') {
      c.error = err_make(1, "BadOpt", w);
      return c;
    }
    std::string name;
    if (utf8_to_latin1(w, &name)) {
      c.error = err_make(1, "BadCmdName", w);
      return c;
    }
    c.files.push_back(name);
  }
  return c;
}

void app_install_shell_hooks() {
  ShellHooks h{};
  h.statusbar_set_text = [](const char* text) {
    if (MainFrame* f = main_frame()) f->set_status_text(text);
  };
  h.mainframe_install_menu = [](VedadView*, int) {
    if (MainFrame* f = main_frame()) f->update_menu_bar(1);
  };
  // A click in a database window gives it the keys.
  h.layout_set_input_focus = [](WindowHandle w) { return record_views_set_input_focus(int32_t(w)); };
  h.app_exit = [](int status) {
    g_exit_status = status;
    g_quit_requested = true;
    event_pump_request_quit();
  };
  set_shell_hooks(h);
  // The file dialogues call the program's own files by its names for their
  // types ("Database"), not "unknown".
  file_dialogue_set_type_namer([](const std::string& path) {
    const int type = file_type_of(path);
    if (type < 0 || (type & kPseudoTypeBit)) return std::string();
    char token[32];
    std::snprintf(token, sizeof token, "File$Type_%s", filetype_hex_text(type));
    return msgs_has(token) ? std::string(filetype_name(type)) : std::string();
  });
  // Services installed earlier at start-up (pane placement, the save
  // dialogue) are kept.
  ShellServices s = shell_services();
  s.mainframe_enable = [](bool enable) {
    if (MainFrame* f = main_frame()) f->setEnabled(enable);
  };
  s.string_resource = [](int32_t id, std::string* text) { return app_load_string(id, text); };
  s.app_bump_change_count = [](WindowHandle window, int32_t x, int32_t y, int32_t* token) {
    return app_bump_change_count(static_cast<uint32_t>(window), x, y, token);
  };
  s.app_close_menu = []() { return app_close_menu(0); };
  s.set_open_file_type = set_open_as_file_type;
  s.menu_popup_native = app_popup_menu;
  s.pane_place_at_box = pane_place_at_box;
  s.menubar_command_select = app_menubar_command_select;
  s.cmdline_read = app_messages_start;
  set_shell_services(s);
}

void app_on_idle(int) {
  // Database windows made since the last pass show in their frames now.
  if (Err e = dbview_idle_show_frames()) app_report_error(e).ignore();
  // Objects let go of with deleteLater (the menus of a bar built again) go
  // now: the program's loop polls the window system without ever running
  // Qt's own loop, which would otherwise delete them.  Only at the top,
  // where none of them can be running.
  if (QThread::currentThread()->loopLevel() == 0 && wimp_dispatch_depth() == 0 && !QApplication::activePopupWidget())
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The menu bar follows the menu owner; with none it is bar 128, which is
  // not built again while it is on the bar.
  MainFrame* f = main_frame();
  if (!f) return;
  // Queries stored or deleted since show in the bar's lists: a changed list
  // builds the bar again (never under an open menu, whose items would no
  // longer match the list).
  void* owner = f->menu_owner();
  // The bar follows the owner's view: a window switched to design or to a
  // query view takes that view's bar at once.
  if (owner && dbwin_is_window(owner)) {
    const int32_t root = child_frame_root_entry(static_cast<DocumentWindow*>(owner));
    if (root != f->menu_root()) f->set_menu_owner(owner, root);
  }
  if (owner && dbwin_is_window(owner) && !QApplication::activePopupWidget()) {
    bool changed = false;
    if (query_menus_install(static_cast<DocumentWindow*>(owner), &changed).ok() && changed) menu_changed();
    // So do layouts made, renamed or deleted.
    if (list_menu_install(ListMenu::kLayouts, static_cast<DocumentWindow*>(owner), nullptr, &changed).ok() && changed)
      menu_changed();
  }
  f->update_menu_bar(1);
}

bool app_init_instance(int argc, const char* const* argv, bool offer_choice) {
  // A new start is not quitting: an exit asked for by an earlier run in the
  // same process would otherwise end this one's first poll.
  g_quit_requested = false;
  g_exit_status = 0;
  event_pump_reset_quit();
  qt_application();
  coroutine_init();
  clipboard_install(qt_clipboard());
  desktop_install_boxes();
  app_install_shell_hooks();
  app_install_printer_defaults();
  const CommandLine command = parse_command_line(argc, argv);

  auto* frame = new MainFrame();
  if (!frame->create()) {
    delete frame;
    return false;
  }
  if (Err e = app_start(0, nullptr)) {
    app_report_error(e).ignore();
    delete frame;
    return false;
  }
  app_start_state().complete = true;
  shell_install_view_frames();
  shell_install_graph_frames();
  // The network is optional: the program runs without it.
  error_occurred(transport_start());
  set_app_idle_hook(app_on_idle);

  if (command.error) {
    app_report_error(command.error).ignore();
    delete frame;
    return false;
  }
  // The main window shows before the command line's files open: what
  // opening them asks (a password, a question, an error) belongs to it and
  // stands over it, not alone on an empty screen before it.
  frame->show_with_state(read_show_state("showmain"));
  for (const std::string& file : command.files) app_open_document_file(file);
  // --print: the records of the files opened go to the printer.
  if (command.print) app_report_error(record_windows_print_all()).ignore();
  // The child frames' show state is read after the command line's files
  // are open, so that those open in the normal state.
  // Database windows are inside the frame; windows of their own (tool
  // boxes, dialogues) that the command line's files opened stay in front.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != frame && w->isVisible() && w->isWindow()) w->raise();
  set_child_show_state(read_show_state("showchild"));
  if (offer_choice && command.files.empty() && !app_document_requested()) app_run_startup_dialog(2);
  return true;
}

int app_run() {
  while (!g_quit_requested && !event_pump_quitting()) {
    Err e = wind_poll(0, nullptr);
    if (e.is_status()) break;
    app_report_error(e).ignore();
  }
  if (MainFrame* f = main_frame()) {
    pastebuf_render_all();
    // The windows still open (tool boxes, panes, hidden dialogues) go while
    // the frame that holds their widgets is whole, not at exit, after parts
    // of the toolkit they need are gone.
    // Whatever is still open (a quit from the desktop ends the loop with
    // windows open) goes before the frame: the emulated windows own
    // window-system windows that live inside it.
    while (DocumentWindow* w = dbwin_first())
      if (dbwin_close(w, Err()) && dbwin_first() == w) break;
    window_delete_all();
    delete f;
  }
  return g_exit_status;
}

}  // namespace qb::shell
