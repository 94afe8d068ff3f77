// A database window's records as report text: a plain-text listing of the
// current table's stored fields, one column each, under a line of field
// names and a rule, one line per record.  Each column is as wide as its
// widest entry, at most 40 characters (longer values are cut); columns are
// two spaces apart and trailing spaces are dropped.  Lines end with LF; the
// text is UTF-8.  Graphic values show as "(graphic)".
#pragma once

#include <string>

#include "host/error.h"

struct DocumentWindow;
struct TableDesc;

inline constexpr size_t kReportColumnLimit = 40;

// The report text of every record of the table.
Err report_text_of_table(TableDesc* table, std::string* out);
// Writes the window's report text to the file, beside it first and renamed
// over it only when whole (file type &FFF).
Err report_text_save(DocumentWindow* window, const char* path);
