// Symbol lists and field lists of compiled queries, both ways: a stored
// query's select list built from its symbols, symbols resolved into fields,
// and the symbols that describe a compiled select list.
#pragma once

#include "fields/field_desc.h"
#include "host/base/error.h"
#include "sql/symbols/symbol_list.h"

struct CatalogueItem;
struct QueryPart;

// The part's item list from the symbols: a node with a source text becomes
// a field named by it (calculated by the extra text when it has one); a
// node with neither text an unnamed field; a node with only an extra text a
// calculated field, or, when it is an aggregate column (a word array that
// is not just its own reference word), one field per top-level entry the
// catalogue expands it into, named "__AggrTop<n>" with n counting from 1
// over the whole list.  Fields take the node's id and attribute bits; those
// of aggregate columns get column flag kColumnAggregate.
Err symlist_select_list(SymbolList* symbols, CatalogueItem* item, QueryPart* part, TableDesc* list);

// Resolves every node: by name through the tree below `tree` (not
// required), then in the view; each field found is added once to `out` as a
// reference, with the node's descending and selected flags.  A node with
// only an extra text adds a calculated field with that text.  *all_matched
// says whether every named node resolved.
Err symlist_to_field_list(const SymbolList* symbols, QueryPart* tree, const TableDesc* view, TableDesc* out,
                          bool* all_matched);

// The symbols that describe a compiled select list, as the SQL writer and
// the query form read them: each item as written (its column text, a star
// once for all the fields it stands for), its name when it was given one,
// its id and flags.
Err symlist_from_select_list(SymbolList* list, const TableDesc* view);
