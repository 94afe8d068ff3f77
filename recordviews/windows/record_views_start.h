// Installs the record views' calls into the database windows below them
// (dbwindows/views/record_view_calls.h): showing records in frames, the field
// text editor's events, and letting go of a closing window.  Once at
// start-up.
#pragma once

#include "host/base/error.h"
#include "recordviews/layer.h"

struct RecordCursor;
namespace qb::layouts { struct WindowRecord; }

namespace qb::recordviews {

void record_views_install();

// The record loader it installs (dbwindows/records/record_frames.h): the record
// into the chain's frames, every display kind, its frames bound to the
// cursor's table first; a copy of a layout (a list row, a page) leaves a
// value that does not suit its frame empty without an error box.
Err record_views_load_frames(WindowRecord* chain, RecordCursor* cursor);

}  // namespace qb::recordviews
