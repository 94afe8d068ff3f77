/*
 * Passes record loading on to the function installed in one shared table.
 */
#include "dbwindows/records/record_frames.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

RecordFrameCalls& record_frame_calls() {
  static RecordFrameCalls calls;
  return calls;
}

Err dbwin_load_record_frames(WindowRecord* chain, RecordCursor* cursor) {
  // Without a loader this succeeds; a null cursor still goes through.
  if (!chain || !record_frame_calls().load) return Err();
  return record_frame_calls().load(chain, cursor);
}

}  // namespace qb::dbwindows
