// The rulers' pointer marks: while a design window's layout is being
// placed into (or a divider dragged), an inverted line on each of the
// window's rulers shows where the pointer is, the horizontal ruler's at its
// x and the vertical ruler's at its y.  One set of marks in the program.
// Moving them draws them again where they were (which removes them) and at
// the new place; a ruler repainted meanwhile paints them itself
// (ruler_marks_at), so what is on screen and what is remembered agree.
// A window without rulers shows none; a window that went is forgotten
// (ruler_marks_forget, called as it closes), so a later window that happens
// to take its place never inherits its marks.
#pragma once

#include <cstdint>
#include "dbwindows/layer.h"

namespace qb::layouts { struct WindowRecord; }

namespace qb::dbwindows {

struct DocumentWindow;

// The marks at the pointer for the database window showing `window`'s
// chain (nothing when no window shows it).
void ruler_marks_show(WindowRecord* window);
// The marks at a screen point for that window (a snapped position).
void ruler_marks_move_to(WindowRecord* window, int32_t x, int32_t y);
// Removes the marks, wherever they are.
void ruler_marks_hide();
// Drops the marks if they are `window`'s, without plotting (its rulers
// are going).
void ruler_marks_forget(const DocumentWindow* window);
// The mark shown on a ruler of the window (screen x for the horizontal
// ruler, y for the vertical), or kNoRulerMark (layouts/designer/rulers.h).
int32_t ruler_marks_at(const DocumentWindow* window, bool horizontal);

}  // namespace qb::dbwindows
