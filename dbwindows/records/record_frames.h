// Loading the record under a cursor into the frames of a window chain: what
// a record window shows of its current record and a record list of each row.
//
// The loading itself (every display kind, formats, pictures, portals)
// belongs to the record views, which install it in record_frame_calls() at
// start-up (recordviews/windows/record_views_start.h); the database windows only
// call it.  Until it is installed the frames are left as they are.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

struct RecordCursor;
namespace qb::layouts { struct WindowRecord; }

namespace qb::dbwindows {

struct RecordFrameCalls {
  // Fills the chain's frames from the cursor's record (null: every frame
  // empty, as for a position past the end).
  Err (*load)(WindowRecord* chain, RecordCursor* cursor) = nullptr;
};
RecordFrameCalls& record_frame_calls();

Err dbwin_load_record_frames(WindowRecord* chain, RecordCursor* cursor);

}  // namespace qb::dbwindows
