// The design window's section column: the label column over icon 15 of the
// design window shows the report sections of the layout as bands, top to
// bottom, each named ("Header", "Page header", "Body", "Page footer",
// "Footer") and as tall as its section at the window's scale, level with
// the section beside it.  A layout without sections shows no bands.  The
// section hooks (installed once, when the first design window opens) keep
// every design window on the layout following its sections as they are
// opened, closed and resized, here or in another window.
#pragma once

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

struct DocumentWindow;

// Made with the design window (over icon 15 of its main window, `band` the
// icon block whose look the bands take), and again whenever the window is
// rebuilt; the bands follow the layout's sections.
Err dbwin_section_column_open(DocumentWindow* window, const unsigned char* band);
// The bands again from the sections of the layout the window shows, and
// the column level with them (after a scroll, a zoom or a section change).
Err dbwin_section_column_refresh(DocumentWindow* window);
// The section hooks of the report sections (dbwindows/design/report_sections.h).
void dbwin_section_hooks_install();

}  // namespace qb::dbwindows
