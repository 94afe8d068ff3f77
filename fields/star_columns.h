// The "*" column of a query's column list: the columns it stands for are
// appended at the end of the list's chain when the star is expanded, then
// take the star's place, in order, and the star goes.
#pragma once

#include "fields/field_desc.h"

// Moves `first_new` and every field after it in the star's chain into the
// star's place and deletes the star; with no new fields (first_new null)
// the star is simply deleted.  False, nothing changed, when the star is in
// no chain or `first_new` is not a later field of its chain.
bool fieldlist_star_in_place(FieldDesc* star, FieldDesc* first_new);
