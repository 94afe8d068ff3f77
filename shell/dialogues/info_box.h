// The program's information box, the icon bar menu's "Info": made from the
// template "InfoBox" when the entry's submenu is about to open, with the
// program's name (the text of "Tit2") and its version (of "version").
#pragma once

#include <cstdint>

#include "desktop/core/submenu_dbox.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

inline constexpr int32_t kInfoBoxName = 0, kInfoBoxPurpose = 1, kInfoBoxVersion = 2;

// The dialogue-box record's creator.
Err infobox_open(void* argument, const int32_t* path, void* handle, SubmenuRecord* record);
// Gives "Info" the box (once for each loading of the menus).
Err infobox_attach_entry();
// The box open now, 0 for none (tests).
WindowHandle infobox_window();

}  // namespace qb::shell
