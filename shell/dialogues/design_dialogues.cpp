/*
 * Connects the design view's menus to the grid, text size and picture format boxes. Attaching
 * gives the grid and text size entries a submenu record; when such an entry is opened, the
 * record's callback finds the window that owns the menus and opens the box named by the entry. The
 * grid box reports back through a callback of its own, which stores the new grid in the layout's
 * state.
 */
#include "shell/dialogues/design_dialogues.h"

#include <cstring>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/views/view_state.h"
#include "desktop/core/menus.h"
#include "desktop/core/submenu_dbox.h"
#include "layouts/dialogues/grid_dialog.h"
#include "layouts/model/layout_coords.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/dialogues/picformat_dialog.h"
#include "layouts/dialogues/textsize_dialog.h"
#include "shell/menus/command_names.h"
#include "shell/app/main_frame.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// The pointer may have outlived its window, so it is checked against the existing windows before
// it is cast and used.
DocumentWindow* live_document_window(void* w) { return w && dbwin_is_window(w) ? static_cast<DocumentWindow*>(w) : nullptr; }

// The grid box's answer: the new grid goes into the layout's state, drawn
// afresh in the window when the change shows.
Err grid_chosen(void* handle, const int32_t grid[kGridWords]) {
  // The window was handed to griddlg_open as a plain handle and may have closed since; the answer
  // is then dropped without an error.
  DocumentWindow* w = live_document_window(handle);
  LayoutWindowState* s = w ? view_layout_window(w->view) : nullptr;
  if (!s) return Err();
  WindowRecord* chain = dbwin_shown_chain(w);
  // With no layout shown there is no scale to take, and 100 is used.
  return grid_set(s->state, grid, chain, chain ? layout_scale(chain) : kLayoutScale100, uint32_t(w->handle));
}

// The menus' owner: the window given, else the one the main frame names.
DocumentWindow* owner_of(void* handle) {
  if (DocumentWindow* w = live_document_window(handle)) return w;
  if (MainFrame* f = main_frame(); f && f->menu_owner()) return live_document_window(f->menu_owner());
  return nullptr;
}

// The submenu callback: argument is the entry name given when the record was made, and the new
// box's window is handed back through the record.
Err create(void* argument, const int32_t*, void* handle, SubmenuRecord* record) {
  WindowHandle window = 0;
  QB_TRY(design_dialogue_open(static_cast<const char*>(argument), owner_of(handle), &window));
  if (record) record->window = window;
  return Err();
}

}  // namespace

Err design_dialogue_open(const char* name, DocumentWindow* w, WindowHandle* out) {
  *out = 0;
  WindowRecord* chain = w ? dbwin_shown_chain(w) : nullptr;
  if (!chain || !name) return Err::status(1);
  if (std::strcmp(name, "Grid") == 0) {
    LayoutWindowState* s = view_layout_window(w->view);
    if (!s) return Err::status(1);
    return griddlg_open(s->state, 0, grid_chosen, w, out);
  }
  if (std::strcmp(name, "OtherSz") == 0) return textsize_dialog_open(0, nullptr, chain, out);
  if (std::strcmp(name, "Picture") == 0) return framedlg_open(chain, out);
  return Err::status(1);
}

Err design_dialogues_attach() {
  // Again after the menus were loaded anew (a fresh record each).
  for (const char* name : {"Grid", "OtherSz"}) {
    const int32_t entry = command_name_find(name);
    // Skips an entry the menus do not have, and one that already has its box, so that a repeated
    // call makes no second record.
    if (entry < 0 || menu_kind(entry) == kMenuDialogue) continue;
    uint32_t record = 0;
    // The name is a string literal and lasts as long as the program, so the record may keep the
    // pointer for later calls.
    QB_TRY(submenu_new_record(const_cast<char*>(name), create, &record));
    menu_set_kind4(entry, record);
  }
  return Err();
}

}  // namespace qb::shell
