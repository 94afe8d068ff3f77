// The captions a layout's frames show while it is designed.
//
// Every text frame of the input order, and of the row layout of each portal
// at the portal's place in it, gets a caption in place of a value:
//   - an unbound frame: "Unbound";
//   - a Formula field with an expression, while the "showformulae" choice
//     is on: the expression (at most 255 characters);
//   - while the "showtabs" choice is on: a summary field (summary bits
//     8-10 of its flags) the summary's format ("ffval" "%s", "ffsum"
//     "Sum(%s)", "ffcnt", "ffavg", "ffmin", "ffmax", "ffgby") applied to
//     the name of the field it summarises; any other field its place in
//     the input order among such fields (from 1) and its type's name,
//     "1 text", "2 integer" ...;
//   - otherwise the field's name, qualified by its table when that is not
//     the layout's own.
// Frames that are not text frames (pictures, Boolean and file icons) show
// nothing.  A frame is redrawn only when its caption changed.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::layouts { struct WindowRecord; }
struct FieldDesc;

namespace qb::recordviews {

// The two choices, read each time (installed by the shell; both on until
// then, as the choices start).
struct CaptionChoices {
  bool (*show_tabs)() = nullptr;
  bool (*show_formulae)() = nullptr;
};
CaptionChoices& caption_choices();

// Every record of the chain; `window` the window to redraw (0: none).
// Frames not bound yet are first bound to the fields of the chain's table
// by their stored ids and names (frames_bind_fields).
Err frames_make_captions(WindowRecord* chain, uint32_t window);
// The name a frame shows for a field in captions: its own name, or, for a
// hidden field (flag 64) or one without a name, the text of the label of
// the first object in the chain that shows it.
void frame_field_name(WindowRecord* chain, const FieldDesc* field, char* out, int size);

}  // namespace qb::recordviews
