// Keeping compiled queries in step with their tables.
//
// A compiled tree refers to the fields of the tables it reads.  When a
// table gains, renames or loses a field, every tree that reads the table
// is brought up to date in place (the catalogue's items with a compiled
// tree: cat_queries_field_added and its two companions walk them all):
//
// - a field added: in every list of a part that reads the table, an item
//   written as the field's name (alone, or after the table's name and ".")
//   that found nothing is bound to it, and "*" or "Table.*" items gain a
//   reference to it after the fields they stand for; value types are taken
//   again from the fields shown (a calculation keeps its own) and generated
//   names made again;
// - a field renamed: every field that shows it (through any number of
//   lists), or is named by its old name, loses a generated name (never one
//   given by As), and names are generated again ("Expr_1001" on for
//   calculations; a name is shortened to the part after the table's "."
//   when that alone still finds the same field);
// - a field deleted: every field that shows it is removed from its list,
//   with the nodes of the query's symbol lists that name it by id, and every
//   condition block or calculation that reads it is freed.
#pragma once

#include "host/base/error.h"

struct DatabaseCatalogue;
struct FieldDesc;
struct QueryPart;
struct TableDesc;

Err query_tree_field_added(QueryPart* root, TableDesc* table, FieldDesc* field);
Err query_tree_field_renamed(QueryPart* root, FieldDesc* field, const char* old_name);
Err query_tree_field_deleted(QueryPart* root, FieldDesc* field);

// The same for every item of the catalogue that has a compiled tree.
Err cat_queries_field_added(DatabaseCatalogue* catalogue, TableDesc* table, FieldDesc* field);
Err cat_queries_field_renamed(DatabaseCatalogue* catalogue, FieldDesc* field, const char* old_name);
Err cat_queries_drop_refs(DatabaseCatalogue* catalogue, FieldDesc* field);
