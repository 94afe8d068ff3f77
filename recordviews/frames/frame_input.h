// The frame input dialogue ("FldVals", template "fieldinput"): the value
// choice of the frames selected in a database window's layout, and when
// they may be edited.
//
// Opening describes the selected bound frames of the view's current layout
// together: the value list is the last one's that has one; the source radio shows 4 (a value list)
// when there is one, else 3 (none); the editing radios show 12 (never,
// object flag 0x400000) or 14 (always, 0x800000) when every frame agrees,
// else 13; the source shows 6 (the look-up list) when a frame is flagged
// for it (0x200000).  With no selected bound frame every control but
// Cancel is shaded.  The editing controls (7 to 16) are shaded while the
// source is "none", the list text (5) unless the source is the value list.
// The "at once" option (15) shows whether every frame opens its choice as
// editing begins (object flag 0x1000000).
//
// Only frames whose fields may be edited (field flag kFieldEditable) are
// described and changed.  Apply (1) hands the choice to the column binder
// (frames_apply_column): the list goes into every such frame's field
// (none: the fields lose their lists; the look-up list keeps them), the
// look-up flag, the editing choice and "at once" into the frames' flags;
// the database and the layout are marked changed, the captions remade.
// Select closes the dialogue after applying, Adjust keeps it open; Cancel
// (2) closes it.  One dialogue at a time: opening it again closes the one
// open, and closing its database window closes it.
#pragma once

#include "desktop/core/window.h"
#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::recordviews {

Err fielddlg_open(DocumentWindow* window);
Err fielddlg_close();
// Closes it when it serves that database window.
Err fielddlg_close_for(DocumentWindow* window);
// The dialogue's window (0 when closed).
WindowHandle fielddlg_window();
// What Apply does.
Err fielddlg_apply();

}  // namespace qb::recordviews
