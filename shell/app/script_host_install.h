// Gives the language what running scripts ask of the layers above it: the
// busy indication, the bell, the server's leave before a layout changes,
// and the operations on the window a script runs for:
// - Search, Sort, EditLayout and Browse show the window's layout in that
//   kind (dbwin_switch_show); nothing for a window without a view;
// - Layout shows a layout (and query) by name (dbwin_set_layout_by_name);
// - Save saves the window's database under the name (db_save_que4);
// - OpenMenu opens a menu of the application's menus by its name at the
//   pointer, as the mouse would ("ErMnu" for an unknown name); CloseMenu
//   closes the open menu; ChooseMenu runs the command of that name, or,
//   with an item text, the item of that label (without its key shortcut,
//   compared without regard to case) in the named menu with the ticks, shades and lists the window's
//   menu pass gives it ("ErMnu" with the text when it has none; a shaded
//   item does nothing);
// - a frame is found by the name of the field it shows (its stored name,
//   or the part after its last "."; without regard to case) in the
//   window's layout; SetCaret sets its selection (clamped to its text),
//   Print inserts text at the caret in place of the selection, Cls empties
//   it, each laying the text out again and repainting it; its contents
//   are read with their own file type.
// Called once at start-up.
#pragma once
#include "shell/layer.h"

namespace qb::shell {

void shell_install_script_host();

}  // namespace qb::shell
