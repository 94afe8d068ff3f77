#include "shell/commands/query_menu_commands.h"

#include "catalogue/items/catalogue_item.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/queries/query_windows.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "host/text/messages.h"
#include "recordviews/queries/new_index.h"
#include "recordviews/queries/search_run.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int32_t kSortWindowKind = 4, kUpdateWindowKind = 6, kUpdateType = 4, kLastType = 5;
constexpr int32_t kPrimaryKey = -3, kClusteringKey = -4, kNewIndex = -5;

}  // namespace

uint32_t view_search_options(const DocumentViewData* v) { return view_query_options(v) & kSearchOptionBits; }

Err view_toggle_search_option(DocumentWindow* w, uint32_t bit) {
  if (!w || !w->view || !(bit & kSearchOptionBits)) return Err();
  // The search window's own choices (Not, All or Any, Match case) stay.
  w->view->next_query_options = int32_t(view_query_options(w->view) ^ (bit & kSearchOptionBits));
  return Err();
}

Err view_set_query_type(DocumentWindow* w, int32_t type) {
  if (!w || !w->view || type < 0 || type > kLastType) return Err();
  w->view->next_query_type = type;
  // A sort cannot update or delete, and the update view makes only
  // updates: the search view takes the query's patterns instead.
  if ((w->view_kind == kSortWindowKind && type >= kUpdateType) || (w->view_kind == kUpdateWindowKind && type != kUpdateType)) {
    w->view->sort_edits_key = 0;
    dbview_new_index_drop(w->view);
    return dbview_search_begin(w);
  }
  return w->handle ? dbwin_force_redraw(w) : Err();
}

Err view_edit_key(DocumentWindow* w, int32_t code) {
  if (!w || !w->view || (code != kPrimaryKey && code != kClusteringKey && code != kNewIndex)) return Err();
  // A new ordering starts from the view's active query.
  if (code == kNewIndex) return dbview_new_index_begin(w);
  if (!view_current_table_def(w->view)) return err_make(0, code == kPrimaryKey ? "ErPKNotAvail" : "ErNoCl");
  dbview_new_index_drop(w->view);
  QB_TRY(dbview_sort_begin(w));
  if (dbwin_is_window(w) && w->view && w->view_kind == kSortWindowKind) w->view->sort_edits_key = code;
  return Err();
}

}  // namespace qb::shell
