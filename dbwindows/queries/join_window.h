// The join window: the tables of a query, or of the database's
// relationships, as movable boxes listing their fields, with a line for each
// join between two fields.  The user moves and sizes the boxes, scrolls
// their rows, drags a field onto a field of another table to join them,
// selects tables and joins, deletes them with Delete (Ctrl: a relationships
// table goes for good instead of hiding), and clicks a selected join again
// to edit it in the join or relationships dialogue.
//
// A JoinView ties a document window to the QueryModel it shows; the
// window's handler (joinwin_event) turns events into the operations below,
// which work in work-area coordinates so that they can be driven without
// the window system.  Each view keeps its own drag; a view never reaches
// another's model.
#pragma once

#include <string>
#include <cstdint>

#include "catalogue/queries/query_model.h"
#include "dbwindows/queries/join_geometry.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/widgets/add_table.h"
#include "host/base/error.h"
#include "dbwindows/layer.h"

struct RedrawBlock;

namespace qb::dbwindows {

struct DocumentWindow;

struct JoinView {
  DocumentWindow* window = nullptr;
  WindowHandle handle = 0;
  QueryModel* model = nullptr;
  bool editable = true;      // an aggregate query is edited in the SQL editor only
  bool pointer_inside = false;
  int32_t pixel = 2;         // OS units per pixel

  // The drag under way (one per view).
  bool dragging = false;
  JoinHit drag_hit;
  int32_t drag_origin[2] = {};  // the pointer at the start, work area
  int32_t drag_box[4] = {};     // the table's box at the start
  int32_t drag_scroll = 0;
  int32_t drag_last_y = 0;
  uint32_t drag_step_time = 0;  // when the held arrow last stepped
  bool claimed_nulls = false;
  bool owns_model = false;   // made by joinwin_attach: freed with the view
  AddTableOwner add_table;   // the Add Table window, while it serves this view
  // The relationships (or the stored query) as they were when the window
  // opened on them: each edit goes into the item at once, and Cancel puts
  // these bytes back.
  bool keeps_definition = false;
  std::string kept_definition;
  // A stored query's SQL text streams, table and flags, which storing the
  // model changes too.
  std::string kept_streams[2];
  int32_t kept_table = -1;
  uint32_t kept_flags = 0;
};

// Buttons as the desktop reports them.
enum : int {
  kJoinSelectDouble = 4,
  kJoinAdjustDouble = 1,
  kJoinSelectClick = 1024,
  kJoinAdjustClick = 256,
  kJoinSelectDrag = 64,
  kJoinAdjustDrag = 16,
  kJoinMenuButton = 2,
};
// Rows of a held scroll arrow step at most this often.
inline constexpr uint32_t kJoinStepMs = 51;

// Opens the model in the document window: the work area becomes the join
// area (0, -3000, 4000, 0), the handler is registered, every box is fitted
// and every join laid out.  The view belongs to the window until
// dbwin_join_detach.
Err query_window_open(DocumentWindow* window, QueryModel* model, JoinView** view_out);
// Undoes query_window_open for the window (a step of closing it): the
// handler goes, the dialogues let go of it, the view is freed.
Err dbwin_join_detach(DocumentWindow* window);
// The view of a document window, or null.
JoinView* joinwin_view_of(const DocumentWindow* window);
// A database window switched to the tables view (kind 8) shows its view's
// query as a join view (a table's own view shows that table alone, and
// edits stay in the window); the relationships view (kind 9) shows the
// database's relationships.  The view owns the model it made; an earlier
// join view of the window goes first.
Err joinwin_attach(DocumentWindow* window);
// Cancel in the relationships window, or in the tables window of a stored
// query: the relationships item (or the stored query) gets back the
// definition it had when the window opened, so that what was drawn, moved
// or deleted there since is not stored later nor used meanwhile (nothing
// without such a view).
Err joinwin_restore_definition(DocumentWindow* window);
// What the window's join view holds now is what Cancel goes back to (a
// query stored from the window; the view's open).  Nothing for a window
// without a join view.
void joinwin_keep_definition(DocumentWindow* window);
// The tables and relationships windows' Add Table button (the window
// services' tablelist_open): opens the Add Table window for the window's
// view; a table added there is placed at a free place, selected and
// scrolled into view, and the query stored.  A window without a join view
// opens nothing.  The Add Table window closes with the view.
Err joinwin_open_add_table(DocumentWindow* window);
// Installs dbwin_join_detach and joinwin_attach into the document windows'
// closing steps and view switches, the Add Table, Delete and Clear buttons,
// the join list's hooks and the text measuring of the table boxes.
void joinwin_install();

// The window's handler for every event reason (handle: the JoinView).
Err joinwin_event(WimpEvent* event, void* handle, int* claimed);

// Hit test at a point of the window's work area.
void joinwin_hit_test(JoinView* view, int32_t x, int32_t y, int buttons, JoinHit* hit);

// The numbered menus the window opens: the window's menu (Menu button)
// and the selected table's menu (Select double click on a title bar).
inline constexpr int32_t kJoinWindowMenu = 1, kJoinTableMenu = 21;
// Opens numbered menu `menu` at a screen point for the view's window (with
// no menus installed the window's call log notes "menu N").
Err joinwin_open_menu(JoinView* view, int32_t menu, int32_t sx, int32_t sy);

// A click (not the menu button) at a work-area point.
Err joinwin_click(JoinView* view, int32_t x, int32_t y, int buttons);
// The pointer during a drag (null events): follows it; a held arrow steps
// once per 51 ms.  Returns the pointer shape to show.
Err joinwin_drag_event(JoinView* view, int32_t x, int32_t y, bool finish);
// Escape during a drag: the table goes back to its start box and scroll.
Err joinwin_drag_cancel(JoinView* view);
// Delete: the selected table or join (Ctrl held: see the header).
Err joinwin_delete_selected(JoinView* view, bool ctrl);
// The window's Clear button: an ordinary query loses every table and join
// ("ErSQL13" for an aggregate query, which keeps them), is stored and
// redrawn whole; in the relationships window every table goes as Delete
// without Ctrl takes it, so tables with relationships are only hidden.
Err joinwin_clear(JoinView* view);

// Selection.
Err joinwin_select_at(JoinView* view, const JoinHit& hit);
Err joinwin_select_table(JoinView* view, QueryTable* table);
Err joinwin_select_join(JoinView* view, QueryJoin* join);
bool joinwin_has_selected_table(const JoinView* view);
// The application menus' operations on the selected table: its alias (""
// without one or without a selected table), a new alias ("ErTabNm" when
// another table has that title; empty: the item's own name again), and
// making it the query's main table.
const char* joinwin_selected_alias(const JoinView* view);
Err joinwin_set_alias(JoinView* view, const char* text);
Err joinwin_make_main(JoinView* view);
// Sets or clears a table's main flag (one main table per query) and
// redraws its label.
Err query_table_set_main(JoinView* view, QueryTable* table, bool on);

// Raising: shows a hidden table, else moves it to the top of the list.
Err joinwin_raise_table(JoinView* view, QueryTable* table);
// New box and row scroll of a table; its joins are laid out again and the
// areas that changed redrawn.
Err joinwin_move_table(JoinView* view, QueryTable* table, const int32_t box[4], int32_t scroll);
// One step of a scroll part of the table's bar.
Err joinwin_scroll_step(JoinView* view, QueryTable* table, int32_t code);

Err joinwin_remove_table(JoinView* view, QueryTable* table, bool ctrl);
Err joinwin_remove_join(JoinView* view, QueryJoin* join);
// After a join of the pair went or changed: when neither table is unique
// against the other any more, the pair's joins are no longer enforced.
void join_update_integrity(QueryTable* a, QueryTable* b);

// In the relationships window, a double click on a field row of a stored
// table: with Select the field becomes the table's only key field, with
// Adjust it joins the key.  The table's primary key item is stored, the
// pair's enforcement re-checked and every box of the table redrawn.
// Elsewhere the bell sounds.
Err joinwin_field_key_toggle(JoinView* view, QueryTable* table, int32_t row, bool select);

// A new table box at a free place of the work area, fitted to its text.
void joinwin_place_table(QueryModel* model, QueryTable* table);

// Redraws the work-area box in the view's window (nothing without one).
Err joinwin_redraw_box(const JoinView* view, const int32_t box[4]);
// Everything in the window.
Err joinwin_redraw_all(const JoinView* view);
// The query's changes are stored in its item (see join_commit.h).
Err joinwin_commit(JoinView* view);

}  // namespace qb::dbwindows
