// The Choices dialogue (window template "pref"): one window at a time that
// shows the user's choices, sets them (Set), writes them to the profile
// (Save) or shows the saved ones again without changing those in force
// (Revert).  Return acts as Set, Escape as Cancel, F2 as Revert and F3 as
// Save, both with Adjust so that the dialogue stays open.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

// The icons of the template.
enum ChoicesIcon : int32_t {
  kPrefPromptRecord = 8, kPrefPromptFile = 9, kPrefHeadings = 10, kPrefDial = 11, kPrefDialPrefix = 12,
  kPrefPageUnits = 14,   // 14-17: cm, mm, in, pt
  kPrefRulerUnits = 19,  // 19-22
  kPrefFrameOutlines = 23, kPrefPrintBorders = 24, kPrefPageRulers = 25, kPrefSubstrings = 26,
  kPrefExpressions = 27, kPrefCancel = 28, kPrefRevert = 29, kPrefSave = 30, kPrefSet = 32
};

// Opens the dialogue from the named template, or brings the open one forward.
Err choices_dialogue_open(const char* template_name = "pref");
// The open dialogue's window, 0 when none.
WindowHandle choices_dialogue_window();
// Closes it (nothing when none is open).
Err choices_dialogue_close();

// Sets every icon from the choices in force; shades the prefix unless dial
// is on, and then puts the caret at the end of the prefix.
Err choices_dialogue_fill(WindowHandle window);
// Copies every icon into the choices (the prefix cut to 31 characters); a
// Select click (buttons 4) closes the dialogue, Adjust (1) leaves it open.
Err choices_dialogue_read(WindowHandle window, int32_t buttons);
// Shows the profile's values without changing the choices in force.
Err choices_dialogue_revert(WindowHandle window);

// Told when the frame outlines, print borders, page rulers or ruler units
// change, so that the database windows redraw.  Null: nobody.
using ChoicesChangedHook = void (*)();
void choices_set_changed_hook(ChoicesChangedHook hook);
bool choices_set_changed_hook_installed();  // something is installed (the start-up check)

}  // namespace qb::shell
