// Keeping a layout's page set-up consistent after the layout's size
// changed in design (a section's divider dragged, the layout widened).
//
// The page set-up is the eight words of the layout's page block from word
// 8: flags (bit 0 landscape, 1 custom size, 2 the printer's size, 3 a
// fixed number down, 4 columns down), width, height, records across and
// the margins left, bottom, right and top (millipoints).
//
// With the printer's size the set-up stays and, unless printing already
// fits to the page (print flag bit 5), the print scale is fitted once so
// the layout fits inside the margins (never below 1 %).  Otherwise a
// layout wider than the page's room makes the set-up a custom size as wide
// as the layout and its margins; a changed height ends a fixed number
// down (the records take their own height again) and, when the page no
// longer holds one record, the set-up becomes custom and the page grows
// by what is missing.  A set-up with no width (and not the printer's)
// takes A4's.  Everything is worked out in 64 bits and capped at
// 0x40000000.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::layouts { struct WindowRecord; }

namespace qb::dbwindows {

struct DocumentWindow;

struct PageFollowLayout {
  int32_t width = 0, height = 0;          // the record cell's new size
  bool width_changed = false, height_changed = false;
  int32_t header = 0, footer = 0;         // page header (else title) and page footer heights
};

// The rule on the words: `page` the eight set-up words, `print` the seven
// print settings (word 4 the scale), `printer` the printer's page width
// and height (used with the printer's size).  True when a word changed.
bool page_layout_changed(int32_t page[8], int32_t print[7], const int32_t printer[2], const PageFollowLayout& layout);

// The fit to page of the rule: the scale (1 to 999 per cent) at which a
// layout of this size fits inside the page less the set-up's margins.
int32_t page_fit_scale(const int32_t page[8], const int32_t printer[2], int32_t width, int32_t height);

// The window's layout after a change in design: its record cell measured
// against `old_width` and `old_height`; the rule applied to its layout's
// page block, the view marked modified when a word changed.  The printer's
// size is A4 (the page description without a printer).
Err dbwin_page_follow_layout(DocumentWindow* window, int32_t old_width, int32_t old_height);
// The window's record cell size now (0 without a layout), reaching as far
// right and up as its frames do.
void dbwin_page_cell_size(DocumentWindow* window, int32_t* width, int32_t* height);
// Told before (`done` false) and after a designer move of the record's
// objects (layouts/model/layout_window_hooks.h): the window designing it has its
// page set-up follow the layout's new size at once.
Err dbwin_page_follow_move(WindowRecord* record, bool done);

}  // namespace qb::dbwindows
