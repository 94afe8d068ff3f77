// The steps of closing a database window that reach above the windows
// (dbwindows/views/document_window.h, DocumentWindowCalls): once a window has
// let go of its view, every window left shows its title again (a second
// window on the file loses its " (2)"); once the last window has gone, the
// picture format and the frame border dialogues go too.
#pragma once
#include "shell/layer.h"

namespace qb::shell {

// Installs both steps (once, at start-up).
void shell_install_close_steps();

}  // namespace qb::shell
