// The Field menu's commands of a window designing a layout that change
// more than one flag: the titles (caption labels) of the selected frames,
// the summary a selected field gives, removing the selected fields from
// the layout's table, and adding a field of the table to the layout.
//
// Each acts on the layout the window designs and does nothing in a window
// that designs none; the window shows the change.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
struct FieldDesc;

namespace qb::shell {

// "FldTitle" (an empty text) and "FldTitW": every selected frame bound to
// a field gets the text as its caption label, beside it as a new field's
// caption stands when it has none; an empty text removes the label.
[[nodiscard]] Err design_set_titles(DocumentWindow* window, const char* text);

// "FFsum" (1) to "FFmax" (5): the selected fields give that summary; the
// summary they give already, chosen again, is cleared.  A frame in a
// report's footer is bound to a new Formula field "Summary" holding the
// aggregate call of its field (chosen again: bound back to that field),
// which the report works out over its records.  Elsewhere only fields that
// summarise (a query's aggregate columns) take it: a table's own field is
// a value of one record and stays as it is.
[[nodiscard]] Err design_set_summary(DocumentWindow* window, int32_t kind);

// "FldDel": the selected frames bound to fields, their caption labels, and
// their fields go from the layout and from its table (as Ctrl-Delete
// does), after the question "FldDelQ".  Other selected objects stay.  The
// frames of other layouts and windows that showed a removed field are left
// unbound, their names kept.
[[nodiscard]] Err design_remove_fields(DocumentWindow* window);

// "Fields": a frame showing the field, with its caption label, added after
// the last selected frame of the input order: to its right when it stands
// in a row with the frame before it, else below it, the same gap apart
// (10000 millipoints without a frame before it).  With nothing selected it
// goes 10000 below the lowest frame, at its left; in an empty layout
// 216000 millipoints from the left, 10000 below the top.  A picture field's
// frame is 2 by 1.5 inches; a frame of another kind takes the reference's
// size when that shows the same kind (else 3 inches by a quarter, a
// quarter inch square for a Boolean or a file).  A form grows to hold it.
// The new frame is selected alone.
[[nodiscard]] Err design_add_field(DocumentWindow* window, FieldDesc* field);

}  // namespace qb::shell
