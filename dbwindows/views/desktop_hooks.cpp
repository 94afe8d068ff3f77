/*
 * Gives the desktop layer its entry points into the database windows and sets up the scheduler for
 * run fills. It also passes drag messages on to the drag receiver.
 */
#include "dbwindows/views/desktop_hooks.h"

#include "dbwindows/files/entity_save.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/queries/run_fill_idle.h"
#include "desktop/core/drag_drop.h"
#include "desktop/core/upper_hooks.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

void dbwindows_install_desktop_hooks() {
  UpperHooks h{};
  h.dbwin_list = dbwin_first;
  h.dbwin_close = dbwin_close;
  h.dbwin_unsaved_count = dbwin_unsaved_count;
  h.entity_savetext = entity_savetext;
  set_upper_hooks(h);
  dbwin_install_run_fill_scheduler();
}

Err dbwin_drag_handler(WimpEvent* e, void*, int* claimed) {
  const int32_t reason = e->word[0];
  // Word 0 holds the reason and the message block starts at word 1, so its action code, at byte
  // 16, is word 5. Other events are left unclaimed.
  if ((reason != wimp::kUserMessage && reason != wimp::kUserMessageRecorded) || e->word[5] != drag::kDragging)
    return Err();
  return drag_receive(e, claimed);
}

}  // namespace qb::dbwindows
