// The key commands: the command ids 650 to 763 that the accelerator table
// binds to keys without a character (function keys, cursor keys, control
// letters), each posting one RISC OS key code to the input focus.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

// 763 (Ctrl+F4) is the program's own: the menus show it for New view, and
// the table that fixes 650 to 762 left it to the desktop's window closing.
constexpr int32_t kFirstKeyCommand = 650, kLastKeyCommand = 763;

// The RISC OS key code of a key command, or -1 outside 650 to 763.
int32_t key_command_code(int32_t id);

// Posts a key to the database window `window` (null: the caret's): as a
// key pressed in that window when the caret is in no window or in another
// database window, else to the caret.
void app_post_key_to(DocumentWindow* window, int32_t code);

// The key command: Escape (652) first polls the escape test once; then the
// code is posted to the focus and the menus are marked changed.  A key
// command acts on the active database window: when the caret is in no
// window, or in another database window, the key arrives as pressed in the
// active one.
void app_command_key(int32_t id);

}  // namespace qb::shell
