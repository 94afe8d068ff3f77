#include "recordviews/windows/window_service_calls.h"

#include <string>

#include "catalogue/items/search_texts.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/window_services.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_types.h"
#include "recordviews/queries/new_index.h"
#include "recordviews/queries/query_runs.h"
#include "recordviews/queries/query_save.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/queries/search_steps.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

Err dbview_query_action(DocumentWindow* w, int32_t action) {
  if (!w || !w->view) return Err();
  if (action == 0 && w->view_kind == 4) return dbview_apply_sort(w);
  // The search window's Search (0), And (1) and Or (2).
  if (action >= 0 && action <= 2 && w->view_kind == 5) {
    QB_TRY(texted_commit_pending(w));
    return dbview_run_search(w, action == 1 ? kSearchAnd : action == 2 ? kSearchOr : 0);
  }
  if (action == 0 && w->view_kind == 6) return dbview_run_update(w);
  if (action == 0 && w->view_kind == 7) return dbview_run_sql(w);
  if (action == 0 && (w->view_kind == 8 || w->view_kind == 9)) return dbview_apply_tables(w);
  // A button that runs nothing in this view.
  return Err();
}

Err dbview_query_begin(DocumentWindow* w, int32_t kind) {
  if (!w || !w->view) return Err();
  // The SQL window's statement goes with its editor when another kind
  // takes its place.
  if (kind != 7) QB_TRY(dbview_sql_editor_close(w));
  switch (kind) {
    case 4: return dbview_sort_begin(w);
    case 5: return dbview_search_begin(w);
    case 6: return dbview_update_begin(w);
    case 7: return dbview_sql_begin(w);
    default: return dbwin_switch_show(w, kind);
  }
}

Err dbview_query_relayout(DocumentWindow* w, int32_t kind, LayoutEntry* layout,
                          Err (*switch_layout)(DocumentWindow*, LayoutEntry*)) {
  if (!w || !w->view || !switch_layout) return Err();
  // The sort keys marked so far go with the window to the new layout.
  const std::vector<MarkedSortKey> keys = kind == 4 ? sort_view_marked(w) : std::vector<MarkedSortKey>();
  QB_TRY(switch_layout(w, layout));
  QB_TRY(dbview_query_begin(w, kind));
  return sort_view_show_marked(w, keys);
}

Err dbview_list_record_at(DocumentWindow* w, int32_t row, int32_t* record) {
  *record = -1;
  if (!w) return Err();
  const RecordList& l = w->list;
  const int32_t listed = l.rows + (l.new_row >= 0 ? 1 : 0);
  if (row < 0 || row >= listed || row == l.new_row) return Err();
  *record = l.new_row >= 0 && row > l.new_row ? row - 1 : row;
  return Err();
}

void window_service_calls_install() {
  WindowServices& s = window_services();
  s.subset_toggle = dbview_toggle_subset;
  s.release_active = dbview_release_active;
  s.query_action = dbview_query_action;
  s.list_record_at = dbview_list_record_at;
  // The update window's "Update now" runs what its Apply runs.
  s.run_update = dbview_run_update;
  // Cancel in a query window drops what was being edited there: the SQL
  // window's statement goes with its editor.
  // A sort view opened on a key or a new ordering edits it no more.
  s.drop_query = [](DocumentWindow* w) -> Err {
    if (w && w->view) {
      w->view->sort_edits_key = 0;
      dbview_new_index_drop(w->view);
    }
    return dbview_sql_editor_close(w);
  };
  s.query_begin = dbview_query_begin;
  s.query_relayout = dbview_query_relayout;
  // The query toolbox: Done, Save as and Save store the query, and a name
  // typed in it names the query.
  s.query_manage = dbview_query_manage;
  s.refresh_query = dbview_refresh_query;
  // The search window's "Next step" shows the search in force step by step.
  s.search_step = dbview_search_step;
  // The designer's field-type tools in field mode.
  s.frames_describe_all = frames_describe_all;
}

}  // namespace qb::recordviews
