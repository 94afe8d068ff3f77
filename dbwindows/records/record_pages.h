// Placing records on pages: the format printing and the page view (view
// kind 3) share.
//
// The records stand on the page as the layout's page set-up says: the
// record box (the layout's record box, or without one the frames' extent
// down from the top plus a gap, as the list rows) is one cell; the
// printable width (inside the set-up's margins, at the scale) holds
// `across` columns, the printable height as many records as fit down, at
// least one.  Records fill rows across, or columns down when the set-up
// asks for it and there is more than one column.  Every product is worked
// out in 64 bits and capped at kPrintNoLimit.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::layouts { struct WindowRecord; }
struct RedrawBlock;

namespace qb::dbwindows {

// Bits of a window's print settings word that place records on pages:
// print the current record only, and fit the records to the page.
inline constexpr uint32_t kPrintCurrentOnly = 0x10, kPrintFit = 0x20;

inline constexpr int32_t kPrintNoLimit = 0x40000000;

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
// The record of page `page` whose cell holds the point (x from the left of
// the printable area, y from its top, negative downwards): in row-major
// order a point right of the last column is in the last column; -1 above
// the page's records, below them or past the last record.
int32_t record_print_hit(const RecordPrintFormat& format, int32_t page, int32_t x, int32_t y);
// The section of page `page` under a point that hits no record (same
// coordinates): the page footer along the bottom of the printable area,
// the summary below the last record on its page, the title above the
// records of page 1 and the page header above those of later pages; -1
// for none (or a section of no height).
int32_t record_print_section_hit(const RecordPrintFormat& format, int32_t page, int32_t x, int32_t y);
// The first record of a page and how many stand on it.
void record_print_page_records(const RecordPrintFormat& format, int32_t page, int32_t* first, int32_t* count);

// The record cell of a chain: its record box, or without one the frames'
// extent down from the top and a gap (as a list row); at least as high as
// the record section's stored height (model_words[1]) when it has one.
void record_print_cell(const WindowRecord* chain, int32_t box[4]);

// A section's flags as it shows records rather than being designed: it
// keeps the outline and entry bits it was made with, which no mode change
// of the view reaches, so it takes the body's, and shows its frames as the
// body does (no dotted outlines, no dashed divider under it).
uint32_t section_flags_as_body(uint32_t section_flags, uint32_t body_flags);

// A private copy of a window's layout taken apart for pages: the body
// records chained at the head (the record cell), each section alone,
// never in edit mode.
class PageLayoutCopy {
 public:
  PageLayoutCopy() = default;
  ~PageLayoutCopy() { release(Err()).ignore(); }
  PageLayoutCopy(const PageLayoutCopy&) = delete;
  PageLayoutCopy& operator=(const PageLayoutCopy&) = delete;
  Err make(WindowRecord* chain);
  Err release(Err pending);
  WindowRecord* body() const { return body_; }
  // By PrintSection; null when the layout has none.
  WindowRecord* section(int slot) const { return sections_[slot]; }
  int32_t height(int slot) const;

 private:
  WindowRecord* body_ = nullptr;
  WindowRecord* sections_[4] = {};
};

// Draws a record (alone, or the body chain) with its box's top left corner
// at (x, y).
Err record_print_draw_at(WindowRecord* r, const int32_t box[4], int32_t x, int32_t y, double scale,
                         uint32_t window, const struct RedrawBlock& block);

}  // namespace qb::dbwindows
