// The password window: one window with two faces over a copy of a
// database's password block.
//
// The groupings face ("groups") lists the groups and the users with their
// passwords: a Select click on a user's name toggles its membership of the
// selected group (Ctrl, or no group other than Public selected, selects
// the user instead), Copy and Delete work on the selection, and names and
// passwords are edited in place (typing into the empty last row adds an
// entry, an empty text removes one).  The access face ("access") lists the
// groups with their rights options 11 to 21 and the access of every layout
// and every field of the database window's table (a click cycles default,
// read-only, none).
//
// Mode bits: 0 local groupings, 1 groupings via the server, 2 the access
// face, 3 passwords shown.  Only one password window exists in the program.
// The copy is taken under the catalogue's exclusive password lock when the
// window first shows a database window and the lock is given up when it
// closes; OK saves after a full-access password is confirmed (the
// "password3" prompt through the engine's hook), Cancel asks first.
//
// A served database's server groupings (dbwindows/passwords/server_groupings.h) are
// held beside the copy: fetched for reading, or under the server's
// exclusive lock in the via-server groupings face, where their groups and
// users are edited (icons 15 and 16 give the selected server group the
// right to alter the groupings, or take it away).  The file's block keeps
// what a server group may do with this database.  Without server
// groupings "Via server" stays shaded and every face shows the file's
// block alone.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/passwords/passwd_block.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/render_hooks.h"
#include "desktop/widgets/icon_list.h"
#include "host/base/error.h"
#include "storage/passwords/passwd_command.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

struct DocumentWindow;

enum : int { kPwListGroups = 0, kPwListSecond = 1, kPwListFields = 2, kPwLists = 3 };

struct PasswdWindow {
  bool used = false;
  WindowHandle window = 0;
  int face = -1;                     // 0 groupings, 1 access, -1 none made
  DocumentWindow* document = nullptr;
  DocumentWindow* loaded = nullptr;  // whose block is in `file` (its lock held)
  int mode = 0;
  uint32_t selected = 0;
  uint32_t selected_rights = 0;
  PasswordBlock file;
  bool edited = false;
  PasswordBlock server;                    // the server groupings while held
  int server_kind = -1;                    // held for reading (0) or editing (2); -1 not held
  bool server_changed = false;
  DocumentWindow* server_document = nullptr;  // whose server they came from
  bool layouts_shaded = false;       // the selected group's layout access cannot be changed
  bool ending_edits = false;         // a click commits the pending edit: the caret stays
  bool centre = true;                // the next opening is centred
  int32_t place[4] = {};             // where the window stood
  IconList lists[kPwLists];
  DynamicMenu* menus[kPwLists] = {};
  std::vector<uint8_t> list_blocks[kPwLists];  // the cell templates of each list
  RedrawSlot panes[kPwLists];
  int list_columns[kPwLists] = {};
  // What each list's rows stand for: ids (groups, users) or object numbers.
  std::vector<uint32_t> rows[kPwLists];
  char saved_titles[2][128] = {};
};

// The one record.
PasswdWindow* passwd_window_record();

void passwd_window_init();
// False for a window without a current layout; else true when the file is
// read-only or the current layout's rights lack "Set password".  One
// overload set with the storage's form for the file's state and the
// layout's rights, which this one would hide in the namespace.
bool passwd_editing_refused(const DocumentWindow* window);
using ::passwd_editing_refused;
// The Passwords command: the set-password dialogue for the logged-in user,
// and the window in its groupings face when it answers "Set access".
Err passwd_command(DocumentWindow* window);
using ::passwd_command;
Err passwd_window_open(DocumentWindow* window, int mode, uint32_t id);
Err passwd_window_redraw(DocumentWindow* window, int mode, uint32_t id);
// With `discard`, the lock is given up without saving and the edits go.
Err passwd_window_close(bool discard);
// Closes the window when it edits that database window, after the questions.
Err passwd_window_close_for(DocumentWindow* window);
// A database window going away: the password window closes without saving
// when it shows or holds that window's block.
Err passwd_window_forget(DocumentWindow* window);
// "SaveSvPs" then "SavePass" (Save / Discard / Cancel) when `ask`, then the
// full-access confirmation and the save; status 1 when cancelled.
Err passwd_save_query(bool ask);
// A click on the window's own icons: code icon x 256 + button (4 Select).
Err passwd_window_click(int32_t icon, int32_t buttons);
// A click on row `row`, column `column` of a list (-1: no row).
Err passwd_window_list_click(int list, int32_t row, int32_t column, bool ctrl);
// A committed edit of a cell (row -1 or past the last: the new entry).
Err passwd_window_list_edit(int list, int32_t row, int32_t column, const char* text);

}  // namespace qb::dbwindows
