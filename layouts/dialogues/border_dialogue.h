// The frame border and colour dialogue: a "Frame style" window with three
// pages (border and scale, margins, colours) over a preview of the border
// round a sample frame.  It edits the style of the selected frames of one
// layout window (the model is layouts/dialogues/border_dialogue_model.h) and applies
// what changed when the user sets or applies it.  One dialogue at a time.
//
// Parent icons: 1 Set (applies; closes unless clicked with Adjust), 2
// Cancel, 3 Apply (stays open), 4 only the frames of live values.  Return
// applies and closes.  Typed values are read when applying.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "layouts/layer.h"

namespace qb::layouts {

struct BorderDialogue;
struct WindowRecord;

// Opens the dialogue on the record (loaded from its selection); an open
// dialogue is brought to the front and loaded again.  With neither a
// record nor an open dialogue nothing happens.  Any error closes it.
Err borderdlg_open(WindowRecord* record);
// Loads the dialogue again from the record (or the one it edits when null).
Err borderdlg_refresh(WindowRecord* record);
// Closes it (nothing when closed).
Err borderdlg_close();
// Closes it when it edits `record` (the record goes with its window).
void borderdlg_forget_layout(const WindowRecord* record);
// Reads the typed fields and applies the changes to the edited record.
Err borderdlg_apply();

// For tests and pictures: the parent window, a page (0-2), the model, the
// record edited; 0 / null when closed.
WindowHandle borderdlg_window();
WindowHandle borderdlg_page(int index);
BorderDialogue* borderdlg_model();
WindowRecord* borderdlg_record();
// Shows page `index` (0-2), as choosing its tab does.
Err borderdlg_show_page(int index);
// The unit the margins are shown in (0 cm, 1 mm, 2 in, 3 pt).
void borderdlg_set_unit(int unit);

}  // namespace qb::layouts
