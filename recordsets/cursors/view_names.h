// The names fields of a view are shown by.
//
// A field's name is its own, or, while it has none and only shows another
// field, that field's.  Shown in a view, a field of another table than the
// view's own is prefixed by its table's name and "." when a prefix is
// wanted and the whole fits the buffer (otherwise the bare name is given);
// a field with no name anywhere is "ID" when it is the record identifier,
// else "(No name)".  Texts are cut to size - 1 characters and terminated.
#pragma once

struct FieldDesc;
struct TableDesc;

// The field's own name, else that of the field it shows; null for none.
const char* field_view_name(const FieldDesc* field);
// The part of the name after its last ".".
const char* field_short_name(const FieldDesc* field);
void field_display_name_in(const FieldDesc* field, const TableDesc* view, bool prefix_wanted, char* out, int size);
