// A built view as readable lines: how each part is read, for tools and tests.
//
//   plan <statement>[ sorted]
//   <indent><link>: <what>[ (reverse)][ where <condition>][ pairs <pair>; ...][ order <fields>]
//   link <first> -> <second>[ <flag names>] (<flags>)
//
// <link> is root, left, right or next; <what> one of
//   join <type> (<code>), <side> drives[, left unique][, right unique]
//   filter            a part that only holds conditions
//   table <name>      a table read in its own (key) order
//   ordering <name> of <table>   the table read through an ordering of the catalogue
//   temporary ordering on <fields>   rows sorted for the query
//   query <name>, alias <name>, group by <fields>, select, update, delete
// A pair is <key field> <comparator>(<sense>) <field or literal>, then
// "marker 127" for a descending key; comparators: 4 (=) equal, 2 (<=) the
// key at most, 9 (>=) the key at least, 5 (prefix) the key begins with.
#pragma once

#include <cstdint>
#include <string>

struct QueryPart;

std::string query_plan_text(QueryPart* root, int32_t kind);
