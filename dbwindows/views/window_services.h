// What the database windows' handlers ask of the layers above them: the
// numbered menus (shell), the record views' query actions and file drops,
// the designer's frame descriptions, the join window, the rulers and the
// page strips.  Each owner installs its member at start-up.
//
// A call of a member nobody installed fails with "NoHook", naming it
// ("Internal error: WindowServices.query_manage is not installed").
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "dbwindows/layer.h"

struct WimpEvent;
struct DatabaseCatalogue;
struct LayoutEntry;
struct TableDesc;

namespace qb::dbwindows {

struct DocumentWindow;

struct WindowServices {
  // Opens numbered menu `menu` (8 the window menu, 7 the design menu, 19
  // the query menu) at the click position.
  Err (*menu_open_numbered)(DocumentWindow* window, int32_t menu, int32_t x, int32_t y) = nullptr;
  // The view's query action with a code: run, search steps (0 to 2), ...
  Err (*query_action)(DocumentWindow* window, int32_t action) = nullptr;
  // Drops the query being edited (the view goes back to its stored one).
  Err (*drop_query)(DocumentWindow* window) = nullptr;
  // Re-reads the view's query after a change of its options or name.
  Err (*refresh_query)(DocumentWindow* window) = nullptr;
  // The search window's step (-2: the next search step).
  Err (*search_step)(DocumentWindow* window, int32_t step) = nullptr;
  // Takes the criteria being typed into the search window into the query.
  Err (*commit_criteria)(DocumentWindow* window) = nullptr;
  // Runs the view's query on its table.
  Err (*run_query)(DocumentWindow* window) = nullptr;
  // Applies the sort of the view's table (action 9 on its layout).
  Err (*apply_sort)(DocumentWindow* window) = nullptr;
  // Runs the update of the view's table.
  Err (*run_update)(DocumentWindow* window) = nullptr;
  // The query toolbox's operations: 3 finish and leave (stored first when
  // named), 4 store a copy under a new numbered name, 5 store, mark the
  // view modified and remove the name.
  Err (*query_manage)(DocumentWindow* window, int32_t operation) = nullptr;
  // How many fields of the search window carry a criterion (up to 2).
  int32_t (*search_criteria_count)(DocumentWindow* window) = nullptr;
  // A file or data dropped onto a database window (the event's message,
  // a DataSave or DataLoad); sets *claimed when the view takes it up.
  Err (*load_file)(DocumentWindow* window, WimpEvent* event, int* claimed) = nullptr;
  // The record a list shows in a row (the list position bar's row); -1
  // for none (the row of a new record being entered).
  Err (*list_record_at)(DocumentWindow* window, int32_t row, int32_t* record) = nullptr;
  // The scrolling list of tables beside the tables and relationships windows.
  Err (*tablelist_open)(DocumentWindow* window) = nullptr;
  // Deletes the selected table or join of the join model.
  Err (*join_delete_selected)(DocumentWindow* window, bool ctrl) = nullptr;
  // Clears the join model of the view's query.
  Err (*query_model_clear)(DocumentWindow* window) = nullptr;
  // Describes the selected frames with a field type (designer, code 2).
  Err (*frames_describe_all)(DocumentWindow* window, int32_t type) = nullptr;
  // The layout event handling of a page strip (slot 4 header, 5 footer).
  Err (*strip_events)(DocumentWindow* window, int slot, WimpEvent* event, int* claimed) = nullptr;
  // The view's subset (active query) on or off.
  Err (*subset_toggle)(DocumentWindow* window) = nullptr;
  // Gives up the view's active query and closes its cursor (the window
  // then reads its table again); returns `pending` or the first error.
  Err (*release_active)(struct DocumentViewData* view, Err pending) = nullptr;
  // Shows a query kind ready for typing (the toolbox's buttons): the sort,
  // search and update windows with their frames emptied, the SQL window
  // with its editor.  Without it the view kind is only switched.
  Err (*query_begin)(DocumentWindow* window, int32_t kind) = nullptr;
  // A sort, search or update view moved to another layout: runs
  // `switch_layout` (which puts the window on the layout) and begins the
  // kind again there, keeping what the user marked that the new layout can
  // show (the sort keys of the fields it shows, in their order).  Without
  // it the layout is switched and the kind begun afresh.
  // The layout a table is shown with when its database file holds none
  // (a table made by SQL): one frame per field with its caption.
  Err (*default_layout)(struct DatabaseCatalogue* catalogue, int32_t table, struct LayoutEntry** layout_out) = nullptr;
  // A database saved under a new name (a new database's first save, Save
  // as): the recent-file lists take it, as they take a file opened.
  void (*saved_as)(const char* path) = nullptr;
  // The same over a query's result fields, entered under `table`: the
  // layout an SQL result is shown with when its window's layout leaves
  // columns of it unseen.
  Err (*result_layout)(struct DatabaseCatalogue* catalogue, int32_t table, struct TableDesc* fields,
                       struct LayoutEntry** layout_out) = nullptr;
  Err (*query_relayout)(DocumentWindow* window, int32_t kind, struct LayoutEntry* layout,
                        Err (*switch_layout)(DocumentWindow* window, struct LayoutEntry* layout)) = nullptr;
};
WindowServices& window_services();

// The error of a call of a member nobody installed: "query_manage" gives
// "Internal error: WindowServices.query_manage is not installed".
Err dbwin_service_missing(const char* member);

}  // namespace qb::dbwindows
