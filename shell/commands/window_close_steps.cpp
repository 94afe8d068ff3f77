#include "shell/commands/window_close_steps.h"

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/window_titles.h"
#include "layouts/dialogues/border_dialogue.h"
#include "layouts/dialogues/picformat_dialog.h"
#include "shell/layer.h"

namespace qb::shell {

void shell_install_close_steps() {
  DocumentWindowCalls& calls = document_window_calls();
  calls.rebuild_titles = [] {
    // A title that cannot be made keeps the old one: the close goes on.
    for (DocumentWindow* w = dbwin_first(); w; w = w->next) dbwin_title(w).ignore();
  };
  calls.close_dialogues = [] {
    framedlg_close().ignore();
    borderdlg_close().ignore();
  };
}

}  // namespace qb::shell
