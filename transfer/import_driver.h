// The import driver: what happens to a file dropped on the program or a
// window, or chosen in the file dialogue with a foreign format.
//
//   1. Decide the format.  Types that say what they are pass through
//      (import_choice.h); plain text is read as the format the file
//      dialogue's filter chose, when it chose one; for any other type the
//      import type chooser ("ImportDBox") asks the user, modally.  A
//      folder holding "Data", or a file with a ".kyd" sibling, is Key+.
//   2. A Key file's sub-file is picked from its directory: at once when it
//      has one entry, else from the "Sub-file:" menu, whose choice then
//      finishes the import.
//   3. Without a destination window the file opens as a database in a new
//      window (Key+ files titled after their folder or leaf); with one, its
//      records are merged into the table the window shows.  A text file
//      with characters that Latin-1 lacks opens, and the import answers
//      the warning "ImpRepl" with their count.
//
// The chooser: radio icons 3-12 (one exclusive group) name the formats,
// 13 is Continue, 14 Cancel.  Continue with Select imports and closes the
// box; with Adjust it imports and leaves the box open for another file.
// Continue with no format chosen: "BadImp", and the box stays open.
//
// One import is pending at a time; its state lives in ImportDriver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "transfer/layer.h"

struct DynamicMenu;

namespace qb::transfer {

struct ImportDriver {
  int32_t remembered_type = -1;   // chosen last in the chooser
  int32_t text_import_type = -1;  // the file dialogue's filter, -1 none
  WindowHandle destination = 0;   // of the pending import, 0: a new window
  std::string path;               // of the pending import (Latin-1)
  int32_t chosen_subfile = -1;
  bool close_after_import = false;
  WindowHandle chooser = 0;
  std::vector<uint8_t> chooser_block;  // the chooser's definition, kept while it exists
  DynamicMenu* subfile_menu = nullptr;
  bool subfile_handler = false;   // the menu's selection handler is registered
  uint32_t subfile_menu_count = 0;  // menus opened so far when it opened: a later one's choices are not its
  // Data another program gave through the scrap file is kept here while the
  // sub-file menu waits: the transfer deletes the scrap file as soon as the
  // import returns, long before the user chooses.  Removed once the choice
  // is made or the menu given up ("" none).
  std::string held_copy;
};

// The pending import and the chooser of this program.
ImportDriver& import_driver();

// Radio icon (3-12) to import type, and back (-1: none).
int32_t import_radio_type(int32_t icon);
int32_t import_type_radio(int32_t type);

// The type to import a file of `type` as; -1 when the user must choose.
// With the chooser window given, a type that does not pass through is the
// selected radio icon's.
int32_t import_choose_type(WindowHandle chooser, int32_t type);
// import_choose_type without a window; -1 becomes the remembered type.
int32_t import_type_for_file(int32_t type);

// Imports the file at `path` (Latin-1) of RISC OS `type` (negative: it does
// not exist) into `destination` (0: a new window).  Returns after the
// chooser has closed when it had to ask; returns at once while the Key
// sub-file menu is open (a Key file in the scrap file is copied first, so
// that the choice finds its data; "ImpKeep" when it cannot be).
Err import_file(WindowHandle destination, int32_t type, const char* path);

// Shows the Key sub-file menu for the pending path, or chooses the one
// entry of a one-entry directory at once.  "BadFK" for a damaged
// directory.
Err import_key_subfile_menu();

// Closes the chooser (if open) and returns `pending`.
Err import_chooser_close(Err pending);

// Forgets the pending import, closes the chooser and the menu (tests; the
// end of the run).
void import_driver_reset();

}  // namespace qb::transfer
