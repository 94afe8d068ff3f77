// Printing the records of a record window on the application's printer:
// File > Print of a window of the browse kinds.
//
// The records stand on the page as the layout's page set-up says: the
// record box (the layout's record box, or without one the frames' extent
// down from the top plus a gap, as the list rows) is one cell; the
// printable width (the printer's, inside the set-up's margins, at the
// print scale) holds `across` columns, the printable height as many
// records as fit down, at least one (so a form as tall as the page prints
// one record a page).  Records fill rows across, or columns down when the
// set-up asks for it and there is more than one column.
//
// The print settings (seven words of the layout's page block) choose the
// records: a range of record numbers (from 1; 0 all, last 0 to the end),
// or the current record only (flag bit 4); the scale in per cent, or
// fitted to the page (flag bit 5); landscape (flag bit 1).  Damaged words
// (scale or counts out of range, negative records) are clamped on use and
// left stored as they are; every product is worked out in 64 bits and
// capped at 0x40000000.
//
// Printing reads the records through a cursor of its own into a copy of
// the window's layout, so the window's record, its edit and its frames
// are left as they were.  A report's sections print in their places: the
// header section as the title on page 1, the page header on later pages,
// the page footer at the foot of every page and the footer section as the
// summary after the last record; the body is the record cell.
#pragma once

#include <cstdint>

#include "dbwindows/records/record_pages.h"
#include "host/base/error.h"
#include "shell/layer.h"

class QPrinter;
namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

// The layout's mask bit that allows printing ("ErPrAcc" without it).
inline constexpr uint32_t kMaskPrint = 0x200;

// The window's format on the printer (the printer takes the settings'
// orientation first).
Err record_window_print_format(DocumentWindow* window, QPrinter* printer, RecordPrintFormat* out);
// Prints the window's records; `pages` gets the pages printed.  "ErPrAcc"
// when the layout does not allow printing, then nothing is printed.
Err record_window_print(DocumentWindow* window, QPrinter* printer, int32_t* pages);
// File > Print: the print dialogue for the window's pages (the settings'
// copies offered), then the job on the application's printer; nothing when
// the dialogue is cancelled.  An orientation changed in the dialogue is
// kept in the layout's print settings (the view marked modified).  A
// design window prints its layout instead (layout_print.h).
Err record_window_print_command(DocumentWindow* window);
// The command line's --print: every window that shows records prints them
// on the application's printer, without the dialogue (PDF output without
// a file named goes beside the database, its extension ".pdf"); every
// window is tried and the first error returned.
Err record_windows_print_all();

}  // namespace qb::shell
