#include "desktop/core/shell_services.h"

#include "desktop/core/menus.h"
#include "desktop/core/window.h"
#include "host/text/messages.h"
#include "platform/common_dialogs.h"

namespace shell_standin {

Record& record() {
  static Record r;
  return r;
}

// The shell's closing of the open menu, as the desktop does it.
Err app_close_menu() {
  ++record().close_menu_calls;
  return wimp_create_menu(0, 0, 0);
}

// Without the shell's pop-up menus the menu is recorded, and nothing is
// chosen.
Err menu_popup_native(uint32_t menu, int32_t x, int32_t y) {
  record().popups.push_back(menu);
  record().popup_x = x;
  record().popup_y = y;
  return Err();
}

// Without the shell there is no menu bar: no choice is the bar's.
Err menubar_command_select(int32_t) { return Err::status(1); }

// Without the main frame: disables less enables are counted.
void mainframe_enable(bool enable) { record().mainframe_disables += enable ? -1 : 1; }

// Without the program's string table: the idle prompt only.
bool string_resource(int32_t id, std::string* text) {
  if (id != 57345) return false;
  *text = msgs_lookup("IdleText");
  return true;
}

// A change counter of the desktop's own.
Err app_bump_change_count(WindowHandle window, int32_t x, int32_t y, int32_t* token) {
  int32_t& count = record().change_count;
  if (++count == 0) ++count;
  if (token) *token = count;
  return wimp_create_menu(static_cast<uint32_t>(window), x, y);
}

// Without the shell's filter lists: every file, with the proposed name
// kept.
void filedlg_save_setup(FileDialogueRequest* request, int32_t, SaveProc) {
  if (request->filters.empty()) request->filters.push_back({"All files", "*.*"});
}

// Without them the file type and procedures stay as they were.
void filedlg_save_answer(int32_t, int32_t*, SaveProc*, SendProc*) {}

void filedlg_store_filter_index(int32_t index) {
  record().filter_index[0] = index;
  record().filter_index[1] = -1;
}

// As the record views place a window (recordviews/windows/window_at_point.h),
// without their care for points at the edge of the numbers.
Err window_open_at_point(WindowHandle window, int32_t x, int32_t y) {
  WindowState s;
  QB_TRY(wimp_get_window_state(window, &s));
  const int32_t width = s.visible[2] - s.visible[0], height = s.visible[3] - s.visible[1];
  WindowOpen open{window, {x, y - height, x + width, y}, s.scroll_x, s.scroll_y, -1};
  return wimp_open_window(&open);
}

// The open file type, kept for the desktop's tests.
void set_open_file_type(int32_t file_type) { record().open_file_type = file_type; }

// Without the shell's reader the words are kept.
Err cmdline_read(int argc, const char* const* argv) {
  record().command_line.assign(argv, argv + argc);
  return Err();
}

// Without the shell's pane placement the pane is not opened.
Err pane_place_at_box(RedrawSlot*, WindowOpen*, void*, int, int, void*) {
  ++record().pane_placements;
  return Err();
}

}  // namespace shell_standin

namespace {

ShellServices defaults() {
  ShellServices s{};
  s.app_close_menu = shell_standin::app_close_menu;
  s.menu_popup_native = shell_standin::menu_popup_native;
  s.menubar_command_select = shell_standin::menubar_command_select;
  s.mainframe_enable = shell_standin::mainframe_enable;
  s.string_resource = shell_standin::string_resource;
  s.app_bump_change_count = shell_standin::app_bump_change_count;
  s.filedlg_save_setup = shell_standin::filedlg_save_setup;
  s.filedlg_save_answer = shell_standin::filedlg_save_answer;
  s.filedlg_store_filter_index = shell_standin::filedlg_store_filter_index;
  s.window_open_at_point = shell_standin::window_open_at_point;
  s.set_open_file_type = shell_standin::set_open_file_type;
  s.cmdline_read = shell_standin::cmdline_read;
  s.pane_place_at_box = shell_standin::pane_place_at_box;
  return s;
}

ShellServices g_services = defaults();

template <class F>
void take(F& into, F from) {
  if (from) into = from;
}

}  // namespace

const ShellServices& shell_services() { return g_services; }

// What the layers above installed: the members that are not the defaults.
const ShellServices& shell_services_installed() {
  static ShellServices out;
  const ShellServices standins = defaults();
  out = ShellServices{};
  if (g_services.app_close_menu != standins.app_close_menu) out.app_close_menu = g_services.app_close_menu;
  if (g_services.menu_popup_native != standins.menu_popup_native) out.menu_popup_native = g_services.menu_popup_native;
  if (g_services.menubar_command_select != standins.menubar_command_select) out.menubar_command_select = g_services.menubar_command_select;
  if (g_services.mainframe_enable != standins.mainframe_enable) out.mainframe_enable = g_services.mainframe_enable;
  if (g_services.string_resource != standins.string_resource) out.string_resource = g_services.string_resource;
  if (g_services.app_bump_change_count != standins.app_bump_change_count) out.app_bump_change_count = g_services.app_bump_change_count;
  if (g_services.filedlg_save_setup != standins.filedlg_save_setup) out.filedlg_save_setup = g_services.filedlg_save_setup;
  if (g_services.filedlg_save_answer != standins.filedlg_save_answer) out.filedlg_save_answer = g_services.filedlg_save_answer;
  if (g_services.filedlg_store_filter_index != standins.filedlg_store_filter_index) out.filedlg_store_filter_index = g_services.filedlg_store_filter_index;
  if (g_services.pane_place_at_box != standins.pane_place_at_box) out.pane_place_at_box = g_services.pane_place_at_box;
  if (g_services.window_open_at_point != standins.window_open_at_point) out.window_open_at_point = g_services.window_open_at_point;
  if (g_services.set_open_file_type != standins.set_open_file_type) out.set_open_file_type = g_services.set_open_file_type;
  if (g_services.cmdline_read != standins.cmdline_read) out.cmdline_read = g_services.cmdline_read;
  return out;
}

void set_shell_services(const ShellServices& s) {
  g_services = defaults();
  take(g_services.app_close_menu, s.app_close_menu);
  take(g_services.menu_popup_native, s.menu_popup_native);
  take(g_services.menubar_command_select, s.menubar_command_select);
  take(g_services.mainframe_enable, s.mainframe_enable);
  take(g_services.string_resource, s.string_resource);
  take(g_services.app_bump_change_count, s.app_bump_change_count);
  take(g_services.filedlg_save_setup, s.filedlg_save_setup);
  take(g_services.filedlg_save_answer, s.filedlg_save_answer);
  take(g_services.filedlg_store_filter_index, s.filedlg_store_filter_index);
  take(g_services.window_open_at_point, s.window_open_at_point);
  take(g_services.set_open_file_type, s.set_open_file_type);
  take(g_services.cmdline_read, s.cmdline_read);
  take(g_services.pane_place_at_box, s.pane_place_at_box);
}
