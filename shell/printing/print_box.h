// The print settings dialogue of a record window ("PrintBox", the command
// "PrintBox"): edits the window's seven print-settings words (layout page
// block words 1-7) and stores them on Set; printing (File > Print) reads
// them.
//
// The box works on a copy of the settings: the layout's, or the defaults
// (1, 0, 0, 1, 100, 0, 0) when it is opened by a direct command.  With
// "Fit to page" on, the scale shown is the fitted one and the scale field,
// its arrows and labels are shaded.  "Current record only" and "Fit to
// page" follow their options (flag bits 4 and 5).  The scale reads 1 to
// 999: a typed 0 reads 1, 1500 reads 999, text keeps the scale as it was.
// Set stores the words (Select also closes the box); Cancel only closes it
// with Select.
//
// The title names the printer (the system printer's name, or "PrBoxPDF"
// when the output goes to a PDF file) and the pages the settings give:
// "PrBoxTit" (several), "PrBoxTit1" (one), "PrBoxTit0" (not measured); it
// follows the options as they change the count.
//
// The template's page range, copies and draft icons are left out when the
// box opens (the box is 150 units shorter, the scale's arrows 90 higher).
#pragma once

#include <cstdint>

#include "desktop/core/submenu_dbox.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

enum PrintBoxIcon : int32_t {
  kPrintBoxScaleLabel = 9,
  kPrintBoxScaleDown = 10,
  kPrintBoxScale = 11,
  kPrintBoxScaleUp = 12,
  kPrintBoxPercent = 13,
  kPrintBoxSet = 17,
  kPrintBoxCancel = 18,
  kPrintBoxCurrentOnly = 21,
  kPrintBoxFit = 22,
};

// The scale a typed text reads as: 1 to 999; `kept` for text that is no
// number.
int32_t print_box_scale_text(const char* text, int32_t kept);

// Opens the box on the window's settings (`direct`: the defaults).  The
// record (when given) takes the box's window.
Err print_box_open(DocumentWindow* window, bool direct, SubmenuRecord* record);
// The same for printing: Select on Set (or Return) stores the settings,
// closes the box and prints the window's records with them (the printer's
// dialogue may follow).
Err print_box_open_to_print(DocumentWindow* window, bool direct, SubmenuRecord* record);
// The menu dialogues' creators: `handle` the menus' owner.  "PrintBox"
// stores the settings; "Item2" prints after them, on the defaults when the
// numbered menu came with the direct-command flag (Ctrl-Print).
Err print_box_open_entry(void* argument, const int32_t* path, void* handle, SubmenuRecord* record);
Err print_box_print_entry(void* argument, const int32_t* path, void* handle, SubmenuRecord* record);
Err print_box_event(WimpEvent* event, void* handle, int* claimed);
// Gives the "PrintBox" and "Item2" entries their dialogue box (again after
// the menus were loaded anew).
Err print_box_attach_entry();

// The box open now (0 for none), its settings copy and pages (tests).
WindowHandle print_box_window();
const int32_t* print_box_settings();
int32_t print_box_pages();

}  // namespace qb::shell
