#include "dbwindows/views/record_view_calls.h"

RecordViewCalls& record_view_calls() {
  static RecordViewCalls calls;
  return calls;
}
