// Removing a field from a layout's table.
#pragma once

#include "fields/field_desc.h"

// Unlinks the field from its table and frees it.  A field of an SQL
// aggregate query's list is the query's SQL text's: "ErSQL12" naming the
// query, and the field stays.  A null field is nothing to do.
Err field_remove(FieldDesc* field);
