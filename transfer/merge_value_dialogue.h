// The value question of a record merge on the desktop: the "BadField"
// window, asked while the merge waits.
//
// The title is the template's format "Invalid '%.64s' value in record %d"
// with the destination field's name and the record; icon 0 shows why the
// value was refused, icon 2 the old contents and icon 4 the new contents
// (editable, starting as the old ones, at most 255 bytes).  The window
// opens centred and the desktop is polled until a button is chosen (a poll
// that fails is reported once and counts as "Give up"): 5 "Try new contents",
// 6 "Use new contents on any error", 7 "Give up"; closing the window
// counts as "Give up".  Return in the new contents is "Try new contents".
#pragma once

#include <string>

#include "desktop/core/wimp_blocks.h"
#include "transfer/record_merge.h"
#include "transfer/layer.h"

namespace qb::transfer {

// The MergeValueQuestion of the desktop (the context is not used).
MergeAnswer merge_value_dialogue(void* context, const MergeValueAsk& ask, std::string* new_contents);
// The dialogue's window while it is open, else 0 (tests play the user).
WindowHandle merge_value_dialogue_window();

}  // namespace qb::transfer
