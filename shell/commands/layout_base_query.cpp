#include "shell/commands/layout_base_query.h"

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/queries/base_query.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "fields/field_desc.h"
#include "layouts/model/layout_object.h"
#include "recordviews/frames/frame_binding.h"
#include "recordviews/frames/frame_captions.h"
#include "recordviews/queries/search_run.h"
#include "shell/commands/design_commands.h"
#include "shell/layer.h"

namespace qb::shell {

void layout_frames_by_name(WindowRecord* head) {
  for (WindowRecord* r = head; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      if (!o->field || (o->flags & kObjOwnField)) continue;
      const char* name = field_name(o->field);
      if (name && *name) {
        o->field_name = name;
        o->field_id = 0;
      }
      o->field = nullptr;
    }
}

Err window_base_layout_on_query(DocumentWindow* w, int32_t number) {
  WindowRecord* head = design_window_head(w);
  DocumentViewData* v = head ? w->view : nullptr;
  LayoutEntry* e = v ? view_current_layout(v) : nullptr;
  if (!e || !v->database || !layout_base_is_query(number) || e->table == number) return Err();
  // The records read so far are the old base's.  Frames showing a
  // search's fields keep their names before those fields go.
  const bool searched = v->query != nullptr;
  if (searched) layout_frames_by_name(head);
  QB_TRY(dbview_release_active(v, Err()));
  QB_TRY(dbwin_view_cursor_close(v, Err()));
  const int32_t old = e->table;
  e->table = number;
  TableDesc* view = nullptr;
  Err opened = view_base_query_open(v, &view);
  if (opened || !view) {
    // Refused: the layout keeps its base (and the frames its fields).
    e->table = old;
    int again = 0;
    bool moved = false;
    if (searched) frames_rebind(head, view_current_table_def(v), &again, &moved).ignore();
    return opened;
  }
  // Found by name: a query's column may be named apart from the field it
  // shows, or be worked out ("Sum(Qty) As Qty").
  layout_frames_by_name(head);
  int bound = 0;
  bool changed = false;
  QB_TRY(frames_rebind(head, view, &bound, &changed));
  cat_layout_mark_dirty(e);
  QB_TRY(layout_object_mark_changed(head));
  QB_TRY(view_set_layout_mode(w));
  QB_TRY(frames_make_captions(head, 0));
  return w->handle ? dbwin_force_redraw(w) : Err();
}

Err window_unbind_layout(DocumentWindow* w) {
  WindowRecord* head = design_window_head(w);
  DocumentViewData* v = head ? w->view : nullptr;
  LayoutEntry* e = v ? view_current_layout(v) : nullptr;
  if (!e || e->table < 0) return Err();
  QB_TRY(dbview_release_active(v, Err()));
  QB_TRY(dbwin_view_cursor_close(v, Err()));
  layout_frames_by_name(head);
  head->fields = nullptr;
  QB_TRY(view_base_query_release(v, Err()));
  e->table = -1;
  cat_layout_mark_dirty(e);
  QB_TRY(layout_object_mark_changed(head));
  QB_TRY(view_set_layout_mode(w));
  QB_TRY(frames_make_captions(head, 0));
  return w->handle ? dbwin_force_redraw(w) : Err();
}

}  // namespace qb::shell
