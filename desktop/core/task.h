// The program as the desktop's one task: registration, loading the files
// that the data transfer protocol offers, the quit protocol, a pane that
// follows its parent's top edge, and pressing an icon by program.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

struct WindowOpen;

// The emulated window manager's version, which start-up keeps.
constexpr int32_t kWimpVersion = 380;

void wimp_set_version(int32_t version);
int32_t wimp_initialise(const char* task_name);
WindowHandle wimp_task_handle();
Err wimp_close_down();

// The loader that the application's task handler gives xfer_reply: opens
// or imports the file by its type (found out when negative).  A file
// offered from another program's memory (`safe` 0) is refused
// ("SafeLoad"): a database must live in a file.
Err task_load_file(void* caller, const char* path, int32_t file_type, int safe);
// Hands the command line to the shell's reader.
Err task_command_line(int argc, const char* const* argv);

// The quit protocol, from the application's Quit command.  With unsaved
// files the user is asked ("quit1", or "quit" with the count) in the
// "query_quit" box, whose Discard goes on and Cancel ends the protocol;
// then, while other stations still use this one, the user is asked again
// with the network's warning, and going on flushes every database; last
// the open menu is closed, every database window closed and the program
// asked to end (after the dispatch under way, never inside it).  An error
// stops the protocol; the windows closed so far stay closed.
Err app_prequit();

// A pane along the parent's top edge: as wide as the parent, its own
// height, scrolled sideways with it.  Nothing happens when a previous
// parent block is given and the parent's top edge has not moved up.
struct PaneDescriptor {
  WindowHandle pane = 0;
  WindowHandle last_placed = 0;
};
Err pane_follow_top(PaneDescriptor* pane, const WindowOpen* parent, const WindowOpen* previous);

// Presses an icon by program: selected, a Mouse_Click with the button
// code for it given to the window's handlers (`event` keeps its x and y),
// deselected again when the code has bit 0.  The handlers' result, or the
// deselection's error.
Err icon_press(WindowHandle window, int32_t icon, int32_t buttons, WimpEvent* event);
