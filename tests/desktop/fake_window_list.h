// The database windows as the desktop's quit and load tests see them.
//
// A database window here is a DocumentWindow opened on a file, with the emulated window that shows it (0 for none)
// and whether its file holds edits not yet saved.  Closing one deletes its
// window and frees it without saving.  The list is newest first.
#pragma once

#include <string>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

namespace qb::dbwindows { struct DocumentWindow; }

// Opens a window on the file (the least of opening a database window).
DocumentWindow* fake_dbwin_open(const char* file, WindowHandle window, bool unsaved);
// The newest window, and the one after a window; null at the end.
DocumentWindow* fake_dbwin_list();
DocumentWindow* fake_dbwin_next(const DocumentWindow* window);
// Closes the window, unlinking and freeing it; its error, or `pending`.
Err fake_dbwin_close(DocumentWindow* window, Err pending);
// The files with unsaved edits, windows on one file (without regard to
// case) counted once.
int fake_dbwin_unsaved_count();

// What the list knows of a window, for tests: its file and whether it
// has unsaved edits; a close error makes its close fail (and it stays).
struct FakeWindowFacts {
  std::string file;
  WindowHandle window = 0;
  bool unsaved = false;
  Err close_error;
};
FakeWindowFacts* fake_dbwin_facts(const DocumentWindow* window);

// Makes these the desktop's database windows (its hooks); the program's own
// come back with dbwindows_install_desktop_hooks().
void install_fake_window_list();
