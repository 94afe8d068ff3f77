// The layout a "JnDb" file opens with: its own form.
//
// Each frame the file's form describes (jndb_format.h) becomes a frame of
// the layout, where the form puts it: the title (style slot 1, when the
// form has a title row), each value frame (slot 2, bound to its field,
// taking input, justified and coloured as the form says: the text colour
// one of the 16 desktop colours, the background the one the form pairs
// with it) and each label (slot 3 beside a value frame, whose caption it
// is, right-aligned against it; else slot 0), all drawn in the text
// frames' look.  A label the form gives no width (the form lets it fit its
// text) takes its text's width, the wider of the form's characters and the
// text measured in that look, leftwards from its value frame for a
// caption, else rightwards; the frame keeps the style flags that say it
// fits its text.  The layout is numbered and paged
// as the text files' default layout (text_layout.h).
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "transfer/layer.h"

struct DatabaseCatalogue;
struct FieldDesc;
struct LayoutEntry;

namespace qb::transfer {

class JndbReader;

// "ErBadRec" when the catalogue has no table of that number; a catalogue
// not opened from a "JnDb" file gets the text files' default layout.
Err jndb_form_layout(DatabaseCatalogue* catalogue, int32_t table, LayoutEntry** layout_out);

// The same form for a table of another catalogue (a database the file was
// imported into): `fields` holds the table's field for each of the
// reader's typed fields, in the reader's order (null: that value frame is
// left unbound).
Err jndb_form_layout_for(const JndbReader& reader, const std::vector<FieldDesc*>& fields,
                         DatabaseCatalogue* catalogue, int32_t table, LayoutEntry** layout_out);

}  // namespace qb::transfer
