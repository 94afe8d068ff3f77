// The program-wide style-slot look-up: which text style a style number
// names for a record.  By default numbers 0 to 4 are the record's own
// slots (none for others); a part with styles of its own (the
// graphs' numbers 256 and up) installs a look-up over its table and passes
// every other number on to the one it replaced.
#pragma once

#include "render/fonts/textstyle.h"
#include "layouts/layer.h"

namespace qb::layouts {

struct WindowRecord;

using LayoutStyleLookup = TextStyle* (*)(WindowRecord* record, int slot);

// The style of slot `slot` for the record, or null.
TextStyle* layout_style_lookup(WindowRecord* record, int slot);
// Installs a look-up (null: the default); returns the one it replaces.
LayoutStyleLookup layout_set_style_lookup(LayoutStyleLookup lookup);
// The default look-up: the record's slots 0 to 4.
TextStyle* layout_style_lookup_default(WindowRecord* record, int slot);

}  // namespace qb::layouts
