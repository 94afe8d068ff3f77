/*
 * Looks the layout up in the view's catalogue, points the view at it, then leaves the rebuilding
 * to dbwin_switch_show.
 */
#include "dbwindows/files/layout_open.h"

#include <algorithm>
#include <string>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

Err cat_layout_open(DocumentWindow* w, int32_t number, int32_t view_kind, int32_t box[4]) {
  DocumentViewData* v = w ? w->view : nullptr;
  DatabaseCatalogue* c = v ? v->database : nullptr;
  if (!c) return err_make(1, "ErSetLay", "");
  LayoutEntry* e = cat_find_layout(c, number, 0);
  if (!e) return err_make(1, "ErLy", std::to_string(number).c_str());
  const bool asked = view_kind >= 0 && view_kind <= 10;
  // Taken before the view changes: compared afterwards, the entry could already be the current one
  // and the rebuild would be skipped.
  const bool new_layout = e != view_current_layout(v);
  if (new_layout) {
    if (view_has_layout(v)) v->layout_number = e->number;
    else QB_TRY(view_select_default(w, e));
  }
  if (new_layout || (asked && view_kind != w->view_kind)) {
    // Without a valid kind asked for, a window browsing in kind 2 passes -1, so the switch loads
    // the layout's mode; kind 0 stays 0.
    const int32_t kind = asked ? view_kind : dbwin_is_browse_kind(w->view_kind) ? -1 : w->view_kind;
    QB_TRY(dbwin_switch_show(w, kind));
  }
  // Errors return earlier, leaving box untouched.
  if (box) std::copy(w->page_box, w->page_box + 4, box);
  return Err();
}

}  // namespace qb::dbwindows
