// The in-place icon editor: a one-line edit laid over a writable icon of a
// dialogue box that has no control of its own, so that the caret can show
// and text be typed there.  The program has at most one: making another
// anywhere deletes it first.  It covers the icon's box (its left edge 5
// pixels in), is named "1100 + icon number", holds the icon's buffer less
// one character (11 for an icon with inline text) and shows '*' for every
// character when the icon's validation string has a "D" command.
#pragma once

#include <cstdint>

class TemplateDialogue;

// False when the window system cannot make it.
bool icon_edit_create(TemplateDialogue* owner, int32_t icon);
// Puts the in-place edit back over its icon (the window's extent moved).
void icon_edit_place();
// Deletes the program's in-place edit, if there is one.
void icon_edit_delete();
// The dialogue box owning the in-place edit, or null.
TemplateDialogue* icon_edit_owner();
