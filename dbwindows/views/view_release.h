// What a database view gives up while its file's layouts are saved, and
// how it takes its layout up again afterwards (the suspension's calls,
// dbwindows/views/window_suspend.h, installed by dbwin_install_suspend_calls).
//
// Releasing drops what reads the view's database: the record views'
// reading (its cursor and active query), the list cursors, and the layout
// window of layout design; the layouts' stored definitions keep what was
// edited.  Letting go of the file goes further, for a save that replaces
// the file: each suspended view on it closes its open of the old file, so
// that the file can be replaced and read again; nothing of the old
// catalogue stays in the view.  Selecting the layout again reopens such a
// view's file first.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

struct DatabaseHandle;

namespace qb::dbwindows {

struct DocumentViewData;
struct DocumentWindow;

// Releases what the view holds (see above).
Err view_release_contents(DocumentViewData* view);
// Reopens the view's file when it let go of it, then shows the layout of
// the view's layout number again (else the file's first); the layout's
// browse mode into *browse (-1 without a layout).
Err view_select_default_any(DocumentWindow* window, int32_t* browse);

// The suspended views on `file` (case ignored) close their opens of it.
// Returns the first error; every view lets go.
Err view_let_go_of_file(const char* file);
// The view (suspended) reads `fresh` (null: no file) from now on, in the
// view and its windows: nothing of its old catalogue stays in it, and its
// open of the old file is closed.  The error of closing.
Err view_take_database(DocumentViewData* view, DatabaseHandle* fresh);
// Whether something other than the views on `file` holds it open (another
// part of the program, or stations it is served to).
bool view_file_held_elsewhere(const char* file);

// The users of the open file, and those the views on it and the stations
// it is served to account for.
int view_file_users(const char* file);
int view_file_known_users(const char* file);

// A browse window reads its current record and the count again (after a
// resume, or record changes made elsewhere); a window editing keeps its
// edit.
Err view_show_record_again(DocumentWindow* window);

// Installs the calls above into the suspension where none is installed.
void dbwin_install_suspend_calls();

}  // namespace qb::dbwindows
