// Text reports: a record window's pages written as characters, each
// character cell 7200 millipoints wide and 14400 high (10 characters an
// inch, 5 lines an inch), for a file or a line printer.
//
// The records are placed on the pages as printing places them
// (record_pages.h), on the layout's paper (A4 without one) at the print
// settings' scale; the title, page header, summary and page footer in
// their places, page-number fields showing their page.  The pages go
// through a character stream (shell/printing/char_stream.h) of (page height +
// 7200) / 14400 lines a page.  The paper, the record cell and the sections
// are snapped to the character grid first (box_snap_to_grid), so records
// and sections take whole lines.
//
// Each text frame writes the lines of its line table that its height
// holds at its line spacing, one row each from the row of its top edge
// (the box less the style's insets): left-aligned and justified lines from
// the column of its left edge, right-aligned ones ending at its right
// edge, others centred.  A Boolean frame writes the first character of
// its value; pictures and icons write nothing.  For a printer, bold and
// italic styles set attribute bits 0 and 2.
//
// A report that fails deletes the file it was writing, never the one that
// stood under the name before.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

inline constexpr int32_t kCharWidth = 7200, kCharHeight = 14400;

// The report as text; `pages` (when given) gets the pages written.
Err record_window_text_report(DocumentWindow* window, bool for_printer, std::string* out, int32_t* pages = nullptr);
// Writes the report to a file: a new file beside it renamed over it once
// whole, so a failure leaves no partial report and keeps the file that
// was there.
Err record_window_text_report_file(DocumentWindow* window, const char* path, int32_t* pages = nullptr);
// The Save box's writer of File > Export > Report: the formatted report of
// the window's records (path variables expanded), as a text file.
Err text_report_save(const char* path, DocumentWindow* window, int32_t existing_type);

}  // namespace qb::shell
