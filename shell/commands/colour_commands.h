// The designer's two colour entries: "TextFore" ("Text colour...") sets
// the text colour of the selected frames, "Backgrnd" ("Paper colour...")
// the background of the layout designed.  Each runs the colour dialogue,
// titled "ColT" or "ColP", on the colour in force (the selection's, or the
// layout's); a colour chosen is applied and the window redrawn, a
// cancelled dialogue changes nothing (the quiet status 1).  With nothing
// selected the text colour goes to the layout's default style, as the
// other style entries do.  Outside a design window nothing happens.
#pragma once

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

[[nodiscard]] Err design_choose_text_colour(DocumentWindow* window);
[[nodiscard]] Err design_choose_paper_colour(DocumentWindow* window);

}  // namespace qb::shell
