// The picture of a database window that the Draw and metafile exports
// write: what the window's page shows of the current record as it prints,
// not the layout being designed.
//
// In the report view it is the page that holds the current record, as
// printing lays it out: the paper with its margins (the Draw file's
// bounds), the title on page 1 or the page header on later pages, that
// page's records in their cells with their values, the summary when it
// falls on that page and the page footer at its foot, page-number fields
// showing that page.
//
// In the other views the layout's title section, the current record's
// layout and its summary section stand one below the other (page headers
// and footers belong to pages, and such a picture is none); a layout
// without sections is its record alone.  The frames show the values of
// the current record, without the designer's guides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

struct DocumentWindow;

// The Draw file of the picture ("ErNoDB" when the window shows no layout).
Err recview_draw_picture(DocumentWindow* window, std::string* out);
// The enhanced metafile of the picture at the window's zoom.
Err recview_metafile_picture(DocumentWindow* window, std::vector<uint8_t>* out);

}  // namespace qb::dbwindows
