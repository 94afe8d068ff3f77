// The page preview: a miniature of a page inside one icon of a dialogue
// (the paper icon): the sheet, the text area inside the margins, the
// header and footer bands, a line per text row while the rows are not too
// dense (fewer than 50), and column separators (for 1 < columns < 50);
// when asked, a path through the record cells in the order they fill.
//
// The page is scaled to fit the icon less one pixel, keeping its
// proportions, and centred.  The sheet takes the paper icon's look and the
// text area, body and lines the second icon's; the window manager draws
// neither icon itself.  A change redraws the preview and fills with
// desktop colour 1 what the previous sheet covered and the new one does
// not.  Row lines are drawn only for a positive pitch (page settings are
// stored, and may hold anything).
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

using PagePreviewProc = Err (*)(void* handle, const int32_t margins[4], int32_t reason);

struct PagePreview {
  WindowHandle window = 0;
  int32_t icon = -1;              // the paper icon
  int32_t area[4] = {};           // its box
  uint8_t sheet_icon[32] = {};    // the paper icon's look; its box the scaled sheet
  uint8_t text_icon[32] = {};     // the second icon's look; its box the text area
  int32_t paper[4] = {};          // page units
  int32_t margins[4] = {};        // left, bottom, right, top
  int32_t last_sheet[4] = {};
  double scale = 1;               // OS units per page unit
  int32_t columns = 1;
  int32_t header = 0, row_pitch = 0, footer = 0;
  int32_t body[4] = {};
  // The order records fill the page, drawn as a path through the cells:
  // -1 not shown, 0 across then down, 1 down then across.
  int32_t order = -1;
  PagePreviewProc proc = nullptr;
  void* handle = nullptr;
};

Err pageview_create(PagePreview* v, WindowHandle window, int32_t paper_icon, int32_t text_icon, PagePreviewProc proc,
                    void* handle, const int32_t paper[4], const int32_t margins[4], int32_t columns, int32_t header,
                    int32_t row_pitch, int32_t footer, int32_t reason);
// Null paper or margins and columns 0 keep what is stored.
Err pageview_set(PagePreview* v, const int32_t* paper, const int32_t* margins, int32_t columns, int32_t header,
                 int32_t row_pitch, int32_t footer, int32_t reason);
// Shows the order records fill the page in (a path from cell to cell,
// for more than one column and one row): down then across, or across
// then down; redraws a preview already made.
Err pageview_set_order(PagePreview* v, bool down_then_across);
void pageview_get_margins(const PagePreview* v, int32_t out[4]);
// The scaled sheet and text area (work-area OS units).
void pageview_sheet(const PagePreview* v, int32_t out[4]);
void pageview_text_area(const PagePreview* v, int32_t out[4]);
