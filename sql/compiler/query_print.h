// A compiled query as readable lines, one per part: for tools and tests.
//
//   kind <n> <statement>
//   <depth> <link> <part> join=<type> flags=0x<flags> item=<item> [name=<name>]
//       fields=<list> [where=<condition>] [order=<list>] [params=<list>]
//
// <link> is how the part hangs from its parent (root, left, right, next);
// <part> what it is: the statement's kind for the root, else table, query
// (a stored query read), alias, join (with a join type), product (a list of
// tables), group, or select (the SELECT part of an INSERT, a DISTINCT
// wrapper).  A field
// is Name:type, then =Source for a reference or {expression} for a
// calculation, then /sum, /count, /average, /min, /max, /group or /having
// for its kind, then " key", " required" and " desc" for those flags.  A part that reads a
// table or query shows its view as "view".  Fields of tabs separate.
#pragma once

#include <cstdint>
#include <string>

struct QueryPart;

std::string query_tree_text(QueryPart* root, int32_t kind);
// The name of a statement kind: select, subview, insert, create, update,
// delete, drop.
const char* statement_kind_name(int32_t kind);
