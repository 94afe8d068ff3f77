// The page set-up dialogue of a layout ("PageBox", the command "PageSize"):
// edits the eight page set-up words of the window's layout (flags, width,
// height, records across, margins left, bottom, right, top) and stores them
// on Set.
//
// Paper sizes A0 to A6 (radios 2-8) are selected when neither a custom
// size (flag bit 1) nor the printer's size (bit 2) is set and the size
// matches in either orientation; choosing one clears both bits and takes
// the size, turned when landscape (bit 0).  Custom size makes the width and
// height fields writable.  Portrait and landscape swap width and height.
// Records across is 1 to 2000000000; "down then across" (bit 4) is shaded
// under two across.  Records down shows the derived count: the height
// left inside the margins and sections over the record height, at least 1
// (1 when the record has no height).  Lengths show in the "pageunits"
// choice, limited to 10 to 1999999999 millipoints.  The preview (icons 27
// and 28) shows the sheet as turned, its margins, the columns across, the
// header and footer and a line a record at the pitch, following every
// change.  Set stores the words
// and redraws the window (Select also closes the box); Cancel closes it.
#pragma once

#include <cstdint>

#include "desktop/core/submenu_dbox.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

enum PageBoxIcon : int32_t {
  kPageBoxA0 = 2,
  kPageBoxA6 = 8,
  kPageBoxCustom = 9,
  kPageBoxWidth = 11,
  kPageBoxHeight = 13,
  kPageBoxPrinterSize = 14,
  kPageBoxPortrait = 15,
  kPageBoxLandscape = 16,
  kPageBoxCancel = 17,
  kPageBoxSet = 18,
  kPageBoxAcross = 22,
  kPageBoxLeft = 23,
  kPageBoxBottom = 24,
  kPageBoxRight = 25,
  kPageBoxTop = 26,
  kPageBoxPreview = 27,
  kPageBoxPreviewText = 28,
  kPageBoxAcrossDown = 29,
  kPageBoxAcrossUp = 30,
  kPageBoxFixedDown = 31,
  kPageBoxDown = 32,
  kPageBoxDownDown = 33,
  kPageBoxDownUp = 34,
  kPageBoxColumnsDown = 37,
};

// The paper icon (2-8) a size selects, either way round; -1 none.
int32_t page_box_paper_icon(int32_t width, int32_t height);
// Records down a page: (height - bottom - top - header - footer) / record
// height, at least 1; 1 when the record height is 0 or less.
int32_t page_box_records_down(const int32_t words[8], int32_t header, int32_t footer, int32_t record_height);

Err page_box_open(DocumentWindow* window, SubmenuRecord* record);
Err page_box_open_entry(void* argument, const int32_t* path, void* handle, SubmenuRecord* record);
Err page_box_event(WimpEvent* event, void* handle, int* claimed);
// Gives the "PageSize" entry its dialogue box (once per run).
Err page_box_attach_entry();

// The box open now (0 for none) and its work copy (tests).
WindowHandle page_box_window();
const int32_t* page_box_words();
// The preview's sheet and text area (work-area OS units; tests).
void page_box_preview_boxes(int32_t sheet[4], int32_t text[4]);

}  // namespace qb::shell
