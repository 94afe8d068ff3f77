/*
 * One table, made on first use, serves every caller.
 */
#include "dbwindows/views/record_view_calls.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

RecordViewCalls& record_view_calls() {
  static RecordViewCalls calls;
  return calls;
}

}  // namespace qb::dbwindows
