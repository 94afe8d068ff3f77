// Stand-in for the database windows' window list until the database windows exist.
//
// A database window here is a DocumentWindow (dbwindows/script_windows.h)
// opened on a file, with the emulated window that shows it (0 for none)
// and whether its file holds edits not yet saved.  Closing one deletes its
// window and frees it without saving.  The list is newest first.
#pragma once

#include <string>

#include "desktop/core/wimp_blocks.h"
#include "host/error.h"

struct DocumentWindow;

// Opens a window on the file (the least of opening a database window).
DocumentWindow* dbwin_open(const char* file, WindowHandle window, bool unsaved);
// The newest window, and the one after a window; null at the end.
DocumentWindow* dbwin_list();
DocumentWindow* dbwin_next(const DocumentWindow* window);
// Closes the window, unlinking and freeing it; its error, or `pending`.
Err dbwin_close(DocumentWindow* window, Err pending);
// The files with unsaved edits, windows on one file (without regard to
// case) counted once.
int dbwin_unsaved_count();

// What the list knows of a window, for tests: its file and whether it
// has unsaved edits; a close error makes its close fail (and it stays).
struct DbWindowFacts {
  std::string file;
  WindowHandle window = 0;
  bool unsaved = false;
  Err close_error;
};
DbWindowFacts* dbwin_facts(const DocumentWindow* window);
