// What the desktop asks of the database windows, the layouts, import and
// the network, which lie above it.
//
// Quitting closes the database windows and asks the network whether other
// stations still use this one; loading a file offered by the data transfer
// protocol opens or imports it; drags ask the layout code to install their
// handler and whether a drop goes on, and the database windows save the
// dragged data.  The desktop reaches those layers only through these hooks,
// which each of them installs once at start-up.  Until then every hook
// answers as if its layer had nothing: no database window, no drag code,
// no file type that can be opened, no station.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

namespace qb::dbwindows { struct DocumentWindow; }  // a database window, as the database windows keep it
using qb::dbwindows::DocumentWindow;

// A handler procedure of the registry (desktop/core/handlers.h).
using DragEventHandler = Err (*)(WimpEvent* event, void* handle, int* claimed);

struct UpperHooks {
  // Database windows.  The open windows, newest first: the first (null
  // when none is open); closing one unlinks and frees it and returns the
  // error, or `pending` when it closed.
  DocumentWindow* (*dbwin_list)();
  Err (*dbwin_close)(DocumentWindow* window, Err pending);
  // The edited but unsaved database files, windows on one file counted once.
  int (*dbwin_unsaved_count)();
  // Saves the dragged data to the drop target through xfer_send (a DataSave
  // to that window, icon and point, answering the claimant's reference).
  Err (*entity_savetext)(uint32_t drag_flags, int32_t data_type, int32_t unused, WindowHandle window,
                         int32_t icon, int32_t x, int32_t y, int32_t claimant_ref);

  // Layouts.  Installs the drag handler for the window (a null handler
  // removes the one installed).
  Err (*drag_hook)(WindowHandle window, DragEventHandler handler);
  // Whether a drop goes on (`aborted`: the drag was aborted); *cancel set
  // stops it.
  Err (*drop_confirm)(int aborted, int* cancel);
  // Finishes the layout side of a drag; returns the final error.
  Err (*drop_complete)(Err so_far);
  // The window that takes incoming Dragging messages in place of the one
  // they name (0 for none).
  WindowHandle (*drag_receiver_override)();

  // Import and export: opens a file of the program's own database types in
  // a database window, or imports a file of a foreign type; with a
  // destination window (non-zero) its records go into the table it shows.
  Err (*import_file)(WindowHandle destination, int32_t file_type, const char* path);

  // Networking: writes the quit warning into the buffer and returns
  // non-zero while other stations still hold connections; 0 when none do.
  int (*station_quit_message)(char* buffer, size_t size);
};

const UpperHooks& upper();
// Installs hooks, once at start-up; members left null keep what was there.
void set_upper_hooks(const UpperHooks& hooks);
// What the layers above installed, without the answers of absent layers
// (the start-up check).
const UpperHooks& upper_installed();
