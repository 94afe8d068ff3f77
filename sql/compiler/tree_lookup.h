// Field names resolved against a tree of query parts.
//
// A look-up starts at a part (the one whose clause is being compiled) and
// searches the parts below it: a part that reads a table or query, has a
// name (an alias) or groups (the inner part of an aggregate query) answers
// from its own view; any other part asks its left operand and then its right
// one.  The statement's root is asked first for its parameters.
#pragma once

#include <cstdint>
#include <functional>

#include "fields/field_desc.h"
#include "host/base/error.h"

struct QueryPart;

// Whether a part answers look-ups from its own view.
bool part_answers_from_view(const QueryPart* part);

// Resolves a name: "Table.Field" first in the part of that name (in its
// view, and when `also_ordering` in its ordering list), then, like a plain
// name, in the root's parameters and the tree below `start`.  A name that
// two places answer is "ErAmbig"; with `required` a name that none answers
// is "ErField".  A table part of 256 characters or more is "ErLong".
Err tree_find_field(QueryPart* start, QueryPart* root, const char* name, uint32_t preferred_id,
                    FieldDesc** field_out, bool required, bool also_ordering);

// The part below `start` whose name or item's name is the name, or none.
QueryPart* tree_find_named(QueryPart* start, const char* name);

// The fields "*" stands for (every table below `start`, left before right;
// `start` gets the all-fields flag) or "Table.*" (the named table's, "ErNoFld"
// when there is none), each handed to `add` in order.
Err tree_expand_star(QueryPart* start, const char* text, const std::function<Err(FieldDesc*)>& add);

// Calls `visit` for every part below `start` that answers from its own
// view (a table, a query, an alias, a grouping part), left before right.
Err tree_for_each_table(QueryPart* start, const std::function<Err(QueryPart*)>& visit);

// Installs the look-ups that the expression compiler calls for names of
// query clauses.
void sql_install_name_hooks();
