// File > Print preview: the pages File > Print would print, shown in the
// window system's print preview on the application's printer, one page or
// several at a time; printing from the preview prints them.  A record
// window shows its records as record_window_print places them, a design
// window its layout at the settings' scale.  The window's record, edit and
// frames are left as they were.  "ErPrAcc" when the layout does not allow
// printing, and then nothing is shown.
#pragma once

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

// The preview of the window's pages; the first error of drawing them.
Err record_window_print_preview(DocumentWindow* window);

}  // namespace qb::shell
