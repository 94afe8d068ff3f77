/*
 * Searches the live window list on each call, so there is no separate record of open files to keep
 * in step.
 */
#include "dbwindows/views/doclist.h"

#include <strings.h>

#include "dbwindows/views/document_window.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

bool doclist_is_database(const char* name) {
  if (!name) return false;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view && w->view->database && ::strcasecmp(w->view->file_name, name) == 0) return true;
  return false;
}

}  // namespace qb::dbwindows
