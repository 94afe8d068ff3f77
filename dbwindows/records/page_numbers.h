// Page-number fields: text frames holding the live code kCodePageNumber
// show the number of the page being drawn, kCodePageCount the number of
// pages.  The two texts are set only while pages are drawn (printing, the
// page view); otherwise the codes show nothing.
//
// A frame's lines are laid out with the code's text, so after the texts
// change every text frame of the chain that holds one of the codes is laid
// out again before the chain is drawn.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::layouts { struct WindowRecord; }

namespace qb::dbwindows {

// The codes the layout's Insert menu puts in a text: "Page number" types
// code 1 and "Page count" code 4 (texted_special_code), so layouts saved
// with either show the text their menu entry names.
inline constexpr int kCodePageNumber = 1;
inline constexpr int kCodePageCount = 4;

// Sets the texts for page `page` (from 0) of `pages`: "%d" of page + 1 and
// of pages.
void page_numbers_set(int32_t page, int32_t pages);
// The codes show nothing again.
void page_numbers_clear();
// Lays out again the text frames of the chain (every record from `chain`
// on) that hold a page code.
Err page_numbers_refresh(WindowRecord* chain);

// Clears the texts when the pages have been drawn, whatever the outcome.
class PageNumbersScope {
 public:
  PageNumbersScope() = default;
  ~PageNumbersScope() { page_numbers_clear(); }
  PageNumbersScope(const PageNumbersScope&) = delete;
  PageNumbersScope& operator=(const PageNumbersScope&) = delete;
};

}  // namespace qb::dbwindows
