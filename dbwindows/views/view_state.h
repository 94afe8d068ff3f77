// What a database window shows: either a layout window (a counted hold on
// the catalogue that keeps the layouts, the current layout entry and the
// layout's ten-word grid record) or, without one, the view's default
// entry.  Every other part asks a view for its table, layout and page
// settings here, and changes the current layout, its page settings and
// zoom, and the modified state that windows on the same layouts share.
//
// The page block of a layout entry is 31 words: 0 the requested browse
// mode (1 when 0), 1-7 the page settings (1 the print flags: bit 1
// landscape, bit 5 fit to printer; 5 the print scale in per cent), 8-15
// the page block proper (8 flags, bit 2 own page size; 9, 10 width and
// height; 11 the offset; 12-15 margins left, bottom, right, top), 16 the
// zoom in per cent, 17-26 the grid record, 27-30 the remembered visible
// area.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

struct DatabaseCatalogue;
struct LayoutEntry;
struct TableDesc;

namespace qb::dbwindows {

struct DocumentWindow;
struct DocumentViewData;

struct LayoutWindowState {
  DatabaseCatalogue* catalogue = nullptr;  // held while the state lives
  LayoutEntry* layout = nullptr;
  int32_t state[10] = {};  // the layout's grid record
};

inline constexpr uint32_t kLayoutModifiable = 1u << 30;

// Accessors (none fails).
LayoutWindowState* view_layout_window(const DocumentViewData* view);
bool view_has_layout(const DocumentViewData* view);
// The current layout entry, else the default entry (either may be null).
LayoutEntry* view_current_layout(const DocumentViewData* view);
// The table number of the current layout, else of the default entry; -1.
int32_t view_current_table(const DocumentViewData* view);
// The field list of the current table, or null.
TableDesc* view_current_table_def(const DocumentViewData* view);
// Whether the table has a field the user made (the record layer's own
// surrogate field does not count).
bool view_table_has_fields(const TableDesc* table);
int32_t* view_layout_state(DocumentViewData* view);  // null without a layout window
int32_t* view_layout_page_settings(DocumentViewData* view);  // words 1-7, or null
int32_t* view_layout_page_block(DocumentViewData* view);     // words 8-30, or null
int view_layout_count(const DocumentViewData* view);
bool view_is_last_layout(const DocumentViewData* view);
bool view_same_layouts(const DocumentViewData* a, const DocumentViewData* b);
// Copies the current layout's name, cut to `size` - 1 bytes.
void view_layout_name(const DocumentViewData* view, char* out, size_t size);
// False for view kinds 7 to 9; else whether the current layout (or the
// default entry) shows the table.
bool view_shows_table(const DocumentWindow* window, int32_t table);

// The document windows whose default entry lies in the same database file
// as the view's (without one, the number of layouts).
int view_count_windows_on_file(const DocumentViewData* view);
// The windows with a modified view and no earlier window on the same
// database or layouts: the databases that quitting asks about.
int view_count_databases();

// A layout window for the window's view: n >= 0 makes layout n current,
// -1 adds a layout for the current table, -2 a blank one.  The window's
// requested browse mode (-1: take the layout's) goes to the page's word 0.
Err view_open_layout(DocumentWindow* window, int32_t kind, int32_t number, DocumentViewData* source);
// Drops the layout window; returns the pending error or the first new one.
Err view_close_layout(DocumentViewData* view, Err pending);
// Whether the current layout may change in the window's kind: "BadLay" in
// design without the layout's right to be modified.
Err view_set_layout_mode(DocumentWindow* window);
Err view_rename_layout(DocumentWindow* window, const char* name);        // "BadRelNm"
Err view_delete_layout(DocumentWindow* window, bool keep);             // "ErLastLay"
Err view_set_layout_number(DocumentWindow* window, int32_t number);
// A new grid record for the layout (the layout's ten words 17-26).
Err view_store_state(DocumentWindow* window, const int32_t grid[10]);
// The seven page-settings words; redisplays and checks the layout mode.
Err view_set_page_settings(DocumentWindow* window, const int32_t settings[7]);
// Words 27-30 to the window; word 16 (0 or below is 100) to its zoom and
// scale; word 0 (0 is 1) out.
void view_load_window_state(DocumentWindow* window, int32_t* browse_mode);
// The window's requested browse mode, zoom and visible area into the page.
Err view_store_window_state(DocumentWindow* window);
void view_mark_modified(DocumentWindow* window);
// Takes the modified state of another window on the same layouts, or
// clears it.
Err view_share_modified(DocumentWindow* window, int32_t kind);

// The page and printable boxes (millipoints) for the settings (null: the
// current layout's): the page is 0, 0 to words 9, 10 (or the printer's
// paper with own page size); the printable box the page less the margins,
// each scaled by 100 / print scale when fitting to the printer (a scale of
// 0 or below counts as 100); edges that cross become their mean.
void view_page_layout_boxes(DocumentViewData* view, const int32_t* settings, int32_t page[4], int32_t printable[4],
                            int32_t* offset, const int32_t* printer_paper);

}  // namespace qb::dbwindows
