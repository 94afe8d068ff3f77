// Placing a new field with a click of a placing tool: the object is made
// at the placing feedback box at the snapped pointer (a box without size,
// a frame without field, a Graphic field or a portal, is one inch square
// with its top-left corner there), in the section under it, in the form
// the placing mode gives (dbwin_add_placed).  A field tool makes a new
// field of that type in the layout's field list ("FieldName_<n>"), binds
// the frame to it with the display kind of its type and adds a caption
// label with the field's short name to the left of the frame, in the
// frame's row (above it when its section leaves no room on the left), its
// whole text selected so that typing replaces it.  On an
// error the field and the object go again and nothing is left.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::layouts { struct WindowRecord; }
namespace qb::layouts { struct LayoutObject; }

namespace qb::dbwindows {

// The click at (x, y), layout units of `record`.
Err layout_add_new_field(WindowRecord* record, int32_t x, int32_t y);
// A form (a layout without report sections) grows, when the point (x, y)
// of its top record lies below or right of its box, to hold the point and
// a line under it; its windows are redrawn.  A form read back from its file
// ends at its lowest frame, and frames placed beyond would otherwise be
// pushed up into it.
void dbwin_grow_form_to(WindowRecord* record, int32_t x, int32_t y);
// The windows that list records in the layout of `record` (the file's other
// windows among them) lay their rows out again at once: a frame placed
// below the others, or a form grown, makes every record's row taller.
void dbwin_relayout_lists(WindowRecord* record);
// Adds the placed object at `box` to `target` (the section under the
// pointer, or the window's record itself) in the placing mode of `window`,
// the window's record: a section keeps its own mode otherwise.
Err layout_add_placed_in(WindowRecord* window, WindowRecord* target, const int32_t box[4], LayoutObject** out);
// Makes the field of a new field frame and its caption (*caption_out:
// null when none was made).
Err layout_make_frame_field(WindowRecord* record, LayoutObject* object, LayoutObject** caption_out);
// An object still being placed (flags 0x20000, 0x100000; a click, a drag
// or a move into place) gets what it waits for, in the placing mode of
// `record`, the window's record: a portal its sub-view (*portal_out), a
// field frame its field and caption (*caption_out: null when none).  On
// an error the object and what was made for it go.
Err layout_finish_placed(WindowRecord* record, LayoutObject* object, LayoutObject** caption_out, bool* portal_out);
// A portal just placed ends the portal tool, is selected alone and its
// settings dialogue opens on it.
Err layout_portal_placed(WindowRecord* record, LayoutObject* portal);
// The partner an object without one gets when the focus reaches it
// outside record mode: an empty caption label beside it (as a new
// field's caption stands), right-aligned, linked both ways.
Err layout_add_partner_frame(LayoutObject* object, LayoutObject** out);
// A caption label reading `text` for a field object without one, placed
// as a new field's caption stands (left of the frame in its row, above it
// when there is no room), linked both ways; *out the label.
Err layout_add_caption(LayoutObject* object, const char* text, LayoutObject** out);
// The gap kept between a field and its caption label.
inline constexpr int32_t kCaptionGap = 8000;

}  // namespace qb::dbwindows
