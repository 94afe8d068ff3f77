// The child frames that hold database windows in the main frame's MDI area.
//
// Each database window the program makes is put in a child frame of its
// own (icon 129), made hidden before the window first opens and shown on
// the next idle pass, when the window's contents are ready.  The frame
// whose window becomes the active one makes that window the owner of the
// menus (its root menu by its view kind), so that the menu bar and the
// tick-and-shade pass follow it; with no frame active there is no owner.
#pragma once

#include <QPointer>

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

class ChildFrame;

// Installs the frame services of the database windows (once start-up has
// succeeded; before, no window gets a frame).
void shell_install_view_frames();
// The frame holding a database window, or null.
ChildFrame* child_frame_of(const DocumentWindow* window);
// The entry of the root menu for a database window's view kind (-1: none).
int32_t child_frame_root_entry(const DocumentWindow* window);
// Makes the window of the frame (null: none) the owner of the menus.
void child_frame_activated(ChildFrame* frame);
// The database window that owns the bar (the active one), or null.
DocumentWindow* bar_owner_window();
// The database window a box opened from the menus works on: the menus'
// owner when it is one (`handle`), else the window that owns the bar; null
// when neither is a database window.
DocumentWindow* box_owner_window(void* handle);

// Frames the program made, which Qt deletes with their windows' widgets:
// forgets the deleted ones, then gives the one at `frame` (null: none).
using FrameList = std::vector<QPointer<ChildFrame>>;
ChildFrame* frame_list_live(FrameList* list, const void* frame);

}  // namespace qb::shell
