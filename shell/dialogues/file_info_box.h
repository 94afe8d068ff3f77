// The file information box of a database window ("FDinfo" in the record
// views' File menu, "FLinfo" in the designer's): made from the template
// "fileInfo" when the entry's submenu is about to open, it shows the
// window's file name (or the template's "<untitled>"), whether the window
// holds changes not yet saved ("Yes"/"No"), the name of the database file
// type (with " (S)" for a file stored scrambled), its size in bytes, its
// date (the current time for a window without a file) and the format's
// version ("QB2" from format version 25, else "QB1").  A select click on
// Close (icon 1) closes it with the menus.
#pragma once

#include <cstdint>

#include "desktop/core/submenu_dbox.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

inline constexpr int32_t kFileInfoClose = 1, kFileInfoName = 2, kFileInfoModified = 3, kFileInfoType = 4,
                         kFileInfoSize = 5, kFileInfoDate = 6, kFileInfoVersion = 7;

// The dialogue-box record's creator: `handle` the menus' owner (a database
// window; else the main frame's active one).
Err fileinfo_open(void* argument, const int32_t* path, void* handle, SubmenuRecord* record);
Err fileinfo_event(WimpEvent* event, void* handle, int* claimed);
// Gives "FDinfo" and "FLinfo" the box (once for each loading of the
// menus).
Err fileinfo_attach_entries();
// The box open now, 0 for none (tests).
WindowHandle fileinfo_window();

}  // namespace qb::shell
