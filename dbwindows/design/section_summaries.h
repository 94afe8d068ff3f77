// Summary frames of a report's sections: a frame whose field is a Formula
// that is one aggregate call of a field ("Sum('People.Age')", made by the
// Field menu's summary commands) shows that aggregate worked out over the
// records the report prints, not over the one record the frames were last
// loaded with.  Sum, Average, Min and Max take Integer and Real
// values; Count counts the records whose value is not null.  Other frames,
// and aggregates of other types, are left as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "dbwindows/layer.h"

struct RecordCursor;
namespace qb::layouts { struct WindowRecord; }

namespace qb::dbwindows {

// A summary frame (its place among its section's objects, from 0) and the
// text it shows.
struct SummaryText {
  int32_t index = -1;
  std::string text;
};

// Totals kept between their workings out, for a window that shows them
// again and again (its strips, its report pages) while its records stay
// the same: worked out again once the store's change counter moved on
// (a record of any table stored, added or deleted) or the window's records
// are others (`source`, or forget()).  `texts` holds a section's each.
struct KeptTotals {
  std::vector<SummaryText> texts[2];
  bool kept = false;
  uint32_t at = 0;              // the change counter when worked out
  const void* source = nullptr;  // what the records were read from then
  int32_t worked = 0;            // how many times they were worked out
  bool stale(uint32_t counter, const void* now_source) const {
    return !kept || at != counter || source != now_source;
  }
  void forget() { kept = false; }
};

// Whether a frame of the section (that record only) shows a summary.
bool section_has_summaries(const WindowRecord* section);

// Steps `cursor` through all its records (it is left past the last) and
// sets the text of every summary frame of `section` to its aggregate, in
// the summary field's display format.  A null cursor gives no records.
Err section_summaries_show(WindowRecord* section, RecordCursor* cursor);
// The same in two steps, for a caller that keeps the texts to show again
// without stepping through the records: the texts worked out (appended to
// `*out`; a frame whose aggregate has no text is left out), then shown.
Err section_summaries_work_out(WindowRecord* section, RecordCursor* cursor, std::vector<SummaryText>* out);
// Shows texts worked out for `section`, or for a copy of it (the frames
// are found by their places).
Err section_summaries_put(WindowRecord* section, const std::vector<SummaryText>& texts);

}  // namespace qb::dbwindows
