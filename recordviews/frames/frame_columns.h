// Changing the fields that the selected frames of a designed layout show:
// applying a column description (a name, flags, texts, a format and the
// frames' own flags) and naming the fields in tab order from a base text
// with a running number ("Col7", "Col8", ...).
//
// Only frames whose field may be edited (field flag kFieldEditable) are
// changed; the rest are passed over.  A name that another field of the
// same table holds already is made unique there (fields/field_desc.h);
// names given to the selected fields themselves are worked out first, so
// that renaming "Col2", "Col1" to "Col1", "Col2" gives exactly those names.
#pragma once

#include <cstdint>
#include <string>

#include "fields/field_edit.h"
#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::layouts { struct WindowRecord; }
namespace qb::layouts { struct LayoutObject; }

namespace qb::recordviews {

// What a column description sets.  The low bits are the field edit's
// (kEditName ... kEditFormat); kApplyObjectFlags copies the description's
// object flags under its object mask into each frame.
enum : uint32_t { kApplyObjectFlags = 0x80 };

struct ColumnDescription {
  FieldEdit edit;                  // flag_value counts only under flag_mask
  uint32_t object_flags = 0;       // counts only under object_mask
  uint32_t object_mask = 0;
};

// The text of the object's label (its caption), at most `limit` bytes,
// control characters shown as spaces; empty without a text label.
std::string frame_label_text(const LayoutObject* object, size_t limit);

// Applies the description to the object's field (nothing for an unbound
// object or a field without kFieldEditable).  With kEditName and an empty
// name the object's caption (its label's text) is the name; when that is
// empty too the name is left alone rather than removed.  A table's own
// field takes no summary kind from it.  With kEditName the object's stored
// name follows the field's new name.  The caller remakes the captions.
Err frame_apply_column(LayoutObject* object, const ColumnDescription& description, uint32_t flags);

// frame_apply_column for each selected bound object of the chain (and of
// the portals' row layouts) in tab order; then the layout is marked
// changed, the captions remade (redrawn in `window`, 0 for none) and the
// selection change signalled.
Err frames_apply_column(WindowRecord* chain, uint32_t window, const ColumnDescription& description,
                        uint32_t flags);

// A base text split at its first digit: the text before it, the run of
// digits and the text after them.  `digits` is empty when there is none.
struct NumberedName {
  std::string prefix, digits, suffix;
};
NumberedName numbered_name_split(const char* base);
// The next number as text: one more than `digits`, as many digits at least
// (leading zeros kept, "009" gives "010", "99" gives "100"), never wrapping;
// no digits count as 0.
std::string numbered_name_next(const std::string& digits);

// Names the fields of the selected bound objects, in tab order.  With
// `numbered` and a digit in the base text, the first gets the base text,
// each later one the prefix, the next number and the suffix ("Col7",
// "Col8", ...); otherwise each gets the whole text.  A name longer than a
// field name may be is "ErLong", with nothing renamed.  A frame's caption
// label that read its field's old name (after the last ".") reads the new
// one; a label with other words keeps them.  Then as frames_apply_column.
Err frames_renumber_names(WindowRecord* chain, uint32_t window, const char* base, bool numbered);

}  // namespace qb::recordviews
