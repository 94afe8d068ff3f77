/*
 * Handles clicks and help requests in the sort, search, update, SQL and join windows, and keeps
 * their option icons in step with the query. Each event handler looks up its live window, answers
 * help messages, takes the focus on a click, then switches on one number made from buttons and
 * icon. The work itself is done by hooks in window_services(), called directly or through
 * dbwin_press_button and service(). A hook may close or rebuild the window, so the code tests
 * dbwin_is_window before it uses the window again. Search options travel from the icons into the
 * view's next_query_options, and from there back to the icons.
 */
#include "dbwindows/queries/query_windows.h"

#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/queries/join_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/queries/query_toolbox.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_services.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "host/services/keys.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

constexpr int32_t kSelect = 4, kMenu = 2, kAdjust = 1;
// Packs a click into one switch value: Select on icon 5 is 4 * 256 + 5 = 1029, Adjust on it 261. A
// negative icon number matches no case, as Select with -1 gives 1023.
constexpr int32_t code(int32_t buttons, int32_t icon) { return buttons * 256 + icon; }

// Search option bits of the query's option word.
enum : uint32_t { kOptIcon4 = kSearchNot, kOptIcon5 = kSearchAll, kOptIcon10 = kSearchMatchCase };

// Calls a hook that must be there: an unset one gives the error made from its name, not a silent
// success.
Err service(DocumentWindow* w, Err (*fn)(DocumentWindow*), const char* name) {
  return fn ? fn(w) : dbwin_service_missing(name);
}

Err open_menu8(DocumentWindow* w, const WimpEvent* event) {
  return dbwin_open_window_menu(w, event->word[1], event->word[2]);
}

// Marks the layout the window shows as changed.
void mark_layout_changed(DocumentWindow* w) {
  // Both marks are needed: the layout entry's state bit, which is set only when the view has a
  // current layout, and the view's own modified flag.
  if (LayoutEntry* e = w->view ? view_current_layout(w->view) : nullptr) e->state |= kLayoutChanged;
  if (w->view) w->view->modified = 1;
}

// Pending (shell/app/hook_points.cpp): until the record views re-read the query,
// its options and name are taken when it runs or is stored.
Err refresh_query(DocumentWindow* w) {
  // Unlike service(), an unset hook counts as success here, so options can be changed without one.
  return window_services().refresh_query ? window_services().refresh_query(w) : Err();
}

// Copies an option icon's selected state into a bit of the option word the
// view's next search takes, then refreshes the query.
Err copy_option(DocumentWindow* w, int32_t icon, uint32_t bit) {
  if (DocumentViewData* v = w->view) {
    // The icon's state is read, not flipped, so the click must already have changed it on the
    // screen.
    const bool on = wimp_icon_is_selected(w->handle, icon);
    const uint32_t options = view_query_options(v);
    // Stores the whole word, not just the bit: with options 2 and bit 1 switched on, 3 is kept.
    // From then on the view no longer follows the default options.
    v->next_query_options = int32_t(on ? (options | bit) : (options & ~bit));
  }
  QB_TRY(refresh_query(w));
  // Sets the icons again from the stored word, which also brings icon 6 and the shading up to
  // date.
  return dbwin_search_option_icons(w);
}

}  // namespace

uint32_t view_query_options(const DocumentViewData* v) {
  // A negative value means that nothing has been chosen for this view yet; 0 is a real choice with
  // every option off.
  if (v && v->next_query_options >= 0) return uint32_t(v->next_query_options);
  return cat_item_default_options();
}

Err dbwin_press_button(DocumentWindow* w, int32_t icon, int32_t action) {
  const WindowHandle h = w->handle;
  QB_TRY(wimp_set_icon_selected(h, icon, true));
  // Read before the action runs, because the action may clear the flag or close the window.
  const bool modified_before = w->view && w->view->query_changed;
  Err e = window_services().query_action ? window_services().query_action(w, action)
                                         : dbwin_service_missing("query_action");
  if (e.ok() && modified_before && dbwin_is_window(w) && w->view) w->view->query_changed = 1;
  // The action may have rebuilt or closed the window.
  if (dbwin_is_window(w) && w->handle == h) {
    // Done after a failed action too, so the button does not stay pressed. The action's error is
    // the one returned; an error from deselecting counts only when the action succeeded.
    Err off = wimp_set_icon_selected(h, icon, false);
    if (e.ok()) e = std::move(off);
  }
  return e;
}

Err dbwin_leave_query(DocumentWindow* w) {
  // The relationships, or the stored query's tables and joins, drawn since
  // the window opened are given up.
  if (w && (w->view_kind == 9 || w->view_kind == 8)) QB_TRY(joinwin_restore_definition(w));
  // Runs after the definition is restored, so a failed restore returns with the query still in
  // place.
  QB_TRY(service(w, window_services().drop_query, "drop_query"));
  // The hook may have closed the window or taken its view, and then there is no layout to go back
  // to.
  if (!dbwin_is_window(w) || !w->view) return Err();
  // Back to designing the layout, or to the layout's browse mode.
  return dbwin_switch_show(w, view_has_layout(w->view) ? 0 : -1);
}

Err dbwin_sort_icon_state(DocumentWindow* w) {
  // Does nothing for another template, where icon 5 would be a different icon.
  if (!w || !w->handle || w->template_kind != 3 || !w->view) return Err();
  const int32_t number = w->view->query_number;
  const bool shaded = !view_has_layout(w->view) || (number >= 0x20000 && number <= 0x2FFFF);
  QB_TRY(wimp_set_icon_shaded(w->handle, 5, shaded));
  return wimp_set_icon_selected(w->handle, 5, cat_item_has_sort(w->current_item));
}

Err dbwin_search_option_icons(DocumentWindow* w) {
  if (!w || !w->handle || w->template_kind != 4) return Err();
  const uint32_t options = view_query_options(w->view);
  const WindowHandle h = w->handle;
  // With options 0x12 (bits 1 and 4), icons 5 and 10 are selected and icons 4 and 6 are not.
  QB_TRY(wimp_set_icon_selected(h, 4, options & kOptIcon4));
  QB_TRY(wimp_set_icon_selected(h, 5, options & kOptIcon5));
  QB_TRY(wimp_set_icon_selected(h, 6, !(options & kOptIcon5)));
  QB_TRY(wimp_set_icon_selected(h, 10, options & kOptIcon10));
  // Without a counting hook the count stays 0, so icons 5 and 6 are shaded.
  int32_t criteria = 0;
  if (window_services().search_criteria_count) criteria = window_services().search_criteria_count(w);
  QB_TRY(wimp_set_icon_shaded(h, 5, criteria < 2));
  return wimp_set_icon_shaded(h, 6, criteria < 2);
}

const char* dbwin_search_help_token(DocumentWindow* w) {
  return w && w->handle && wimp_icon_is_selected(w->handle, 2) ? "hta" : "htf";
}

// --- Handlers -----------------------------------------------------------------------

Err dbwin_sort_events(WimpEvent* event, void* handle, int* claimed) {
  // Gives null when the handle no longer stands for a live window; the event is then left
  // unclaimed.
  DocumentWindow* w = dbwin_live_window(handle);
  if (!w) return Err();
  if (event->reason() == wimp::kUserMessage || event->reason() == wimp::kUserMessageRecorded)
    return dbwin_answer_help(event, "hts", claimed);
  if (event->reason() != wimp::kMouseClick) return Err();
  QB_TRY(dbwin_click_focus(w));
  const int32_t icon = event->word[5], buttons = event->word[3];
  *claimed = 1;
  switch (code(buttons, icon)) {
    case code(kSelect, 1):
      QB_TRY(service(w, window_services().apply_sort, "apply_sort"));
      // Applying the sort may close the window, so this test must come before the layout is
      // marked.
      if (!dbwin_is_window(w)) return Err();
      mark_layout_changed(w);
      return refresh_query(w);
    case code(kSelect, 2): return dbwin_leave_query(w);
    case code(kSelect, 3): return dbwin_press_button(w, 3, 0);
    case code(kSelect, 4): case code(kMenu, 4): case code(kAdjust, 4): return open_menu8(w, event);
    case code(kSelect, 5): {
      // The new state is the opposite of what the query holds, not of what the icon shows; the
      // icon is then set from the query.
      if (CatalogueItem* q = w->current_item) cat_item_set_unique(q, !cat_item_has_sort(q));
      QB_TRY(dbwin_toolbox_subset_icon(w));
      mark_layout_changed(w);
      return wimp_set_icon_selected(w->handle, 5, cat_item_has_sort(w->current_item));
    }
    default: break;
  }
  *claimed = 0;
  return dbwin_menu_click(w, event, claimed);
}

Err dbwin_search_events(WimpEvent* event, void* handle, int* claimed) {
  DocumentWindow* w = dbwin_live_window(handle);
  if (!w) return Err();
  if (event->reason() == wimp::kUserMessage || event->reason() == wimp::kUserMessageRecorded)
    return dbwin_answer_help(event, dbwin_search_help_token(w), claimed);
  if (event->reason() != wimp::kMouseClick) return Err();
  QB_TRY(dbwin_click_focus(w));
  const int32_t icon = event->word[5], buttons = event->word[3];
  *claimed = 1;
  switch (code(buttons, icon)) {
    case code(kSelect, 0): case code(kMenu, 0): case code(kAdjust, 0): return open_menu8(w, event);
    // Icons 1, 2 and 3 run query actions 0, 1 and 2.
    case code(kSelect, 1): case code(kSelect, 2): case code(kSelect, 3): return dbwin_press_button(w, icon, icon - 1);
    case code(kSelect, 4): case code(kAdjust, 4):
      // Criteria are committed first, because copy_option refreshes the query and counts the
      // criteria again for the shading.
      QB_TRY(service(w, window_services().commit_criteria, "commit_criteria"));
      return copy_option(w, 4, kOptIcon4);
    case code(kSelect, 5): case code(kAdjust, 5): case code(kSelect, 6): case code(kAdjust, 6):
      // Icons 5 and 6 are two sides of one bit, so a click on either reads icon 5, and icon 6 is
      // then set to its inverse.
      return copy_option(w, 5, kOptIcon5);
    case code(kSelect, 10): case code(kAdjust, 10): return copy_option(w, 10, kOptIcon10);
    case code(kSelect, 7):
      if (window_services().search_step) return window_services().search_step(w, -2);
      return dbwin_service_missing("search_step");
    case code(kSelect, 8):
      // The order matters: the run must see the committed criteria, and an error in either step
      // returns before the view changes mode.
      QB_TRY(service(w, window_services().commit_criteria, "commit_criteria"));
      QB_TRY(service(w, window_services().run_query, "run_query"));
      return dbwin_is_window(w) ? view_set_layout_mode(w) : Err();
    case code(kSelect, 9): return dbwin_leave_query(w);
    default: break;
  }
  *claimed = 0;
  return dbwin_menu_click(w, event, claimed);
}

Err dbwin_update_events(WimpEvent* event, void* handle, int* claimed) {
  DocumentWindow* w = dbwin_live_window(handle);
  if (!w) return Err();
  if (event->reason() == wimp::kUserMessage || event->reason() == wimp::kUserMessageRecorded)
    return dbwin_answer_help(event, "htu", claimed);
  if (event->reason() != wimp::kMouseClick) return Err();
  QB_TRY(dbwin_click_focus(w));
  const int32_t icon = event->word[5], buttons = event->word[3];
  *claimed = 1;
  switch (code(buttons, icon)) {
    case code(kSelect, 1): return service(w, window_services().run_update, "run_update");
    case code(kSelect, 2): return dbwin_leave_query(w);
    case code(kSelect, 3): case code(kAdjust, 3): return dbwin_press_button(w, 3, 0);
    case code(kSelect, 4): case code(kMenu, 4): case code(kAdjust, 4): return open_menu8(w, event);
    default: break;
  }
  *claimed = 0;
  // Reached with the claim withdrawn, so dbwin_menu_click decides whether the click is taken.
  return dbwin_menu_click(w, event, claimed);
}

Err dbwin_sql_events(WimpEvent* event, void* handle, int* claimed) {
  DocumentWindow* w = dbwin_live_window(handle);
  if (!w) return Err();
  if (event->reason() == wimp::kUserMessage || event->reason() == wimp::kUserMessageRecorded)
    return dbwin_answer_help(event, "htsq", claimed);
  if (event->reason() != wimp::kMouseClick) return Err();
  QB_TRY(dbwin_click_focus(w));
  const int32_t icon = event->word[5], buttons = event->word[3];
  *claimed = 1;
  switch (code(buttons, icon)) {
    // A click with Menu or Adjust matches no case here and goes on to dbwin_menu_click.
    case code(kSelect, 1): return dbwin_press_button(w, 1, 0);
    case code(kSelect, 2): return dbwin_leave_query(w);
    default: break;
  }
  *claimed = 0;
  return dbwin_menu_click(w, event, claimed);
}

Err dbwin_join_events(WimpEvent* event, void* handle, int* claimed) {
  DocumentWindow* w = dbwin_live_window(handle);
  if (!w) return Err();
  // One handler serves two view kinds, and only the help token tells them apart: kind 9 has its
  // own, and any other kind gets "httb".
  if (event->reason() == wimp::kUserMessage || event->reason() == wimp::kUserMessageRecorded)
    return dbwin_answer_help(event, w->view_kind == 9 ? "htrl" : "httb", claimed);
  if (event->reason() != wimp::kMouseClick) return Err();
  QB_TRY(dbwin_click_focus(w));
  const int32_t icon = event->word[5], buttons = event->word[3];
  *claimed = 1;
  const WindowServices& s = window_services();
  switch (code(buttons, icon)) {
    case code(kSelect, 1): return service(w, s.tablelist_open, "tablelist_open");
    case code(kSelect, 2): return dbwin_leave_query(w);
    case code(kSelect, 3): return dbwin_press_button(w, 3, 0);
    case code(kSelect, 5): {
      // Ctrl is read when the click is handled, not taken from the event, and is passed on to the
      // delete hook.
      const bool ctrl = os_key_down(-2) != 0;
      if (s.join_delete_selected) return s.join_delete_selected(w, ctrl);
      return dbwin_service_missing("join_delete_selected");
    }
    case code(kSelect, 6):
      QB_TRY(service(w, s.query_model_clear, "query_model_clear"));
      // The cleared model shows only after a redraw, which is skipped if clearing closed the
      // window.
      return dbwin_is_window(w) ? dbwin_force_redraw(w) : Err();
    default: break;
  }
  *claimed = 0;
  return dbwin_menu_click(w, event, claimed);
}

}  // namespace qb::dbwindows
