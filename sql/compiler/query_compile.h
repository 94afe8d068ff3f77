// Query compilation: a catalogue item (a base table, a query held as SQL
// text, or a query held in the stored form of the query-design window) into
// a tree of query parts whose root's field list is the query's result view.
//
// The form is decided by the SQL text alone: an item whose SQL text (the
// text entry of kind 2 in its stream 0) has one character or more is
// compiled from SQL, any other from the stored form.
//
// SQL is lexed in the stored syntax (mode 5, or 6 when the item's option bit
// 2 is set; both re-classify nothing), and names resolve against the tree
// being built.  Statement kinds written into the item: 0 SELECT, 1 SELECT
// SUBVIEW, 2 INSERT, 3 CREATE TABLE, 4 UPDATE, 5 DELETE, 6 DROP TABLE.
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct CatalogueItem;
struct CompileContext;
struct QueryPart;
struct TableDesc;

// Compiles one item.  A base table (0..0xFFFF) gives one part over the
// table's own view; any other item its compiled tree, whose root then reads
// the item and whose view's owner link is the root.  *view_out is the result
// view (which may be empty).
Err query_compile(CatalogueItem* item, QueryPart** root_out, TableDesc** view_out);

// The compile driver: SQL text or the stored form, the statement kind, the
// subview rule, the item's DISTINCT, DISTINCTROW and aggregate flags.  The
// partly built tree stays in *root on error (free it with query_part_free).
Err query_compile_source(QueryPart** root, CatalogueItem* item);

// The stored form: the item's own table, the select list of its symbols,
// its stored conditions and sort order.  *empty is set when the item gives
// no query (no tree is left then).
Err query_compile_tables(QueryPart** root, CatalogueItem* item, CompileContext* cx, bool* empty);

// The SQL text of the context's source (its lexer set up) into *root.
// *kind is the statement kind (left as it is for a bare table list).
Err sql_compile_statement(QueryPart** root, int32_t* kind, CompileContext* cx);

// The subview rule, run on a compiled root: a SUBVIEW query without a join
// is not one; in one with joins, each join on the way to the table that a
// subview is shown from (flag bit 27) is told which side drives.
Err subview_mark_master_path(QueryPart* root);

// Installs the query compiler's services into the catalogue and the
// language (compiling items, SQL syntax conversion and text, symbol lists,
// name look-up in query trees).  Once at start-up.
void sql_install_services();
