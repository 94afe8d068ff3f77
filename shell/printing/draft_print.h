// Draft printing (print settings flag bit 2): the window's text report in
// the printer's stream (text_report.h) goes to the text printer instead of
// the graphic pages.
//
// The printer is the command in the profile's section "Printing", key
// "textprinter" (default "lp -o raw"), split at spaces and run without a
// shell, the stream's file named last on its line; the file goes when the
// command ends.  Each page is sent `copies` times (clamped to 1..999);
// without "all pages" (settings flag bit 0) only the settings' page range
// (first page word 1, 0 the first; last page word 2, 0 the last).  A
// command that cannot start gives "ErPrCmd" and sends nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

inline constexpr uint32_t kPrintDraft = 0x4;

// The printer command's words.
std::vector<std::string> text_printer_command();
// The stream's pages `first` to `last` (from 1; last 0: to the end), each
// repeated `copies` times.
std::string text_report_copies(const std::string& stream, int32_t copies, int32_t first = 1, int32_t last = 0);
// Sends the window's report; `pages` gets the report's pages.
Err record_window_draft_print(DocumentWindow* window, int32_t copies, int32_t* pages);

}  // namespace qb::shell
