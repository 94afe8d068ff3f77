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

#include "host/error.h"

struct WindowRecord;
struct LayoutObject;
struct TableDesc;

// Binds every object of the chain (all its records) that names a field to
// that field of `fields` (null: the chain head's field list); `all`
// rebinds objects that are bound already too.  Gives how many are bound.
int frames_bind_fields(WindowRecord* chain, TableDesc* fields, bool all);
// The field an object names, in the list, or null.
struct FieldDesc* frame_find_field(TableDesc* fields, const LayoutObject* object);
