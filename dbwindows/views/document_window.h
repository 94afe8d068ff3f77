// The document window list: one `DocumentWindow` per database window the
// user sees, newest first, each showing a `DocumentViewData` that several
// windows may share (counted, freed with the last of them).
//
// A window ties together its emulated main window and up to seven panes,
// the view data, the zoom and scale of its work area, its page box and its
// title.  New windows cascade down the screen.  Closing runs ten steps in a
// fixed order; every step runs even after an earlier one failed, and the
// first error is returned.  The services of the layers above (the text
// editor, join windows, view release, titles, dialogues) are reached through
// DocumentWindowCalls, which those layers install.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/core/window.h"
#include "dbwindows/records/page_strips.h"
#include "dbwindows/records/record_list.h"
#include "desktop/widgets/label_column.h"
#include "desktop/widgets/slider.h"
#include "host/base/error.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "render/graphics/redraw_slots.h"
#include "dbwindows/layer.h"

struct CatalogueItem;
struct DatabaseCatalogue;
struct DatabaseHandle;
struct LayoutEntry;
namespace qb::layouts { struct MouseAction; }

namespace qb::dbwindows {

inline constexpr int kPaneSlots = 7;

// Slots of a view's pane set.
enum : int { kPaneSetHeader = 0, kPaneSetPageHeader = 1, kPaneSetFooter = 2, kPaneSetPageFooter = 3, kPaneSetOthers = 4 };

struct DocumentViewData {
  uint8_t modified = 0;
  uint8_t suspended = 0;
  char file_name[256] = {};
  char leaf_name[128] = {};
  char station[130] = {};
  int32_t users = 0;
  void* layout_state = nullptr;
  WindowRecord* first_chain = nullptr;
  // The report sections kept apart: header, page header, footer, page
  // footer, and a chain of the others (kPaneSet*).
  WindowRecord* pane_set[5] = {};
  int32_t position = 0;
  int32_t new_record = 0;
  int32_t new_record_mode = 0;
  int32_t editing = 0;
  int32_t edit_changed = 0;
  void* list_state = nullptr;
  int32_t layout_number = -2;
  int32_t query_number = 0;
  DatabaseCatalogue* database = nullptr;
  void* query = nullptr;
  int32_t subset = 0;
  void* cursor = nullptr;
  int32_t edited[2] = {};
  int32_t rename_pending = 0;  // the toolbox's name was typed into
  int32_t busy = 0, redraw_pending = 0, switches = 0;
  int32_t store_pending = 0, store_changed = 0;
  // The view's current object and mouse-event action (the view code's).
  void* current_object = nullptr;
  MouseAction* action = nullptr;

  // What the view kinds, the view state and the switch keep
  // (dbwindows/views/view_kinds.h, view_state.h, open_window.h).
  DatabaseHandle* handle = nullptr;    // the open database file (the view owns it)
  LayoutEntry* default_entry = nullptr;  // the layout shown without a layout window
  int32_t modified_layouts = 0;
  int32_t new_blank_layout = 0;
  int32_t reload = 0;
  int32_t edit = 0;
  int32_t query_changed = 0;
  int32_t pending_changes = 0;  // the record set's unsaved insertions and edits
  int32_t item_number = -1;
  int32_t read_only = 0;       // the database file is read-only
  int32_t query_read_only = 1; // the query definition's read-only bit (1: none)
  int32_t second_chain = 0, multi_step = 0, steps = 0;  // the search steps
  int32_t search_step_shown = -1;  // the step of the search in force the search window shows
  int32_t current_kind_object = 0;
  // The active query's result view (a TableDesc; `query` is its item):
  // the view's cursor reads it instead of the table while `subset` is set
  // (the record window's Subset button turns that off and on again).
  void* query_view = nullptr;
  // The table of the layout shown when the active query was taken: a
  // layout of another table does not show its result (its frames would
  // write what is typed into them to the query's table).
  int32_t query_table = -1;
  // What the menus set for the next query the search, sort and update views
  // make: its type (0 select, 1 sub-view, 2 append, 3 make table, 4 update,
  // 5 delete; -1 none chosen), its option bits 4 (match anywhere) and 8
  // (expressions) (-1: the user's choices), and the key a sort view edits
  // (-3 primary key, -4 clustering key, -5 new index; 0 an ordinary sort).
  int32_t next_query_type = -1;
  int32_t next_query_options = -1;
  int32_t sort_edits_key = 0;
  // The query a sort view opened for a new stored ordering builds (a
  // CatalogueItem of the view's own until it is stored; the sort view's
  // toolbox names it): recordviews/new_index.h.
  void* pending_index = nullptr;
  // A layout based on a stored query: the view's own open copy of that
  // query (a CatalogueItem), its number and its result view (a TableDesc),
  // which the layout's frames show (dbwindows/queries/base_query.h).
  void* base_query = nullptr;
  void* base_query_view = nullptr;
  int32_t base_query_number = -1;
};

// The result view the view's records come from while its subset is in
// force; null while the table's own records show.
inline void* view_subset_source(const DocumentViewData* view) {
  return view && view->subset ? view->query_view : nullptr;
}

// One frame's value as a record window left it: what the window keeps of
// its layout's frames while another window on the same layout holds them
// (recordviews/windows/window_values.h).  The object is matched by address and id.
struct KeptFrameValue {
  LayoutObject* object = nullptr;
  uint32_t object_id = 0;
  uint32_t pending = 0;  // the object's flags of a value typed and not committed
  std::string text;
  int32_t value_type = 0xFFF;
  int32_t caret[4] = {};
  int32_t selection[4] = {-1, 0, -1, 0};
  int32_t painted_selection = 0;
  int32_t scroll[2] = {};
  int32_t film_state = 1;
  int32_t text_capacity = 0;
  std::vector<FrameLine> lines;
  int32_t line_total = 0;
  int32_t repaint_state = 1;
};

struct DocumentWindow {
  DocumentWindow() = default;
  DocumentWindow(const DocumentWindow&) = delete;
  DocumentWindow& operator=(const DocumentWindow&) = delete;

  DocumentWindow* next = nullptr;
  int32_t view_kind = -1;
  int32_t restore_kind = 0;
  int32_t browse_mode = -1;
  DocumentViewData* view = nullptr;
  WindowHandle handle = 0;
  RedrawSlot panes[kPaneSlots];
  int32_t template_kind = -1;
  int32_t tool_icons[2] = {};
  int32_t left_extent = 0;
  int32_t margins[6] = {};  // left, bottom, four top
  int32_t min_size[2] = {};
  char title[256] = {};
  int32_t page_box[4] = {0, -720000, 720000, 0};
  int32_t zoom = 100;
  int32_t zoom_active = 100;
  double scale = 0.0025;
  int32_t visible[4] = {};
  int32_t scroll[2] = {0x10000000, 0x10000000};
  int32_t suspended = 0;
  int32_t placement[4] = {};
  int32_t page_scroll_x = -1;
  void* editor = nullptr;
  void* key = nullptr;
  int32_t scroll_x = -1;
  int32_t page_scroll_y = 1, scroll_y = 1;
  void* document = nullptr;

  // The view kind's windows (dbwindows/views/view_kinds.h).
  int32_t pane_offset = 0;     // x of the rulers, toolbox and strips from the left edge
  int32_t toolbox_width = 0;   // the toolbox template's width while it is shown
  int32_t main_size[2] = {};   // the main window's recorded width and height
  int32_t field_mode = 0;
  int32_t design_layout = 0;   // the layout number a design window was built for
  int32_t tool_font = 0;
  int32_t forced_redraws = 0;  // whole-window redraws asked for (dbwin_force_redraw)
  int32_t passing_key = 0;     // a key is being passed to the window's other handlers
  uint32_t text_region = 0;    // the address region of the texts below
  // Per-window icon texts: the title is above; the kind's label, the record
  // number, count, sort state and subset, the query name and its previous
  // value, the toolbox's icon 6 and the search button.
  char label[16] = {};
  char record_number[28] = {};
  char record_count[12] = {};
  char sort_state[12] = {};
  char subset_text[12] = {};
  char query_name[64] = {};
  char query_name_before[64] = {};
  char tool6[12] = {};
  char search_button[8] = {};
  // The record number and count last shown (kNotShown after a rebuild).
  int32_t shown_record = INT32_MIN, shown_count = INT32_MIN;
  // The definition blocks the emulated windows were made from (they stay
  // put while their windows live): one per pane slot, and the main
  // window's previous one until that window is deleted.
  std::unique_ptr<uint8_t[]> slot_blocks[kPaneSlots];
  std::unique_ptr<uint8_t[]> old_main_block;
  // The record windows' record slider (icon 13) and list position bar
  // (icon 0), made with the main window.
  Slider record_slider;
  Slider list_bar;
  // The design window's bands of the report sections (icon 15,
  // dbwindows/design/section_column.h).
  LabelColumn section_column;
  // The record list of the list kinds (dbwindows/records/record_list.h).
  RecordList list;
  // The sections the page strips of a list window show
  // (dbwindows/records/page_strips.h).
  PageStrips strips;

  // The window's database and the query or table it shows; whether it
  // shows a record view, named frames and a log of calls are what the
  // language tests' recording script host works on
  // (tests/support/recording_script_host.h).
  DatabaseCatalogue* database = nullptr;
  CatalogueItem* current_item = nullptr;  // the query or table the window shows
  bool record_view = true;
  std::vector<std::pair<std::string, std::unique_ptr<LayoutFrame>>> frames;
  std::vector<std::string> calls;
  // A record window's share of a layout that other record windows show
  // too: the chain whose frames hold this window's record now (null when
  // another window's), and the values it keeps of that chain's frames
  // meanwhile (`kept_chain` null: none kept, they are read again).
  const WindowRecord* frames_held = nullptr;
  const WindowRecord* kept_chain = nullptr;
  std::vector<KeptFrameValue> kept_values;
  // The stored query the SQL editor was opened on (its Save stores the
  // statement back into it); -1 while the editor holds a statement of its
  // own.
  int32_t sql_stored_query = -1;
  // The statement of the SQL editor's own that its Save kept (the editor
  // closes on Save): Run runs it, and the editor opens on it again.
  std::string sql_kept;
  // Portals' notice runs (recordviews/portals/portal_run.h): the mark while the
  // window holds any, and each run, ended when the window closes.
  uint32_t marks = 0;
  std::vector<std::weak_ptr<void>> notice_runs;
};

// The scale the window shows its layout at: its own, or 100 % without one.
inline double document_window_zoom(const DocumentWindow* w) { return w->scale > 0 ? w->scale : kLayoutScale100; }

struct DocumentWindowCalls {
  // Step 2: the caret and focus held for the window's document.
  void (*release_focus)(DocumentWindow* window) = nullptr;
  // Step 3: the text editor open on a field (writes its text back).
  Err (*texteditor_close)(DocumentWindow* window) = nullptr;
  // Step 4: the join and relationships windows of the window.
  Err (*join_detach)(DocumentWindow* window) = nullptr;
  // A switch to the tables or relationships view shows it as a join view.
  Err (*join_attach)(DocumentWindow* window) = nullptr;
  // Step 7: the last user of a view releases it.
  Err (*view_release)(DocumentViewData* view) = nullptr;
  void (*rebuild_titles)() = nullptr;
  // Step 10: the picture format and border dialogues.
  void (*close_dialogues)() = nullptr;
  // The window is about to be freed while its program document (set by
  // dbwin_set_document) still points at it, however it was closed.
  void (*document_gone)(DocumentWindow* window, void* document) = nullptr;
  // The database window's definition block for a view kind (none: a plain
  // titled window of the size asked).
  Err (*window_template)(int32_t kind, std::vector<uint8_t>* block) = nullptr;
};
DocumentWindowCalls& document_window_calls();

// The list and its globals.
DocumentWindow* dbwin_first();
DocumentWindow* dbwin_current();
void dbwin_set_current(DocumentWindow* window);
// The last created window, once (then null).
DocumentWindow* dbwin_take_last_created();

// A new window showing `view` (a new view data for null): linked at the head,
// made the last created; with `make_window`, its emulated window is made
// from the template and placed at the cascade position.  A file name of 256
// characters or more is refused (0x81A08) before anything is allocated.
Err dbwin_create(int32_t kind, const int32_t* page_box, bool make_window, DocumentViewData* view,
                 const char* file_name, DocumentWindow** out);
// Closes as the header says; returns the first error, starting with pending.
Err dbwin_close(DocumentWindow* window, Err pending);
inline void dbwin_set_document(DocumentWindow* w, void* document) { w->document = document; }
bool dbwin_is_window(const void* pointer);
// The files with edits not yet saved, windows on one file (names compared
// without case) counted once: what quitting asks about.
int dbwin_unsaved_count();

// Look-ups (first match in list order, or null).
DocumentWindow* dbwin_find_by_handle(WindowHandle handle);
DocumentWindow* dbwin_find_showing_table(const WindowRecord* record);
DocumentWindow* dbwin_find_by_object(const void* object);
DocumentWindow* dbwin_find_by_action(const MouseAction* action);

// The extent of the emulated window from the page box, scale and margins,
// each product rounded and clamped to 32 bits.
void dbwin_extent(const DocumentWindow* window, int32_t out[4]);
// Keeps the ASCII letters and digits, 0x81, 0x82, 0x85, 0x86 and bytes from
// 0xA1 up, in lower case; at most n - 1 characters.
void dbwin_normalise_name(const char* text, char* out, size_t n);

// The cascade: the next top-left corner for a window of w x h, and a reset
// (tests).
void dbwin_cascade_next(int32_t w, int32_t h, int32_t* x, int32_t* y);
void dbwin_cascade_reset();

// The part of the page the window shows, in millipoints (the page box for
// a window without an emulated window).
void dbwin_visible_page(const DocumentWindow* window, int32_t out[4]);
// Fits the window to a page box: extent (at least the window's size; for
// view kinds 4 to 9 at least the screen's), scroll limits, and the window
// re-opened at its stored placement or its current place.
Err dbwin_fit(DocumentWindow* window, const int32_t page_box[4]);
// Scrolls by a direction of -2 to 2 on each axis: 2 a visible width or
// height (less the margins), 1 by 32 OS units.
Err dbwin_scroll(DocumentWindow* window, int dx, int dy);

}  // namespace qb::dbwindows
