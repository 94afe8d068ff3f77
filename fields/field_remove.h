// Stand-in for removing a field from a layout's table, until the layout field operations are built.
//
// The field is unlinked from its table and freed.
#pragma once

#include "fields/field_desc.h"

inline Err field_remove(FieldDesc* field) {
  if (field) field_delete(field);
  return Err();
}
