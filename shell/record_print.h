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

#include "host/error.h"

class QPrinter;
struct DocumentWindow;

inline constexpr int32_t kPrintNoLimit = 0x40000000;
// The layout's mask bit that allows printing ("ErPrAcc" without it).
inline constexpr uint32_t kMaskPrint = 0x200;

// Sections by their heights (layout millipoints): the title (top of page
// 1), the page header (top of later pages), the summary (once, after the
// last record) and the page footer (bottom of every page).
enum PrintSection : int { kPrintTitle = 0, kPrintPageHeader = 1, kPrintSummary = 2, kPrintFooter = 3 };

struct RecordPrintFormat {
  int32_t scale = 100;             // per cent, 1 to 999
  int32_t printable[2] = {};       // printable width and height, layout millipoints
  int32_t margin[2] = {};          // left and top offset of the records inside the printer's area
  int32_t record_box[4] = {};      // the record cell's layout box
  int32_t sections[4] = {};        // heights by PrintSection
  int32_t column_width = 0;        // printable width / across
  int32_t record_height = 0;
  int32_t across = 1, down = 1;    // cells a later page: across × down
  int32_t first_page = 1;          // records on page 1
  int32_t per_page = 1;            // records on each later page
  int32_t last_page = 1;           // records on a last page that holds the summary
  int32_t single_page = 1;         // records on one page that holds title and summary
  bool column_major = false;
  int32_t first_record = 0;        // index of the first record printed
  int32_t records = 0;             // how many are printed
  int32_t pages = 1;
};

// Builds the format.  `print` the seven print-settings words, `page` the
// eight page-set-up words (flags, width, height, across, margins left,
// bottom, right, top), `printer` the printer's page description
// (layout_print.h: width, height, printable left, top, right, bottom),
// `count` the records there are, `current` the current record's index
// (-1 none).
// `sections` the four section heights (null: none).  Page 1 holds (P - T -
// F) / R × A records, later pages (P - H - F) / R × A (at least A); page 1
// never fewer than a later page when H ≥ T; a page more when the last
// page has no room left for the summary.  A record height of 0 puts every
// record on one page.
void record_print_format(const int32_t print[7], const int32_t page[8], const int32_t record_box[4],
                         const int32_t printer[6], int32_t count, int32_t current, RecordPrintFormat* out,
                         const int32_t* sections = nullptr);
// The page (from 0) of the i-th printed record, and the top left corner of
// its cell, in layout millipoints from the top left of the printer's
// printable area (y negative downwards).
void record_print_place(const RecordPrintFormat& format, int32_t i, int32_t* page, int32_t* x, int32_t* y);
// Where the summary's top stands: its page and y (below the last record's
// row, or below the header of a page of its own).
void record_print_summary_place(const RecordPrintFormat& format, int32_t* page, int32_t* y);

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
