// Summary frames of a report's sections: a frame whose field is a Formula
// that is one aggregate call of a field ("Sum('People.Age')", made by the
// Field menu's summary commands) shows that aggregate worked out over the
// records the report prints, not over the one record the frames were last
// loaded with.  Sum, Average, Min and Max take Integer and Real
// values; Count counts the records whose value is not null.  Other frames,
// and aggregates of other types, are left as they are.
#pragma once

#include "host/base/error.h"

struct RecordCursor;
struct WindowRecord;

// Whether a frame of the section (that record only) shows a summary.
bool section_has_summaries(const WindowRecord* section);

// Steps `cursor` through all its records (it is left past the last) and
// sets the text of every summary frame of `section` to its aggregate, in
// the summary field's display format.  A null cursor gives no records.
Err section_summaries_show(WindowRecord* section, RecordCursor* cursor);
