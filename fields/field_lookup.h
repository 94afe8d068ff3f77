// Finding fields by name, for the field lists of this layer (unique naming,
// lists built from names).
//
// The look-up belongs to the query compiler (sql/lookup/field_lookup.h, a
// layer above this one), which installs it here at start-up
// (field_lookup_install there): names compare without regard to case as the
// territory folds it, and a view's fields answer to their qualified names
// as queries write them.  Until it is installed (programs and tests that
// build field lists without the compiler) names compare as the territory
// collates text: without regard to case or accents.
#pragma once

#include "fields/field_desc.h"

struct FieldLookupServices {
  // Whether two names (either may be none: not equal) are the same name.
  bool (*names_equal)(const char* a, const char* b) = nullptr;
  // The first field of the view (every table of the list) that the name
  // names, and a second one when the name is ambiguous; none for none.
  void (*find_any)(const TableDesc* list, const char* name, FieldDesc** field_out, FieldDesc** second_out) = nullptr;
};
FieldLookupServices& field_lookup_services();

// True when two names are equal as the territory compares them.
bool field_names_equal(const char* a, const char* b);

// Looks a field up by name in every table of the list from `list` on: the
// first field with the name, and a second one when the name is ambiguous;
// both none when no field has it.
void view_find_field_any(const TableDesc* list, const char* name, FieldDesc** field_out,
                         FieldDesc** second_out);
// The first field of the list's first table with that name, or none.
FieldDesc* fieldlist_find_named(const TableDesc* list, const char* name);
// The first field of the list's first table whose source chain reaches
// `source`, or none.
FieldDesc* fieldlist_find_source(const TableDesc* list, const FieldDesc* source);
// "ErField" ("Field '%.64s' not found") when `field` is none.
Err field_check_found(const FieldDesc* field, const char* name);
