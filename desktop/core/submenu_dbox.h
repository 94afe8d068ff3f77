// Submenu dialogues: a menu item that opens a dialogue window in place of a
// submenu, when the pointer moves onto its arrow.
//
// The item's submenu word names a record: the window open for it (0 when
// closed) and a creator, called with its argument, the selection path, the
// handle word of the menu's owner and the record, which makes the window
// and stores its handle in the record.  The menu then sends MenuWarning
// (0x400C0: the record's word, the x and y where the submenu would open, the
// selection path), which submenu_warning_handler answers: the dialogue
// opened last through it is closed, the record's creator makes the new one,
// and it opens as a menu dialogue when the dispatch ends.
//
// Records live in chunks that never move and last until the end of the
// run, so their words stay valid.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

constexpr int32_t kMessageMenuWarning = 0x400C0;

struct SubmenuRecord {
  int32_t window = 0;  // open window, 0 when closed
  void* argument = nullptr;
  Err (*creator)(void* argument, const int32_t* path, void* handle, SubmenuRecord* record) = nullptr;
};
using SubmenuCreator = Err (*)(void* argument, const int32_t* path, void* handle, SubmenuRecord* record);

// A new record; its word in `out`.  "flex2" without memory.
Err submenu_new_record(void* argument, SubmenuCreator creator, uint32_t* out);
// The record a word names, or null.
SubmenuRecord* submenu_record(uint32_t word);
// Makes the window the menu owner and lets submenu_warning_handler answer
// MenuWarning for it (with `handle`), instead of the window registered last.
Err submenu_register_dbox(WindowHandle menu_window, void* handle);
// Closes the record's window, calls its creator and gives the new window.
Err submenu_open_dbox(uint32_t record, void* handle, const int32_t* path, WindowHandle* window);
// Deletes the record's window with its handlers, when it has one open.
Err submenu_close_dbox(uint32_t record);
Err submenu_warning_handler(WimpEvent* event, void* handle, int* claimed);
// Tests: closes and forgets every record.
void submenu_reset();
