// Saving the selection or the clipboard to a window that asked for it (a
// data request) or that a drag was dropped on, through the data transfer
// protocol (desktop/core/transfer.h).
//
// The selection is the selected text of the frame dragged from (else of
// the selected frame); without selected text it is the selection owner's
// selected layout objects, as layout data (0x42F80).  The clipboard is the
// paste buffer.  Data is sent from a copy, under the leaf "Selection",
// "Clipboard" or, for path data, the path's last part.
//
// A move (request flag 8) takes the data away from where it came from only
// once the receiver has all of it: the text leaves its frame, the objects
// their window.  A save that fails or is not taken leaves the source as it
// was.  One transfer out at a time: a new one ends the one before as not
// taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

inline constexpr uint32_t kEntityMove = 8;

// Starts saving: `entities` the request's flags (2 selection, 4
// clipboard, 8 a move), `data_type` the type asked for, `task` the
// requesting task (0: this program's own drop), then the window, icon and
// point of the receiver and the reference of the message answered.  A
// request for layout data without a reference does nothing.
Err entity_savetext(uint32_t entities, int32_t data_type, int32_t task, WindowHandle window, int32_t icon,
                    int32_t x, int32_t y, int32_t reference);
// The transfer ended: on success a move takes the data from its source;
// then the transfer is freed.
void entity_save_done(void* transfer, const Err& outcome);
// Frees the transfer under way, if any (the source stays as it is).
void entity_transfer_free();
// Whether a save of the selection or clipboard is under way.
bool entity_saving();

// A drag whose data is a plain text of `source`'s own (not a frame's
// selection): what the next drop from that window saves.  Cleared by the
// save that uses it.
void entity_set_dragged_text(WindowHandle source, const std::string& text);

// The saves started, newest last (for the program's own inspection).
struct EntitySaveCall {
  uint32_t flags;
  int32_t type;
  WindowHandle window;
  int32_t icon, x, y, claimant_ref;
};
std::vector<EntitySaveCall>& entity_save_calls();

}  // namespace qb::dbwindows
