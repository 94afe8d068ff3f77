// The design view's dialogue boxes reached from its menus: "Grid" opens the
// grid box on the layout's grid (applied back into it), "OtherSz" the text
// size box on the selected frames' style, both as boxes on their entries'
// submenus; the "Picture" command opens the picture format box for the
// selected frames.  Each box works on the window that owns the menus.
#pragma once

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

// Opens the box of the entry ("Grid", "OtherSz" or "Picture") for the
// window; *out is its window.  Status 1, nothing open, for a window that
// shows no layout (or, for "Grid", has no layout state) or another name.
Err design_dialogue_open(const char* entry_name, DocumentWindow* window, WindowHandle* out);
// Attaches "Grid" and "OtherSz" as dialogue-box entries (again after the
// menus were loaded anew).
Err design_dialogues_attach();

}  // namespace qb::shell
