// A scrolling icon list: the entries of a menu block shown as rows of
// icons in a window of their own, with selection by click and drag, keys
// that move between cells, and in-place editing of a cell.
//
// The owner keeps the entries as a menu block (desktop/core/menus.h): row r
// is item r, its text the texts of the row's columns separated by tabs.
// The list window's icons from `first_icon` on are the cells, cell n being
// icon first_icon + n (row n / columns, column n mod columns); the icon
// after the last cell is the new-entry cell, where a new entry is typed.
//
// Cells are copies of template icons of the list window's template,
// counted from T0 = icon `template_base`:
//     T0 plain column-0 cell       T1 column 0 of a ticked item
//     T2 column 0 of an item with item flag bit 8 (before the tick)
//     T3 the writable column-0 cell of an edit
//     T(3 + c) column c >= 1
// Rows lie T0.y1 - T1.y1 apart (the pitch, which must be positive).
//
// The owner hears of selections and committed edits through one callback:
//     selection  proc(list, handle, cell, null, block, 0): cell -1 when no
//                cell was hit; block the mouse or pointer block (x, y,
//                buttons, window, icon) or null
//     commit     proc(list, handle, cell, text, null, flag): cell -1 for the
//                new entry; flag as given when the edit began or moved
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

struct IconList;
using IconListProc = Err (*)(IconList* list, void* handle, int32_t cell, const char* text, const int32_t* block,
                             int flag);

// List flags (the low byte of the packed word).
constexpr uint8_t kListNewRow = 1, kListVScroll = 4, kListDragSelect = 8, kListDragging = 16, kListFullWidth = 32;

// The record stays where the owner put it while the list exists: its edit
// buffer is the text of the cell being edited.
struct IconList {
  const uint8_t* templ = nullptr;   // the list window's definition; its icons from template_base are T0...
  WindowHandle parent_window = 0;
  int32_t box[4] = {};               // the list-area icon in the parent
  WindowHandle window = 0;           // the list window
  int32_t edit_icon = -1;            // the cell icon being edited, -1 none
  int32_t edit_flag = 0;
  const uint8_t* rows = nullptr;     // the owner's menu block, null: no rows
  int32_t cell_count = 0;
  uint8_t flags = 0;
  uint8_t columns = 1;
  uint8_t template_base = 0;
  uint8_t first_icon = 0;
  IconListProc proc = nullptr;
  void* handle = nullptr;
  char edit_buffer[256] = {};
  uint32_t edit_region = 0;          // the edit buffer's address region
};

// The packed word: flags, columns, template base, first icon (low byte first).
constexpr uint32_t iconlist_pack(uint8_t flags, uint8_t columns, uint8_t template_base, uint8_t first_icon) {
  return flags | uint32_t{columns} << 8 | uint32_t{template_base} << 16 | uint32_t{first_icon} << 24;
}

// Fills the record, makes the list window from the template (or empties
// `window` of every icon from first_icon on), registers its handler and
// builds the cells.  A template whose pitch is not positive is refused
// ("ListPitch").  A failure after the window was made deletes it.
Err iconlist_create(IconList* list, WindowHandle parent, int32_t parent_icon, const uint8_t* templ,
                    WindowHandle window, IconListProc proc, void* handle, const uint8_t* rows, uint32_t packed);
// Deletes the list window with its handlers; returns `pending` or the first error.
Err iconlist_delete(IconList* list, Err pending);
// Takes a new menu block and rebuilds every cell; then redraws: everything
// when `from` < 0, else from cell `from` down (a non-zero shift moves the
// drawing of the rows from `from` on by that many rows instead).
Err iconlist_set_rows(IconList* list, const uint8_t* rows, int32_t from, int32_t shift);
// Makes every cell again; icons of cells beyond the new count and the edit
// icon go; the extent is set.
Err iconlist_rebuild(IconList* list, int32_t old_count);
Err iconlist_set_extent(IconList* list, const int32_t* box);
void iconlist_row_box(const IconList* list, int32_t from, int32_t to, int32_t box[4]);
// The item's flags and icon flags (false for a cell without an item).
bool iconlist_get_item(const IconList* list, int32_t cell, uint32_t* item_flags, uint32_t* icon_flags);
// Replaces them in the owner's block (bit 7 of the item flags kept).
Err iconlist_set_item(IconList* list, int32_t cell, uint32_t item_flags, uint32_t icon_flags);
// The column-0 cell of the row at work-area y, or -1.
int32_t iconlist_row_at(const IconList* list, int32_t y);
int32_t iconlist_first_selected(const IconList* list);
// Edits: `position` is a screen point (x, y) or null (the end of the text).
Err iconlist_start_edit(IconList* list, int32_t cell, const int32_t* position, int flag);
Err iconlist_end_edit(IconList* list, int commit, int flag);
// Moves the edit by `delta` cells; with a caret block the caret keeps its place.
Err iconlist_move_edit(IconList* list, int32_t delta, const int32_t* caret);
// The row pitch (OS units).
int32_t iconlist_pitch(const IconList* list);
