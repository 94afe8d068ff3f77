// Showing a record in the frames of a layout.
//
// Every object of a window record that is bound to a field shows that
// field's value of the record buffer the frames are given, formatted by the
// field's display format.  A frame that names a field the shown list does
// not hold (a query that leaves it out) shows nothing, so that no value of
// another record stays in it; objects that name no field keep what they
// show.  While the
// frames are refreshed the window record's flags 0x180 (a record is being
// edited, the record is marked changed) are held set, so that the refresh
// raises no change notices; they are restored afterwards, on errors too.
//
// A value that cannot be formatted, or whose kind of data does not suit
// the frame ("ErDispType"), is reported to the user at once and the frame
// is emptied; the walk goes on with the next frame.  Only an error of
// setting a frame's text stops it.
#pragma once

#include <cstdint>

#include "fields/field_type.h"
#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
namespace qb::layouts { struct LayoutFrame; }
namespace qb::layouts { struct LayoutObject; }
struct RecordBuffer;
struct RecordCursor;
namespace qb::layouts { struct WindowRecord; }

namespace qb::recordviews {

// Window record flags held while frames are refreshed.
inline constexpr uint32_t kRecordEditingFlags = 0x180;

// The frame emptied (a picture frame of its drawing), redrawn in `window`
// (0: not drawn) only when it changed.
Err frame_show_nothing(LayoutFrame* frame, uint32_t window);
// The bound field's value of `record` into the object's frame, redrawn in
// `window` (0: not drawn) only when it changed.
Err frame_show_value(LayoutObject* object, RecordBuffer* record, uint32_t window);
// Every bound frame of the chain (all its records), in input order: with a
// cursor that has a record, its values; without, empty texts.
Err frames_show_values(WindowRecord* chain, RecordCursor* cursor, uint32_t window);
// As frames_show_values, except `skip`.
Err frames_show_others(WindowRecord* chain, RecordCursor* cursor, const LayoutObject* skip, uint32_t window);
// Every frame of the chain's input order gets an empty text (type &FFF);
// labels, which take no input, keep theirs.
Err frames_clear_texts(WindowRecord* chain, uint32_t window);

// The first object of the chain in input order bound to the field of that
// id (0 never matches), or null.
LayoutObject* frames_find_by_field_id(WindowRecord* chain, uint32_t id);
// True when no bound frame, other than those of Formula fields, holds text.
bool frames_all_empty(WindowRecord* chain);

// The label of a sort key: "sort0" "A-Z" … "sort5" "Y" by value type
// (Boolean 4, Integer, Real, Date and Interval 2, others 0) plus 1 when
// descending.
const char* sort_direction_label(FieldType value_type, bool descending);
// A sort key's text: its place, then (unless Boolean) a space, then the
// label; an unsorted key shows nothing.
void sort_key_text(int32_t place, FieldType value_type, bool sorted, bool descending, char* out, int size);

// The database window's record view: its cursor's record in the frames of
// the chain its view shows (the record views' show_record call).
Err record_view_show(DocumentWindow* window);
// The frames of a chain the window shows find their fields in what the
// window reads now, whatever they were bound to before: a subset's result
// (a grouping's fields are its own), else the cursor's table.  A layout
// chosen after an SQL run, or shown before by a window on another query,
// would otherwise keep fields of another result, which a grouped result
// lacks and which go with that result when it is freed.
void record_view_bind_frames(DocumentWindow* window, WindowRecord* chain, RecordCursor* cursor);

}  // namespace qb::recordviews
