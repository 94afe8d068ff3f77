// What the desktop's dialogues and menus ask of the application shell and
// the record views above it.
//
// Those lie above the desktop, so it reaches them through these hooks,
// which they install at start-up: the shell every service but one
// (shell/app/application.h, shell/dialogues/save_dialogue.h, shell/dialogues/pane_place.h), the
// record views the placing of a window at a point
// (recordviews/windows/window_at_point.h).  Until then each hook answers with a
// small default of the desktop's own (below, in namespace shell_standin)
// that does the least the desktop needs and records what it was asked:
// what the desktop's own tests see.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/core/render_hooks.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

struct FileDialogueRequest;

// Saving from a Save box: the save procedure writes the data to the path
// (`safe` is 1: a real file, not a scrap file); the send procedure hands it
// to another program through the data transfer protocol.
using SaveProc = Err (*)(const char* path, void* reference, int safe);
using SendProc = Err (*)(void* reference, const char* path);

struct ShellServices {
  // Closes the open menu or menu dialogue.
  Err (*app_close_menu)();
  // Shows a menu block (by its address word) as the window system's pop-up
  // menu at (x, y), screen OS units; the choice comes back as a
  // Menu_Selection (wimp_menu_select_path).
  Err (*menu_popup_native)(uint32_t menu, int32_t x, int32_t y);
  // A Menu_Selection of the menu bar's command `choice` (a menu block of 0).
  Err (*menubar_command_select)(int32_t choice);
  // The main frame window: enabled or disabled (a menu dialogue disables it).
  void (*mainframe_enable)(bool enable);
  // The program's string table (tool tips, the idle prompt 57345); false
  // when it has no such string.
  bool (*string_resource)(int32_t id, std::string* text);
  // Counts a change (the global change counter, never 0), stores it in
  // `token` (when given) and opens the window as a menu dialogue at x, y.
  Err (*app_bump_change_count)(WindowHandle window, int32_t x, int32_t y, int32_t* token);
  // The file dialogue of a Save box: the title prompt, filter list and
  // proposed name for the file type and save procedure...
  void (*filedlg_save_setup)(FileDialogueRequest* request, int32_t file_type, SaveProc save);
  // ...and the chosen filter (1 the first) mapped back to the file type and
  // procedures to use.
  void (*filedlg_save_answer)(int32_t filter_index, int32_t* file_type, SaveProc* save, SendProc* send);
  // The filter index of the last file dialogue, kept for the shell.
  void (*filedlg_store_filter_index)(int32_t index);
  // Opens the window with the top left of its visible area at x, y (screen
  // OS units), keeping its size (a service of the record views).
  Err (*window_open_at_point)(WindowHandle window, int32_t x, int32_t y);
  // The file type that the open dialogue chose to open files as (-1: by
  // their own type); a dropped file resets it.
  void (*set_open_file_type)(int32_t file_type);
  // The command line: the shell's reader acts on its words and files.
  Err (*cmdline_read)(int argc, const char* const* argv);
  // The placement of a pane slot over a box of its parent: (slot, the
  // parent's open block, the previous open block or null, a, b, the box in
  // the parent's work area, int32_t[4]).
  RedrawSlotOpener pane_place_at_box;
};

const ShellServices& shell_services();
// Installs services; members left null get their defaults.
void set_shell_services(const ShellServices& services);
// What was installed, without the stand-ins (the start-up check).
const ShellServices& shell_services_installed();

// The defaults.
namespace shell_standin {
Err app_close_menu();
Err menu_popup_native(uint32_t menu, int32_t x, int32_t y);
Err menubar_command_select(int32_t choice);
void mainframe_enable(bool enable);
bool string_resource(int32_t id, std::string* text);
Err app_bump_change_count(WindowHandle window, int32_t x, int32_t y, int32_t* token);
void filedlg_save_setup(FileDialogueRequest* request, int32_t file_type, SaveProc save);
void filedlg_save_answer(int32_t filter_index, int32_t* file_type, SaveProc* save, SendProc* send);
void filedlg_store_filter_index(int32_t index);
Err window_open_at_point(WindowHandle window, int32_t x, int32_t y);
void set_open_file_type(int32_t file_type);
Err cmdline_read(int argc, const char* const* argv);
Err pane_place_at_box(RedrawSlot* slot, WindowOpen* parent, void* previous, int a, int b, void* box);

// What the defaults recorded.
struct Record {
  int close_menu_calls = 0;
  std::vector<uint32_t> popups;        // menus shown
  int32_t popup_x = 0, popup_y = 0;
  int mainframe_disables = 0;          // disables less enables
  int32_t change_count = 0;
  int32_t filter_index[2] = {0, -1};   // the last file dialogue's filter, then -1
  int32_t open_file_type = 0;          // as last set
  std::vector<std::string> command_line;  // the words the reader was given
  int pane_placements = 0;
};
Record& record();
}  // namespace shell_standin
