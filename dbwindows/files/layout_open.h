// Opening a stored layout of a window's database in that window, by number.
//
// The layout becomes the one the window shows (in its layout window when
// the view has one, else as the view's default layout, its stored form
// read from the database first), and the window is rebuilt through the
// switch: in `view_kind` when that is a kind (0 to 10), else in the
// layout's own browse mode when the window browses, or in its present
// kind.  Nothing is rebuilt when the layout and kind are already shown.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

struct DocumentWindow;

// "ErSetLay" for a window without a database, "ErLy" for a number that
// names no layout of it (the window keeps its layout).  When the switch
// fails the window may be gone (dbwin_is_window tells).  *box (may be
// null) gets the page box the window shows afterwards.
Err cat_layout_open(DocumentWindow* window, int32_t number, int32_t view_kind, int32_t box[4]);

}  // namespace qb::dbwindows
