// The number-format window opened by the field-type entries "FTint" and
// "FTreal" of the design menus (as their dialogue box): made from the
// template "NumFormat" on the selected fields' format, it writes the format
// (and the type) back into every selected field on OK or Return.  Its state
// is shell/dialogues/number_format.h's.
#pragma once

#include <cstdint>

#include "desktop/core/submenu_dbox.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

// The dialogue-box record's creator: `argument` is the entry's name
// ("FTint", "FTreal"; null: the format only), `handle` the menus' owner
// (a database window; else the main frame's active one).
Err numfmt_open(void* argument, const int32_t* path, void* handle, SubmenuRecord* record);
// Sets the icons from the state (selected options, one radio, shaded places).
Err numfmt_show_options(WindowHandle window);
// Reads the icons back and writes the format into the selected fields.
Err numfmt_apply(WindowHandle window);
Err numfmt_event(WimpEvent* event, void* handle, int* claimed);

// Gives "FTint" and "FTreal" their dialogue boxes (again after the menus
// were loaded anew).
Err numfmt_attach_entries();
// The window open now (0 for none) and the owner it writes to (tests).
WindowHandle numfmt_window();
DocumentWindow* numfmt_owner();

}  // namespace qb::shell
