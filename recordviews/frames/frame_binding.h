// Binding the frames of a layout to the fields of the table or query it
// shows.
//
// A stored layout keeps, for each object that shows a field, the field's
// id and the name it was bound under; the bound field itself is found again
// whenever the layout is shown: by id first, then by name (ignoring case,
// one match only).  An object whose field is not found stays unbound and
// keeps its stored id and name, so that a later rebinding (after the field
// list changed back, say) still finds it.
#pragma once

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::layouts { struct WindowRecord; }
namespace qb::layouts { struct LayoutObject; }
struct TableDesc;
struct FieldDesc;

namespace qb::recordviews {

// Binds every object of the chain (all its records) that names a field to
// that field of `fields` (null: the chain head's field list); `all`
// rebinds objects that are bound already too.  Gives how many are bound.
int frames_bind_fields(WindowRecord* chain, TableDesc* fields, bool all);
// The field an object names, in the list, or null.
struct FieldDesc* frame_find_field(TableDesc* fields, const LayoutObject* object);

// Rebinds a layout to a new field list (the chain head takes it): each bound
// object's stored name first becomes the field's display name in the new
// list, then every object that names a field is looked up by that name
// (qualified names and "%id" too; an empty or unknown name falls back to its
// stored id) and takes the field found and its id; an object found nowhere,
// or ambiguously, is left unbound with its stored id and name.  Objects that
// own their field keep it.  *bound_out counts the objects bound; *changed
// tells whether any object's stored field (id or name) is now different.
Err frames_rebind(WindowRecord* chain, TableDesc* fields, int* bound_out, bool* changed);
// Makes frames_rebind the catalogue's rebinding of layouts (the conversion
// of files with summary fields of the older layout).
void frames_rebind_install();

}  // namespace qb::recordviews
