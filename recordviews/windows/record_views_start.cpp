#include "recordviews/windows/record_views_start.h"

#include "dbwindows/views/document_window.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/design/place_new_field.h"
#include "desktop/core/redraw.h"
#include "host/services/upcalls.h"
#include "language/windows/error_list_window.h"
#include "layouts/frames/field_focus.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "dbwindows/records/record_frames.h"
#include "dbwindows/views/record_view_calls.h"
#include "dbwindows/views/view_state.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/window_services.h"
#include "dbwindows/views/window_modes.h"
#include "layouts/drawing/layout_view_click.h"
#include "layouts/model/mouse_action.h"
#include "layouts/model/object_menu_button.h"
#include "recordviews/editor/caret_events.h"
#include "recordviews/editor/field_access.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/frames/frame_binding.h"
#include "recordviews/frames/frame_captions.h"
#include "recordviews/frames/layout_join.h"
#include "recordviews/editor/field_text_window.h"
#include "recordviews/frames/frame_input.h"
#include "recordviews/values/lookup_list.h"
#include "recordviews/portals/portal_edit.h"
#include "recordviews/portals/portal_rows.h"
#include "recordviews/portals/portal_run.h"
#include "recordviews/frames/record_display.h"
#include "storage/cursors/record_cursor.h"
#include "recordviews/queries/new_index.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/queries/query_runs.h"
#include "recordviews/values/value_menu.h"
#include "recordviews/windows/view_file_drop.h"
#include "recordviews/windows/window_service_calls.h"
#include "recordviews/windows/window_values.h"
#include "layouts/drawing/layout_redraw.h"
#include "recordviews/windows/window_at_point.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

// A closing window takes the field text window on its layout with it.
void release_window(DocumentWindow* window) {
  texted_forget_window(window);
  fieldtext_close_for(window, Err()).ignore();
  fielddlg_close_for(window).ignore();
  lookup_close_for(window).ignore();
  // Its portals' runs hold cursors on the database the window may close.
  portal_runs_forget_window(window);
}

}  // namespace

// A record into frames of a chain that no window shows as such (the rows
// of a record list): every display kind, drawn by the list's own pass.
Err record_views_load_frames(WindowRecord* chain, RecordCursor* cursor) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view && w->view->first_chain == chain) {
      record_view_bind_frames(w, chain, cursor);
      return frames_show_values(chain, cursor, 0);
    }
  if (cursor) frames_bind_fields(chain, cursor_table(cursor), false);
  // A copy loaded again for each row or page it draws: a value that does
  // not suit its frame leaves the frame empty without a box each time.
  const ErrorBoxHook told = set_error_box_hook([](const std::string&) {});
  Err e = frames_show_values(chain, cursor, 0);
  set_error_box_hook(told);
  return e;
}

namespace {

// A focus step puts the caret at the start of the frame it reached in the
// window's editor, the whole text selected when asked (outside record
// mode).
Err focus_caret(LayoutFrame* frame, bool select_all, uint32_t window) {
  DocumentWindow* w = dbwin_find_by_handle(static_cast<WindowHandle>(window));
  if (!w || !frame) return Err();
  QB_TRY(texted_set_caret(w, frame, 0));
  if (select_all) texted_select_range(frame, 0, int32_t(frame->text.size()));
  return Err();
}
// In search and update windows the frames bound to fields take patterns.
bool search_takes_input(const LayoutObject* object) { return object->field != nullptr; }

// After a paste the new objects find their fields by the names they carry.
void find_frames(WindowRecord* head) { frames_bind_fields(head, nullptr, false); }
// The captions of a layout being designed, redrawn in the window that
// designs it; a chain no window designs shows values, not captions.
Err make_captions(WindowRecord* head) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    const LayoutEntry* e = w->view_kind == 0 && w->view ? view_current_layout(w->view) : nullptr;
    if (e && e->chain == head) return frames_make_captions(head, uint32_t(w->handle));
  }
  return Err();
}
// The last window on a view releases its active query with it.
Err release_view(DocumentViewData* view) {
  // A new ordering the view was building and never stored goes with it.
  dbview_new_index_drop(view);
  return dbview_release_active(view, Err());
}

}  // namespace

void record_views_install() {
  RecordViewCalls& calls = record_view_calls();
  calls.show_record = record_view_show;
  // A window the user works in takes its layout's frames from another
  // record window on the same layout first; each paints its own record.
  calls.window_event = [](DocumentWindow* w, WimpEvent* event, int* claimed) -> Err {
    if (record_view_event_works_frames(w, event))
      if (Err e = record_view_take_frames(w)) {
        *claimed = 1;
        return e;
      }
    return record_view_window_event(w, event, claimed);
  };
  layout_set_window_values_painter(record_view_paint_values);
  layout_set_window_values_shown(record_view_shows_frames_values);
  // A button's script sees what is being typed: the edited frame's value
  // is stored into the record before the script runs, so that the refresh
  // after it shows the value rather than losing it.
  mouse_action_calls().store_pending_edit = [] {
    const TextEditorState& editing = texted_state();
    return editing.window ? texted_commit_pending(editing.window) : Err();
  };
  // A frame that may offer its values now shows its value-menu button.
  layout_set_menu_button_test(frame_value_choice_allowed);
  // What is typed is committed, and a portal's new related record stored.
  calls.commit_pending = [](DocumentWindow* w) -> Err {
    QB_TRY(texted_commit_pending(w));
    return portal_rows_commit(w);
  };
  calls.delete_related = portal_window_delete;
  calls.enter_new_record = texted_enter_first_input;
  calls.store_frame_text = [](DocumentWindow* w, LayoutObject* o, const std::string& text) -> Err {
    // What the editor's frame holds is stored first: showing the record
    // again after it would otherwise put the old text back.
    QB_TRY(texted_commit_pending(w));
    if (!o->frame) return Err();
    QB_TRY(frame_refresh(o->frame, o->frame->value_type, text.data(), long(text.size()), uint32_t(w->handle)));
    QB_TRY(frame_store_value(w, o));
    return frame_commit(w, o);
  };
  record_frame_calls().load = record_views_load_frames;
  field_focus_calls().set_caret = focus_caret;
  field_focus_calls().search_enabled = search_takes_input;
  field_focus_calls().write_access = view_field_write_access;
  field_focus_calls().add_partner = layout_add_partner_frame;
  // The look-up list is the field focus rules' edit window.
  field_focus_calls().edit_window_open = [] { return lookup_is_open(); };
  layout_data_calls().find_frames = find_frames;
  layout_data_calls().make_captions = make_captions;
  layout_data_calls().join_table = frames_join_for_window;
  calls.release_reading = dbview_release_active;
  // A closing window's frames go with it: the editor lets go first.
  document_window_calls().release_focus = release_window;
  document_window_calls().view_release = release_view;
  // The SQL window's editor closes with its window.
  document_window_calls().texteditor_close = dbview_sql_editor_close;
  // Record windows are redrawn by the desktop: their page is painted there.
  redraw_set_content_painter(dbwin_layout_auto_paint);
  // The search window's Search button: the pattern being typed is kept,
  // then the search runs.
  window_services().commit_criteria = texted_commit_pending;
  window_services().run_query = [](DocumentWindow* w) { return dbview_run_search(w); };
  window_services().apply_sort = dbview_apply_sort;
  // Field marking is the sort window's: its keys are numbered again.
  window_mode_calls().marking_refresh = sort_view_marking_refresh;
  window_services().search_criteria_count = search_criteria_count;
  // The Subset button, the query windows' action buttons, the list bar.
  window_service_calls_install();
  // Files dropped on a database window import into the table it shows.
  view_file_drop_install();
  // Faulty field formulas open where the field is shown.
  errlist_set_opener(fieldtext_open_error);
  // Layout windows hand the caret's comings and goings to the editor.
  layout_set_caret_handler(texted_caret_event_for);
  // Portals draw their related records and step through them.
  portals_install();
  // Converting a file with old summary fields rebinds its layouts here.
  frames_rebind_install();
  // Menu dialogues open where their menu asked.
  window_at_point_install();
}

}  // namespace qb::recordviews
