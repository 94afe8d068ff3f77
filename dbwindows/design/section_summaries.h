// Summary frames of a report's sections: a frame whose field is a Formula
// that is one aggregate call of a field ("Sum('People.Age')", made by the
// Field menu's summary commands) shows that aggregate worked out over the
// records the report prints, not over the one record the frames were last
// loaded with.  Sum, Average, Min and Max take Integer and Real
// values; Count counts the records whose value is not null.  Other frames,
// and aggregates of other types, are left as they are.
#pragma once

#include <string>
#include <vector>

#include "host/base/error.h"

struct LayoutObject;
struct RecordCursor;
struct WindowRecord;

// A summary frame and the text it shows.
struct SummaryText {
  LayoutObject* object = nullptr;
  std::string text;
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
Err section_summaries_put(const std::vector<SummaryText>& texts);
